#pragma once
// Points APPDATA at a fresh folder for one test and removes it afterwards.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "common/platform.h"

class TempAppData {
 public:
  // name: more of the folder's name, to try paths with blanks or accents.
  explicit TempAppData(const std::string& name = "") {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            platform::path_from_utf8("lirelle-test-" + std::to_string(platform::process_id()) + "-" +
                                     std::to_string(counter++) + name);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    saved_ = platform::get_env("APPDATA");
    platform::set_env("APPDATA", platform::path_to_utf8(root_));
  }
  ~TempAppData() {
    platform::set_env("APPDATA", saved_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path app_folder() const { return root_ / "Lirelle"; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> saved_;
};

// Sets or clears MISTRAL_API_KEY for one test and restores it afterwards.
class KeyVariable {
 public:
  explicit KeyVariable(std::optional<std::string> value) : saved_(platform::get_env("MISTRAL_API_KEY")) {
    platform::set_env("MISTRAL_API_KEY", value);
  }
  ~KeyVariable() { platform::set_env("MISTRAL_API_KEY", saved_); }

 private:
  std::optional<std::string> saved_;
};

// The whole file as bytes, or empty when it cannot be read.
inline std::string file_text(const std::filesystem::path& path) {
  platform::FileRead read = platform::read_file(path);
  return read.bytes;
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  (void)platform::write_file(path, bytes);
}
