#pragma once
// Joining MP3 clips into one file: the MPEG audio frames of every clip, in order, behind one
// Xing/Info header frame that describes the whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

struct FrameHeader {
  std::uint32_t length = 0;       // in bytes, padding included
  std::uint32_t sample_rate = 0;  // in Hz
  std::uint32_t samples = 0;      // per frame: 1152 for MPEG-1, 576 for MPEG-2 and 2.5
};

// The accepted Layer III frame header at the start of bytes (at least 4 of them), or nothing.
std::optional<FrameHeader> read_frame_header(std::string_view bytes);

// The joined file: the header frame, then the audio frames. Each clip's frames stay in the clip's
// own buffer (cut to them), so joining an hour of speech copies and allocates almost nothing.
struct JoinedMp3 {
  std::string header;               // the rewritten Xing/Info frame, or empty
  std::vector<std::string> chunks;  // the audio frames, clip by clip
  std::uint32_t frame_count = 0;
  std::uint64_t audio_size = 0;
  std::uint64_t size() const { return header.size() + audio_size; }
  std::string audio() const;  // the chunks as one text
};

// Takes the clips over. Fails with "no MP3 frame" as the detail when
// no clip holds an audio frame.
Result<JoinedMp3> join_mp3(std::vector<std::string> clips);

// "L'audio n'a pas pu être enregistré.\n" + detail: every failure of the export.
std::string export_error(std::string_view detail);
