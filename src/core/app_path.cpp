/*
 * Reads APPDATA afresh at each call and joins folder and name without touching the disk.
 */
#include "core/app_path.h"

#include "common/platform.h"

std::optional<std::filesystem::path> app_path(std::string_view name) {
  std::optional<std::string> appdata = platform::get_env("APPDATA");
  if (!appdata) return std::nullopt;
  return platform::path_from_utf8(*appdata) / "Lirelle" / platform::path_from_utf8(name);
}
