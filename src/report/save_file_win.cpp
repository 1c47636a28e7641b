/*
 * Creates a new file under a name built from the process id and a counter, writes the parts, and
 * moves the file into place through the Win32 API. Each step records its error code in failed,
 * which stops the remaining writes but not the close. A move that does not succeed leaves the
 * temporary file for the caller to remove.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "common/platform.h"
#include "common/win_text.h"
#include "report/save_file.h"

namespace {
std::atomic<unsigned> TEMPORARY_COUNTER{0};
const std::size_t WRITE_CHUNK = 16 << 20;

// CREATE_NEW reports a taken name with the first code and a move with the second, so both callers
// share this test.
bool is_exists_error(DWORD code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }
}  // namespace

Result<std::filesystem::path> write_temporary_file(const std::filesystem::path& folder,
                                                   const std::vector<std::string_view>& parts) {
  std::filesystem::path path;
  HANDLE file = INVALID_HANDLE_VALUE;
  while (file == INVALID_HANDLE_VALUE) {
    path = folder / (".lirelle-" + std::to_string(platform::process_id()) + "-" +
                     std::to_string(TEMPORARY_COUNTER++) + ".tmp");
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && !is_exists_error(GetLastError()))
      return Failure{win::system_error_text(GetLastError())};
  }
  DWORD failed = 0;
  if (GetFileType(file) != FILE_TYPE_DISK) failed = ERROR_INVALID_NAME;
  for (std::string_view part : parts) {
    while (!part.empty() && !failed) {
      DWORD wrote = 0;
      // WriteFile takes a 32-bit length, so a larger part goes in pieces: 40 MiB is written as 16,
      // 16 and 8.
      DWORD want = static_cast<DWORD>(std::min(part.size(), WRITE_CHUNK));
      if (!WriteFile(file, part.data(), want, &wrote, nullptr)) failed = GetLastError();
      else if (wrote == 0) failed = ERROR_DISK_FULL;
      else part.remove_prefix(wrote);
    }
  }
  if (!failed && !FlushFileBuffers(file)) failed = GetLastError();
  // The handle was opened without sharing, so it must be closed before DeleteFileW can remove the
  // file. An earlier error is kept over one from closing.
  if (!CloseHandle(file) && !failed) failed = GetLastError();
  if (failed) {
    DeleteFileW(path.c_str());
    return Failure{win::system_error_text(failed)};
  }
  return path;
}

Placing place_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing name makes the move fail.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {Placing::Outcome::placed, {}};
  DWORD code = GetLastError();
  if (is_exists_error(code)) return {Placing::Outcome::exists, {}};
  return {Placing::Outcome::failed, win::system_error_text(code)};
}

void remove_temporary_file(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }
