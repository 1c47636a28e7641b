/*
 * Starts a program from the System folder and gathers what it prints. The path is built first,
 * then a pipe is made whose write end becomes the child's standard output; the parent reads until
 * that end closes, and only then waits for the exit code. Failures to find the folder, make the
 * pipe or start the program come back as a Failure with the system's error text.
 */
#include "app/system_programs_win.h"

#include "common/utf.h"
#include "common/win_text.h"

namespace {

// Closes its handle once, on close() or at the end of its scope. Copying is barred because two
// owners would close the same handle twice.
struct OwnedHandle {
  HANDLE handle = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : handle(h) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { close(); }
  void close() {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
  }
};

}  // namespace

Result<std::filesystem::path> system_program(const std::wstring& name) {
  std::wstring folder(MAX_PATH, L'\0');
  UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  // When the buffer is too small, the call returns the size needed, terminator included; on
  // success it returns the length without the terminator. Hence the second call and the final
  // resize.
  if (length > folder.size()) {
    folder.resize(length);
    length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  }
  if (length == 0 || length > folder.size()) return Failure{"no System folder\n" + win::system_error_text(GetLastError())};
  folder.resize(length);
  return std::filesystem::path(folder) / name;
}

Result<ProgramOutput> run_system_program(const std::wstring& name, const std::wstring& arguments) {
  Result<std::filesystem::path> program = system_program(name);
  if (!program) return Failure{program.error()};

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle read_end, write_end;
  if (!CreatePipe(&read_end.handle, &write_end.handle, &inheritable, 0))
    return Failure{win::system_error_text(GetLastError())};
  // Only the child's end is inherited.
  SetHandleInformation(read_end.handle, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write_end.handle;
  startup.hStdError = nullptr;

  // The path is quoted so that a space in it does not split it. The string must be a writable
  // buffer, since CreateProcessW may modify it.
  std::wstring command_line = L"\"" + program->wstring() + L"\" " + arguments;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &started))
    return Failure{win::system_error_text(GetLastError())};
  OwnedHandle process(started.hProcess), thread(started.hThread);
  write_end.close();  // so the read below ends when the child closes its end

  ProgramOutput result;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(read_end.handle, buffer, sizeof(buffer), &got, nullptr) && got > 0) result.output.append(buffer, got);
  // Waiting comes after reading: a child that fills the pipe blocks until someone reads, so
  // waiting first could hang both processes.
  WaitForSingleObject(process.handle, INFINITE);
  GetExitCodeProcess(process.handle, &result.exit_code);
  return result;
}

// The exit code is not looked at; only a failed start gives the empty text here.
std::string system_version_text() {
  Result<ProgramOutput> ran = run_system_program(L"cmd.exe", L"/c ver");
  if (!ran) return "";
  return utf::trim(utf::make_valid(ran->output));
}
