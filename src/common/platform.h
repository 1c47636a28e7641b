#pragma once
// The portable code's only door to the operating system. Implemented once for Windows
// (platform_win.cpp) and once for POSIX (platform_posix.cpp, for the native tests).
// Every text is UTF-8; paths are made from UTF-8 explicitly.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

// Environment variables, read and written as UTF-8. An absent variable, or one that is not valid
// Unicode, gives nothing.
std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::optional<std::string>& value);

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalTime local_now();

// Monotonic clock in seconds since an arbitrary origin.
double monotonic_seconds();
std::uint32_t process_id();

std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// Reading a whole file. The file is opened so that a concurrent atomic replace by another writer
// always succeeds (shared for reading, writing and deleting).
struct FileRead {
  enum class Outcome { ok, missing, failed } outcome;
  std::string bytes;
  std::string error;  // the system's text when the read failed
};
FileRead read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes the bytes.
Status write_file(const std::filesystem::path& path, std::string_view bytes);
// Moves from over to, replacing it in one step.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Writes beside the file, then replaces it, so a reader sees the old bytes or the new ones.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
// Appends the bytes in one write, creating the file; shared with other readers, writers, deleters.
bool append_file(const std::filesystem::path& path, std::string_view bytes);
bool remove_file(const std::filesystem::path& path);

// The frames of the calling thread, innermost first, one per line.
std::string capture_backtrace();

}  // namespace platform
