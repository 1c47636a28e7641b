/*
 * Starts programs with quoted command lines and, for run_system_program, gathers what they print.
 * That path creates two pipes, starts the child with their write ends, closes its own copies of
 * those ends, and leaves each read end to a detached thread that fills a shared Collected. The
 * caller waits first for the process, within the time limit, and then briefly for the readers.
 * Ownership of a read end moves to its thread, while OwnedHandle closes whatever is still held on
 * an early return.
 */
#include "core/system_programs_win.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "common/utf.h"
#include "common/win_text.h"
#include "core/command_line.h"

namespace {

// Sole owner of a handle, hence no copying: two owners would close it twice. close resets the
// handle to null, so calling it early and again from the destructor does no harm.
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

// What the two readers collect; shared with them, so that a reader kept busy by a pipe that some
// other process still holds can be left behind safely.
struct Collected {
  std::mutex lock;
  std::condition_variable ended;
  int readers_left = 2;
  std::string streams[2];
};

// Holds its own reference to Collected and owns the pipe, so it can outlast the call that started
// it. The lock is taken per block and not during ReadFile, which may wait for long; otherwise the
// caller could not get at the output.
void read_until_closed(std::shared_ptr<Collected> collected, HANDLE pipe, int stream) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    std::lock_guard<std::mutex> hold(collected->lock);
    collected->streams[stream].append(buffer, got);
  }
  CloseHandle(pipe);
  std::lock_guard<std::mutex> hold(collected->lock);
  --collected->readers_left;
  collected->ended.notify_all();
}

}  // namespace

Result<std::filesystem::path> system_program(const std::wstring& name) {
  std::wstring folder(MAX_PATH, L'\0');
  UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  // When the buffer is too small, the result is the size needed including the terminating null; on
  // success it is the length without it. The second call therefore gets a buffer of that size, and
  // the final resize cuts the padding.
  if (length > folder.size()) {
    folder.resize(length);
    length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  }
  if (length == 0 || length > folder.size()) return Failure{"no System folder\n" + win::system_error_text(GetLastError())};
  folder.resize(length);
  return std::filesystem::path(folder) / name;
}

Result<ProgramOutput> run_system_program(const std::wstring& name, const std::vector<std::string>& arguments,
                                         double time_limit_seconds) {
  Result<std::filesystem::path> program = system_program(name);
  if (!program) return Failure{program.error()};

  // Makes the pipe ends inheritable, which the child needs for its output; the two read ends lose
  // the flag again below.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read.handle, &out_write.handle, &inheritable, 0) ||
      !CreatePipe(&err_read.handle, &err_write.handle, &inheritable, 0))
    return Failure{win::system_error_text(GetLastError())};
  // Only the child's ends are inherited.
  SetHandleInformation(out_read.handle, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.handle, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out_write.handle;
  startup.hStdError = err_write.handle;

  // The program's own path comes first, as programs expect in their first argument. The string
  // must be a modifiable variable, because CreateProcessW may write into that buffer.
  std::wstring command_line = win::wide(quote_argument(win::narrow(program->wstring())));
  if (!arguments.empty()) command_line += L" " + win::wide(command_line_tail(arguments));
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &started))
    return Failure{win::system_error_text(GetLastError())};
  OwnedHandle process(started.hProcess), thread(started.hThread);
  out_write.close();  // so the reads end when the child closes its ends
  err_write.close();

  auto collected = std::make_shared<Collected>();
  try {
    std::thread(read_until_closed, collected, out_read.handle, 0).detach();
    // Cleared only once the thread exists, as the reader now closes the pipe. If the thread could
    // not start, the handle is still set and the destructor closes it.
    out_read.handle = nullptr;
    std::thread(read_until_closed, collected, err_read.handle, 1).detach();
    err_read.handle = nullptr;
  } catch (const std::system_error&) {
    TerminateProcess(process.handle, 1);
    return Failure{"no thread to read the program's output"};
  }

  // In milliseconds: 2.5 s gives 2500, and zero or less checks once without waiting.
  DWORD limit = time_limit_seconds <= 0 ? 0 : DWORD(time_limit_seconds * 1000);
  if (WaitForSingleObject(process.handle, limit) != WAIT_OBJECT_0) {
    TerminateProcess(process.handle, 1);
    // Termination is only requested by the call above, so this gives the process up to five
    // seconds to be gone.
    WaitForSingleObject(process.handle, 5000);
    return Failure{"le programme ne répond plus après " + std::to_string(int(time_limit_seconds)) + " s"};
  }
  ProgramOutput result;
  GetExitCodeProcess(process.handle, &result.exit_code);
  // The pipes close with the program; a process it left behind may hold them a little longer.
  std::unique_lock<std::mutex> hold(collected->lock);
  collected->ended.wait_for(hold, std::chrono::seconds(5), [&] { return collected->readers_left == 0; });
  // Copied, not moved, and under the lock: after a timed-out wait a reader may still be appending.
  result.output = collected->streams[0];
  result.error_output = collected->streams[1];
  return result;
}

bool start_program_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::wstring command_line = win::wide(quote_argument(win::narrow(program.wstring())));
  if (!arguments.empty()) command_line += L" " + win::wide(command_line_tail(arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started))
    return false;
  // Closing these handles does not end the program; it only gives up this process's hold on it.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

std::string system_version_text() {
  Result<ProgramOutput> ran = run_system_program(L"cmd.exe", {"/c", "ver"}, 10);
  if (!ran) return "";
  return utf::trim(utf::make_valid(ran->output));
}
