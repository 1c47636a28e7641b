/*
 * Writes the parts to a file it has just created, then renames that file without replacing
 * anything, turning errno into text on failure. The path returned by write_temporary_file can go
 * to place_file, or to remove_temporary_file to give up. A refused or failed rename leaves the
 * temporary file where it was.
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/platform.h"
#include "report/save_file.h"

namespace {
std::string system_text(int code) { return std::strerror(code); }
std::atomic<unsigned> TEMPORARY_COUNTER{0};
}  // namespace

Result<std::filesystem::path> write_temporary_file(const std::filesystem::path& folder,
                                                   const std::vector<std::string_view>& parts) {
  std::filesystem::path path;
  int fd = -1;
  while (fd < 0) {
    path = folder / (".lirelle-" + std::to_string(platform::process_id()) + "-" +
                     std::to_string(TEMPORARY_COUNTER++) + ".tmp");
    // O_EXCL refuses a name already taken, so EEXIST leads to the next counter value and any other
    // error ends the loop.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return Failure{system_text(errno)};
  }
  int failed = 0;
  for (std::string_view part : parts) {
    while (!part.empty() && !failed) {
      ssize_t wrote = ::write(fd, part.data(), part.size());
      if (wrote < 0 && errno == EINTR) continue;
      // A short write just continues with the rest; a write of zero bytes counts as a full disk,
      // or the loop would never end.
      if (wrote <= 0) failed = wrote < 0 ? errno : ENOSPC;
      else part.remove_prefix(static_cast<std::size_t>(wrote));
    }
  }
  if (!failed && ::fsync(fd) != 0) failed = errno;
  if (::close(fd) != 0 && !failed) failed = errno;
  if (failed) {
    ::unlink(path.c_str());
    return Failure{system_text(failed)};
  }
  return path;
}

Placing place_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return {Placing::Outcome::placed, {}};
  if (errno == EEXIST) return {Placing::Outcome::exists, {}};
  return {Placing::Outcome::failed, system_text(errno)};
}

void remove_temporary_file(const std::filesystem::path& path) { ::unlink(path.c_str()); }
