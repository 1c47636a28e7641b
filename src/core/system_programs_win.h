#pragma once
// Programs of the system, always started by their full path in the System folder, never through a
// search that would include the current folder. Windows builds only.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

// GetSystemDirectoryW + name, or why the System folder is unknown.
Result<std::filesystem::path> system_program(const std::wstring& name);

struct ProgramOutput {
  DWORD exit_code = 0;
  std::string output;        // standard output, as the program wrote it
  std::string error_output;  // standard error, as the program wrote it
};

// Runs the program with these arguments (each quoted as the command-line rules require), without a
// console window and without input, and waits for it to end, collecting its standard output and
// error through two pipes read at once, so that neither can fill and stall it. A program still
// running after time_limit seconds is ended, and the call fails.
Result<ProgramOutput> run_system_program(const std::wstring& name, const std::vector<std::string>& arguments,
                                         double time_limit_seconds = 60);

// Starts the program (a full path) with these arguments, quoted, and leaves it: neither awaited nor
// watched. False, with GetLastError set, when it could not start.
bool start_program_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The trimmed output of "cmd.exe /c ver", decoded as UTF-8 (invalid bytes replaced); empty when
// the command cannot be run.
std::string system_version_text();
