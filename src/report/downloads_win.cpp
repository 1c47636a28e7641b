/*
 * Looks up the user's Downloads folder and opens Explorer with a file selected. Showing a file
 * builds the full path of explorer.exe and a command line, then hands both to the replacement set
 * by a test or, without one, to CreateProcessW. The replacement is shared state behind a mutex.
 */
#include <windows.h>
#include <shlobj.h>

#include <mutex>

#include "report/downloads.h"

namespace {
std::mutex START_LOCK;
ProgramStart START_FOR_TESTS;

std::optional<std::filesystem::path> windows_folder() {
  wchar_t folder[MAX_PATH];
  UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  // When the buffer is too small the call returns the size it needs, so MAX_PATH or more means
  // that folder holds no usable path.
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(folder, length));
}

std::wstring explorer_arguments(const std::filesystem::path& path) { return L"/select,\"" + path.wstring() + L"\""; }

// The command line is taken by value because CreateProcessW may write into the buffer it is given.
void start_program(const std::filesystem::path& program, std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started))
    return;
  // Closing the handles does not end Explorer; without it each start would leak two handles.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
}
}  // namespace

std::optional<std::filesystem::path> downloads_folder() {
  PWSTR path = nullptr;
  HRESULT got = SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(got) && path && *path) folder = std::filesystem::path(path);
  // Reached on failure as well; CoTaskMemFree accepts null.
  CoTaskMemFree(path);
  return folder;
}

void show_in_explorer(const std::filesystem::path& path) {
  // Explorer from the Windows folder, never found through a search of other folders.
  std::optional<std::filesystem::path> folder = windows_folder();
  if (!folder) return;
  std::filesystem::path program = *folder / L"explorer.exe";
  // For example "C:\Windows\explorer.exe" /select,"C:\My files\a.mp3", where the quotes keep a
  // path with spaces in one piece.
  std::wstring command_line = L"\"" + program.wstring() + L"\" " + explorer_arguments(path);
  ProgramStart start;
  {
    // Copied under the lock and called after it, so a replacement can itself call
    // set_program_start_for_tests without a deadlock.
    std::lock_guard<std::mutex> hold(START_LOCK);
    start = START_FOR_TESTS;
  }
  if (start) start(program, command_line);
  else start_program(program, command_line);
}

void set_program_start_for_tests(ProgramStart start) {
  std::lock_guard<std::mutex> hold(START_LOCK);
  START_FOR_TESTS = std::move(start);
}
