// Windows side of the platform seam.
#include <windows.h>

#include <cstdio>

#include "common/platform.h"
#include "common/utf.h"
#include "common/win_text.h"

namespace platform {

std::optional<std::string> get_env(const std::string& name) {
  std::wstring wide_name = win::wide(name);
  // Without a buffer the call returns the size needed, terminator included: "abc" gives 4. A
  // variable set to an empty value gives 1, so it is told apart from an absent one, which gives 0.
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // On success the length leaves out the terminator and is below size. Otherwise the value grew
  // between the two calls and did not fit.
  if (got >= size) return std::nullopt;
  value.resize(got);
  return win::narrow_strict(value);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  std::wstring wide_value = value ? win::wide(*value) : std::wstring();
  // A null pointer removes the variable. The wide value is a named local so that its buffer lives
  // through the call.
  SetEnvironmentVariableW(win::wide(name).c_str(), value ? wide_value.c_str() : nullptr);
}

LocalTime local_now() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

double monotonic_seconds() {
  // The frequency is fixed while the system runs, so it is asked for once, at the first call.
  static const double ticks_per_second = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // At 10,000,000 ticks per second, a counter of 25,000,000 gives 2.5.
  return static_cast<double>(now.QuadPart) / ticks_per_second;
}

std::uint32_t process_id() { return GetCurrentProcessId(); }

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(win::wide(utf8)); }

std::string path_to_utf8(const std::filesystem::path& path) { return win::narrow(path.wstring()); }

static const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileRead read_file(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Taken at once, before another system call can overwrite it.
    DWORD code = GetLastError();
    FileRead::Outcome outcome = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
                                    ? FileRead::Outcome::missing
                                    : FileRead::Outcome::failed;
    return {outcome, {}, win::system_error_text(code)};
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      DWORD code = GetLastError();
      CloseHandle(file);
      return {FileRead::Outcome::failed, {}, win::system_error_text(code)};
    }
    // A read that succeeds with zero bytes is the end of the file.
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return {FileRead::Outcome::ok, std::move(bytes), {}};
}

static bool write_whole(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile counts in 32 bits, so a longer text goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes pieces of 1, 1 and 0.5.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!WriteFile(file, bytes.data(), chunk, &put, nullptr)) return false;
    bytes.remove_prefix(put);
  }
  return true;
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Write sharing is left out, so a second writer cannot open the file while this handle is open.
  // CREATE_ALWAYS empties an existing file.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failure{win::system_error_text(GetLastError())};
  bool written = write_whole(file, bytes);
  // Kept before CloseHandle can change it; it has a meaning only when the write failed.
  DWORD code = GetLastError();
  CloseHandle(file);
  if (!written) return Failure{win::system_error_text(code)};
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // ReplaceFileW succeeds while readers hold the old file open (they share delete); a plain
  // MoveFileExW over an open file is refused under Wine. It needs an existing target.
  if (ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return {};
  DWORD code = GetLastError();
  // Only a missing file leads on to the plain move, as when the target is written for the first
  // time. If from is the one missing, the move fails as well and its error is returned.
  if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return Failure{win::system_error_text(code)};
  // Replacing is still allowed here because the target may have appeared since the first attempt.
  // Write-through holds the return until the move has reached the disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Failure{win::system_error_text(GetLastError())};
  return {};
}

bool append_file(const std::filesystem::path& path, std::string_view bytes) {
  // With append access and no general write access, the system puts each write at the end of the
  // file, wherever other writers have moved it.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, SHARE_ALL, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = write_whole(file, bytes);
  CloseHandle(file);
  return written;
}

bool remove_file(const std::filesystem::path& path) { return DeleteFileW(path.c_str()) != 0; }

std::string capture_backtrace() {
  void* frames[62];
  // The 1 skips this function's own frame, so the list starts at the caller; frames beyond 62 are
  // left out.
  USHORT count = RtlCaptureStackBackTrace(1, 62, frames, nullptr);
  std::string text;
  for (USHORT i = 0; i < count; ++i) {
    HMODULE module = nullptr;
    std::string module_name = "?";
    // Stays the raw address, beside the module name "?", when the address belongs to no loaded
    // module.
    uintptr_t offset = reinterpret_cast<uintptr_t>(frames[i]);
    // The first flag lets an address inside the module stand for its name. The second leaves the
    // reference count alone, so there is no handle to release.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(frames[i]), &module)) {
      wchar_t name[MAX_PATH];
      DWORD length = GetModuleFileNameW(module, name, MAX_PATH);
      std::wstring full(name, length);
      size_t slash = full.find_last_of(L"\\/");
      module_name = win::narrow(slash == std::wstring::npos ? full : full.substr(slash + 1));
      // Modules may load at another address in each run, but the offset stays comparable: base
      // 0x140000000 and frame 0x140001234 print as +0x1234.
      offset -= reinterpret_cast<uintptr_t>(module);
    }
    char line[64];
    std::snprintf(line, sizeof line, "+0x%llx", static_cast<unsigned long long>(offset));
    if (i) text += '\n';
    text += "  " + std::to_string(i) + ": " + module_name + line;
  }
  return text;
}

}  // namespace platform
