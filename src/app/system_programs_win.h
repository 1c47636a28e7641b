#pragma once
// Programs of the system, always started by their full path in the System folder, never through a
// search that would include the current folder. Windows builds only.
#include <windows.h>

#include <filesystem>
#include <string>

#include "common/result.h"

// GetSystemDirectoryW + name, or why the System folder is unknown.
Result<std::filesystem::path> system_program(const std::wstring& name);

struct ProgramOutput {
  DWORD exit_code = 0;
  std::string output;  // standard output, as the program wrote it
};

// Runs the program with the arguments (one command-line tail) without a console window and waits
// for it to end, collecting its standard output through a pipe.
Result<ProgramOutput> run_system_program(const std::wstring& name, const std::wstring& arguments);

// The trimmed output of "cmd.exe /c ver", decoded as UTF-8 (invalid bytes replaced); empty when
// the command cannot be run.
std::string system_version_text();
