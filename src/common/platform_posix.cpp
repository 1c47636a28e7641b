// POSIX side of the platform seam, so the portable units run natively under the sanitizers.
#include <execinfo.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/platform.h"
#include "common/utf.h"

namespace platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value || !utf::is_valid(value)) return std::nullopt;
  return std::string(value);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  // The 1 overwrites an existing value. An empty text sets the variable to empty; only an absent
  // one removes it.
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
}

LocalTime local_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2. Nanoseconds
  // are cut, not rounded: 999999999 gives 999 ms.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
          local.tm_min,         local.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(getpid()); }

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

static std::string errno_text(int code) { return std::strerror(code); }

FileRead read_file(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int code = errno;
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    if (code == ENOENT || code == ENOTDIR) return {FileRead::Outcome::missing, {}, errno_text(code)};
    return {FileRead::Outcome::failed, {}, errno_text(code)};
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before any byte arrived, so the same read is tried again.
      if (errno == EINTR) continue;
      // Copied before close, which may overwrite errno.
      int code = errno;
      close(fd);
      return {FileRead::Outcome::failed, {}, errno_text(code)};
    }
    // Zero bytes mark the end of the file; a short read just goes round again. An empty file ends
    // here at once, as ok with no bytes.
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return {FileRead::Outcome::ok, std::move(bytes), {}};
}

// write may take only part of the bytes: of 10 with 4 taken, the next round offers the last 6. On
// false, errno still holds the cause, which write_file reads.
static bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Failure{errno_text(errno)};
  bool written = write_all(fd, bytes);
  int code = errno;
  // close can report a write error that was held back until now, so it fails the call too; an
  // earlier write error takes precedence.
  if (close(fd) != 0 && written) return Failure{errno_text(errno)};
  if (!written) return Failure{errno_text(code)};
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Both paths must lie on one file system, since rename does not move data across two.
  if (std::rename(from.c_str(), to.c_str()) != 0) return Failure{errno_text(errno)};
  return {};
}

bool append_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_APPEND moves to the current end of the file at each write, so a second writer's bytes are
  // not overwritten.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = write_all(fd, bytes);
  close(fd);
  return written;
}

bool remove_file(const std::filesystem::path& path) { return unlink(path.c_str()) == 0; }

std::string capture_backtrace() {
  void* frames[64];
  int count = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, count);
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += '\n';
    // backtrace_symbols gives null when it has no memory; the frames then show as "?" but their
    // number is kept.
    text += names ? names[i] : "?";
  }
  // The names share one block with their array, so one free releases them all; freeing null does
  // nothing.
  std::free(names);
  return text;
}

}  // namespace platform
