#pragma once
// Clips made by lame from a generated tone, and files decoded by lame, in a scratch folder.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "common/platform.h"

namespace lame {

inline std::filesystem::path scratch() {
  static std::filesystem::path folder = [] {
    std::filesystem::path f = std::filesystem::temp_directory_path() /
                              ("lirelle-mp3-" + std::to_string(platform::process_id()));
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

inline std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// A 16-bit PCM WAV of a gliding tone: something an encoder cannot squeeze to nothing.
inline std::string tone_wav(std::uint32_t rate, int channels, double seconds, double pitch) {
  std::uint32_t frames = static_cast<std::uint32_t>(rate * seconds);
  std::string data;
  for (std::uint32_t i = 0; i < frames; ++i) {
    double t = double(i) / rate;
    auto sample = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * (pitch + 200 * t) * t));
    for (int c = 0; c < channels; ++c) put_le(data, static_cast<std::uint16_t>(sample), 2);
  }
  std::string wav = "RIFF";
  put_le(wav, 36 + static_cast<std::uint32_t>(data.size()), 4);
  wav += "WAVEfmt ";
  put_le(wav, 16, 4);
  put_le(wav, 1, 2);
  put_le(wav, channels, 2);
  put_le(wav, rate, 4);
  put_le(wav, rate * channels * 2, 4);
  put_le(wav, channels * 2, 2);
  put_le(wav, 16, 2);
  wav += "data";
  put_le(wav, static_cast<std::uint32_t>(data.size()), 4);
  return wav + data;
}

inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// lame with the given options on a tone; the MP3's bytes, or empty when lame failed.
inline std::string encode(const std::string& options, std::uint32_t rate, int channels, double seconds,
                          double pitch) {
  static int counter = 0;
  std::filesystem::path wav = scratch() / ("in" + std::to_string(counter) + ".wav");
  std::filesystem::path mp3 = scratch() / ("out" + std::to_string(counter++) + ".mp3");
  write(wav, tone_wav(rate, channels, seconds, pitch));
  if (run("lame --quiet " + options + " '" + wav.string() + "' '" + mp3.string() + "'") != 0) return {};
  return read(mp3);
}

// The sample frames (per channel) that lame decodes from the bytes, or nothing when it refuses them.
inline std::optional<std::uint64_t> decoded_samples(const std::string& mp3) {
  static int counter = 0;
  std::filesystem::path in = scratch() / ("dec" + std::to_string(counter) + ".mp3");
  std::filesystem::path out = scratch() / ("dec" + std::to_string(counter++) + ".wav");
  write(in, mp3);
  if (run("lame --quiet --decode '" + in.string() + "' '" + out.string() + "'") != 0) return std::nullopt;
  std::string wav = read(out);
  // lame writes the canonical 44-byte header: channels at 22, data size at 40.
  if (wav.size() < 44 || wav.compare(36, 4, "data") != 0) return std::nullopt;
  auto u = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<std::uint8_t>(wav[at + k]);
    return v;
  };
  std::uint32_t channels = u(22, 2);
  return (wav.size() - 44) / (2 * channels);
}

}  // namespace lame
