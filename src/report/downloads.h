#pragma once
// The user's Downloads folder and Explorer, for the export and the support report. Windows only.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// FOLDERID_Downloads, or nothing when the system cannot give it.
std::optional<std::filesystem::path> downloads_folder();

// Starts Explorer from the Windows folder with one argument, "/select," and the path between
// double quotes, as written; neither awaited nor watched, and a failure to start it is ignored.
void show_in_explorer(const std::filesystem::path& path);

// Tests see the program and the command line instead of a started Explorer.
using ProgramStart = std::function<void(const std::filesystem::path& program, const std::wstring& command_line)>;
void set_program_start_for_tests(ProgramStart start);
