#pragma once
// What the fuzz targets share: a private settings folder, a service key, and an HTTP exchange that
// answers from the bytes the fuzzer gives instead of the network.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "mistral/http.h"
#include "mistral/transport.h"

namespace fuzz {

// A fault the target found: the fuzzer reports the input that led here.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// APPDATA points at a folder of this process (made once), with a key in the environment, so that
// the service calls and the settings work as they do for a person.
inline const std::filesystem::path& app_data() {
  static const std::filesystem::path root = [] {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("lirelle-fuzz-" + std::to_string(platform::process_id()));
    std::filesystem::create_directories(path / "Lirelle");
    platform::set_env("APPDATA", platform::path_to_utf8(path));
    platform::set_env("MISTRAL_API_KEY", std::string("fuzz-key-0000"));
    set_retry_sleep([](int) {});
    return path;
  }();
  return root;
}

// The log grows by a few lines a run: every so many runs it is dropped, so that a long fuzzing
// session does not fill the disk.
inline void tidy_log() {
  static unsigned runs = 0;
  if (++runs % 4096) return;
  std::error_code ignored;
  std::filesystem::remove_all(app_data() / "Lirelle" / "logs", ignored);
}

// A reply body that hands its bytes over in the pieces given.
class PiecesBody : public ReplyBody {
 public:
  PiecesBody(int status, std::vector<std::string> pieces) : status_(status), pieces_(std::move(pieces)) {}
  int status() const override { return status_; }
  std::string content_type() const override { return "application/json"; }
  Result<std::string> read_some() override {
    while (next_ < pieces_.size())
      if (!pieces_[next_].empty()) return pieces_[next_++];
      else ++next_;
    return std::string();
  }

 private:
  int status_;
  std::vector<std::string> pieces_;
  size_t next_ = 0;
};

// Cuts bytes into pieces whose sizes are read from the front of the input: the first byte gives
// how many size bytes follow (at most 8); each size byte is a piece of 1..256 bytes, the rest one
// piece. The same text can so arrive cut in many ways.
inline std::vector<std::string> pieces_of(std::string_view input) {
  std::vector<std::string> pieces;
  if (input.empty()) return pieces;
  size_t count = std::min<size_t>(std::uint8_t(input[0]) % 9, input.size() - 1);
  std::string_view sizes = input.substr(1, count);
  std::string_view text = input.substr(1 + count);
  for (char size : sizes) {
    size_t n = std::min<size_t>(text.size(), size_t(std::uint8_t(size)) + 1);
    pieces.emplace_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  pieces.emplace_back(text);
  return pieces;
}

}  // namespace fuzz
