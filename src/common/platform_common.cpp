/*
 * Writes a file through a ".tmp" sibling; when that write fails, the target has not been touched.
 */
#include "common/platform.h"

namespace platform {

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  if (Status written = write_file(temporary, bytes); !written) return written;
  return replace_file(temporary, path);
}

}  // namespace platform
