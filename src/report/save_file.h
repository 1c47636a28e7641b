#pragma once
// Saving a new file without ever touching one that exists: the bytes go to a fresh temporary
// file in the target folder, which only then takes its final name, so a failed write leaves no
// partial file under that name. Implemented for Windows and POSIX.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

// Creates a temporary file of our own in folder (a disk file that did not exist), writes the
// parts in order, flushes and closes it. On any failure, closing included, the file is removed.
Result<std::filesystem::path> write_temporary_file(const std::filesystem::path& folder,
                                                   const std::vector<std::string_view>& parts);

struct Placing {
  enum class Outcome { placed, exists, failed } outcome;
  std::string error;  // the system's text when failed
};
// Renames from to to, unless to exists already.
Placing place_file(const std::filesystem::path& from, const std::filesystem::path& to);

void remove_temporary_file(const std::filesystem::path& path);
