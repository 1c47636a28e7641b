#include "report/mp3.h"

#include <algorithm>
#include <cstring>

namespace {

// Layer III bit rates in kbit/s by index 0 to 14: MPEG-1, then MPEG-2 and 2.5.
const std::uint32_t MPEG1_KBPS[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const std::uint32_t MPEG2_KBPS[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
const std::uint32_t BASE_RATES[3] = {44100, 48000, 32000};

// Only the first frame of a clip is looked at for the tag, at these offsets.
const std::size_t TAG_SEARCH = 48;
const std::size_t TOC_SIZE = 100;

std::uint8_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((value >> (24 - 8 * k)) & 0xFF);
}

// Where the audio starts: past an ID3v2 tag (10 more bytes with its footer flag).
std::size_t audio_start(std::string_view clip) {
  if (clip.size() < 10 || clip.substr(0, 3) != "ID3") return 0;
  std::uint64_t size = 0;
  for (int k = 6; k < 10; ++k) size = (size << 7) | (byte_at(clip, k) & 0x7F);
  std::uint64_t end = 10 + size + ((byte_at(clip, 5) & 0x10) ? 10 : 0);
  return static_cast<std::size_t>(std::min<std::uint64_t>(end, clip.size()));
}

std::optional<std::size_t> header_tag_offset(std::string_view frame) {
  for (std::size_t at = 0; at < TAG_SEARCH && at + 4 <= frame.size(); ++at) {
    std::string_view tag = frame.substr(at, 4);
    if (tag == "Xing" || tag == "Info") return at;
  }
  return std::nullopt;
}

struct KeptHeader {
  std::string bytes;
  std::size_t tag = 0;
};

// The byte offset of the frame at each hundredth of the length, scaled to 0-255 of the file.
void write_toc(std::string& header, std::size_t at, const std::vector<std::uint64_t>& offsets,
               std::uint64_t file_size) {
  for (std::size_t i = 0; i < TOC_SIZE; ++i) {
    std::size_t frame = std::min(offsets.size() - 1, i * offsets.size() / TOC_SIZE);
    std::uint64_t position = header.size() + offsets[frame];
    header[at + i] = static_cast<char>(std::min<std::uint64_t>(255, position * 256 / file_size));
  }
}

}  // namespace

std::optional<FrameHeader> read_frame_header(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  std::uint8_t b1 = byte_at(bytes, 1), b2 = byte_at(bytes, 2);
  if (byte_at(bytes, 0) != 0xFF || b1 < 0xE0) return std::nullopt;
  unsigned version = (b1 >> 3) & 3, layer = (b1 >> 1) & 3;
  unsigned rate_index = b2 >> 4, sampling = (b2 >> 2) & 3, padding = (b2 >> 1) & 1;
  if (version == 1 || layer != 1 || rate_index == 0 || rate_index == 15 || sampling == 3) return std::nullopt;
  bool mpeg1 = version == 3;
  unsigned shift = mpeg1 ? 0 : version == 2 ? 1 : 2;
  FrameHeader header;
  header.sample_rate = BASE_RATES[sampling] >> shift;
  std::uint32_t kbps = (mpeg1 ? MPEG1_KBPS : MPEG2_KBPS)[rate_index];
  header.length = (mpeg1 ? 144000 : 72000) * kbps / header.sample_rate + padding;
  header.samples = mpeg1 ? 1152 : 576;
  return header;
}

std::string export_error(std::string_view detail) {
  return "L'audio n'a pas pu être enregistré.\n" + std::string(detail);
}

std::string JoinedMp3::audio() const {
  std::string all;
  all.reserve(audio_size);
  for (const std::string& chunk : chunks) all += chunk;
  return all;
}

Result<JoinedMp3> join_mp3(std::vector<std::string> clips) {
  JoinedMp3 joined;
  std::optional<KeptHeader> kept;
  std::vector<std::uint64_t> offsets;  // of each audio frame in the audio, for the table of contents
  for (std::string& clip : clips) {
    std::size_t at = audio_start(clip);
    std::size_t audio_from = at;  // the audio frames of a clip stand together, after its header frame
    bool first = true;
    while (clip.size() - at >= 4) {
      std::optional<FrameHeader> header = read_frame_header(std::string_view(clip).substr(at));
      if (!header) break;  // a trailing tag, padding or anything else ends the clip
      std::string_view frame = std::string_view(clip).substr(at, header->length);  // a cut last frame as far as it goes
      std::optional<std::size_t> tag = first && frame.size() >= 4 ? header_tag_offset(frame) : std::nullopt;
      if (tag) {
        if (!kept) kept = KeptHeader{std::string(frame), *tag};
        audio_from = at + frame.size();
      } else {
        offsets.push_back(joined.audio_size + (at - audio_from));
        ++joined.frame_count;
      }
      first = false;
      at += frame.size();
    }
    if (at <= audio_from) {
      std::string().swap(clip);
      continue;
    }
    clip.erase(at);
    clip.erase(0, audio_from);
    joined.audio_size += clip.size();
    joined.chunks.push_back(std::move(clip));
  }
  if (joined.frame_count == 0) return Failure{export_error("no MP3 frame")};

  if (kept && kept->bytes.size() >= kept->tag + 16) {
    std::string& header = kept->bytes;
    std::size_t tag = kept->tag;
    std::uint64_t file_size = joined.audio_size + header.size();
    std::fill(header.begin() + tag + 4, header.end(), '\0');
    bool room_for_toc = header.size() >= tag + 16 + TOC_SIZE;
    put_be32(header, tag + 4, room_for_toc ? 7 : 3);  // frames, bytes and, with room, the table
    put_be32(header, tag + 8, joined.frame_count);
    put_be32(header, tag + 12, static_cast<std::uint32_t>(file_size));
    if (room_for_toc) write_toc(header, tag + 16, offsets, file_size);
    joined.header = std::move(header);
  }
  return joined;
}
