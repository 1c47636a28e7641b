/*
 * Checks the reading of MP3 frame headers and the joining of several clips into one file. The
 * helpers build clips from real headers and filler letters, so each frame can be recognised in the
 * output. join_mp3 must leave out tags and the clips' own Info or Xing frames, keep the audio
 * frames in order, and put one header frame with new counts in front when a clip offers a usable
 * one.
 */
#include <gtest/gtest.h>

#include "report/mp3.h"

namespace {

// Frames of the given header with recognisable filler; a tag may be written at an offset.
std::string frame(const char* header4, std::size_t length, char fill, const char* tag = nullptr,
                  std::size_t tag_offset = 0) {
  // The length is given because a header may hold zero bytes, which would end a C string early.
  std::string f(header4, 4);
  // The length includes the four header bytes, and tag_offset also counts from the start of the
  // frame.
  f.resize(length, fill);
  if (tag) f.replace(tag_offset, 4, tag);
  return f;
}

// 144 * 128000 / 44100 is 417.96, cut to 417; the padding bit adds one byte.
const char* const MPEG1_128 = "\xFF\xFB\x90\x00";   // 44.1 kHz: 417 bytes
const char* const MPEG1_128P = "\xFF\xFB\x92\x00";  // the same with padding: 418
// MPEG-2 frames hold half as many samples, so the factor is 72: 72 * 8000 / 24000 = 24.
const char* const MPEG2_8 = "\xFF\xF3\x14\xC4";     // 24 kHz, 8 kbit/s: 24 bytes

std::string id3(std::uint32_t size, bool footer = false) {
  std::string tag("ID3\x03\x00", 5);
  tag += static_cast<char>(footer ? 0x10 : 0);
  // An ID3v2 size is stored in four bytes of seven bits each. It leaves out the 10-byte header and
  // the 10-byte footer, so a reader has to add both.
  for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((size >> shift) & 0x7F);
  return tag + std::string(size + (footer ? 10 : 0), 'T');
}

std::uint32_t be32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  // The cast keeps a byte above 0x7F from being extended with its sign and spoiling the higher
  // bits.
  for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + k]);
  return v;
}

}  // namespace

TEST(Mp3Frames, HeadersAreReadByTheLayerThreeTables) {
  struct Case {
    const char* bytes;
    std::uint32_t length, rate, samples;  // length 0: refused
  } cases[] = {
      {MPEG1_128, 417, 44100, 1152},
      {MPEG1_128P, 418, 44100, 1152},
      {"\xFF\xFB\xE4\x00", 960, 48000, 1152},  // 320 kbit/s at 48 kHz
      {"\xFF\xF3\x40\xC4", 104, 22050, 576},   // MPEG-2, 32 kbit/s
      {"\xFF\xE3\xE8\x00", 1440, 8000, 576},   // MPEG-2.5, 160 kbit/s at 8 kHz
      {MPEG2_8, 24, 24000, 576},
      {"\xFF\xEB\x90\x00", 0, 0, 0},  // reserved version
      {"\xFF\xFD\x90\x00", 0, 0, 0},  // layer II
      {"\xFF\xFB\x00\x00", 0, 0, 0},  // free format
      {"\xFF\xFB\xF0\x00", 0, 0, 0},  // bit-rate index 15
      {"\xFF\xFB\x9C\x00", 0, 0, 0},  // reserved sampling rate
      {"\xFF\xDB\x90\x00", 0, 0, 0},  // broken sync
      {"TAG\x00", 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Given four bytes explicitly, as several of these headers contain a zero.
    std::optional<FrameHeader> header = read_frame_header(std::string_view(c.bytes, 4));
    if (!c.length) {
      EXPECT_FALSE(header) << testing::PrintToString(c.bytes);
      continue;
    }
    ASSERT_TRUE(header) << testing::PrintToString(c.bytes);
    EXPECT_EQ(header->length, c.length);
    EXPECT_EQ(header->sample_rate, c.rate);
    EXPECT_EQ(header->samples, c.samples);
  }
  // Three bytes are too few for a header and are refused, even when they begin a good one.
  EXPECT_FALSE(read_frame_header(std::string_view(MPEG1_128, 3)));
}

TEST(Mp3Join, OneRewrittenHeaderFrameLeadsTheAudioFramesOfAllClips) {
  // In a stereo MPEG-1 frame the tag follows 4 header bytes and 32 side bytes, hence offset 36.
  std::string info = frame(MPEG1_128, 417, 'h', "Info", 36);
  info.replace(40, 12, "\x00\x00\x00\x0F\x00\x00\x00\x05\x00\x00\x10\x00", 12);  // the clip's own counts
  // The second clip's header frame must vanish; kept as audio, it would sit in the middle of the
  // sound.
  std::string second_info = frame(MPEG1_128, 417, 'i', "Info", 36);
  std::string a = frame(MPEG1_128, 417, 'a'), b = frame(MPEG1_128P, 418, 'b'), c = frame(MPEG1_128, 417, 'c');
  // The footer flag adds 10 bytes to the second clip's tag; the first ends with an ID3v1 tag.
  std::vector<std::string> clips = {id3(20) + info + a + b + "TAG" + std::string(125, 'v'),
                                    id3(7, true) + second_info + c + a};
  Result<JoinedMp3> joined = join_mp3(clips);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(joined->audio(), a + b + c + a);
  EXPECT_EQ(joined->frame_count, 4u);
  const std::string& h = joined->header;
  ASSERT_EQ(h.size(), 417u);
  EXPECT_EQ(h.compare(0, 40, info, 0, 40), 0);  // frame header, side bytes and the tag stay
  // After the tag come three big-endian numbers: flags, frame count and byte count. The clip's own
  // flags were 15; 7 announces the two counts and the table only.
  EXPECT_EQ(be32(h, 40), 7u);
  EXPECT_EQ(be32(h, 44), 4u);
  // The byte count includes the header frame itself: 417 + 3 * 417 + 418 = 2086.
  EXPECT_EQ(be32(h, 48), 417u * 4 + 418);
  // Four equal frames: each quarter of the table points at its frame, scaled to the file.
  std::uint64_t size = 417 * 4 + 418;
  // The table starts at 52, after the three numbers. Entry 0 points past the header frame: 417 *
  // 256 / 2086 gives 51.
  EXPECT_EQ(static_cast<std::uint8_t>(h[52]), 417 * 256 / size);
  // Entry 25 falls on the second audio frame, at byte 834: 834 * 256 / 2086 gives 102.
  EXPECT_EQ(static_cast<std::uint8_t>(h[52 + 25]), (417 * 2) * 256 / size);
  // Entry 99 still belongs to the fourth frame, which starts at byte 1669, and gives 204.
  EXPECT_EQ(static_cast<std::uint8_t>(h[52 + 99]), (417 * 3 + 418) * 256 / size);
  // The 100 entries end at 152.
  EXPECT_EQ(h.find_first_not_of('\0', 152), std::string::npos);  // the rest cleared
}

TEST(Mp3Join, OddClipsGiveWhatAudioTheyHold) {
  std::string a = frame(MPEG1_128, 417, 'a'), b = frame(MPEG1_128, 417, 'b');
  struct Case {
    const char* what;
    std::vector<std::string> clips;
    // header holds just the first byte expected of the joined header: empty when no header frame
    // is written, 0xFF when there is one.
    std::string header, frames;
  } cases[] = {
      {"a cut last frame is kept as far as it goes", {a + b.substr(0, 100)}, "", a + b.substr(0, 100)},
      {"a 3-byte clip, a clip that is not MP3, an ID3 tag longer than its clip",
       {"\xFF\xFB\x90", "%PDF-1.4 not a sound", id3(500).substr(0, 200) + a, b},
       "",
       b},
      {"a tag past the 48 bytes searched is audio", {frame(MPEG1_128, 417, 'x', "Xing", 48)}, "",
       frame(MPEG1_128, 417, 'x', "Xing", 48)},
      {"a tag in a later frame is audio", {a + frame(MPEG1_128, 417, 'x', "Xing", 36)}, "",
       a + frame(MPEG1_128, 417, 'x', "Xing", 36)},
      {"a header frame too short to rewrite is dropped", {frame(MPEG2_8, 24, 'h', "Xing", 13) + a}, "", a},
      {"a header frame that only the second clip has", {a, frame(MPEG1_128, 417, 'h', "Xing", 36) + b},
       "\xFF", a + b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<JoinedMp3> joined = join_mp3(c.clips);
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(joined->audio(), c.frames);
    EXPECT_EQ(joined->header.substr(0, 1), c.header);
  }
}

TEST(Mp3Join, NoAudioFrameFails) {
  // No clips, bytes without a frame, a tag alone and a header frame alone all count as no audio.
  // The error has a sentence for the user and, after a line break, the technical cause.
  for (std::vector<std::string> clips : std::vector<std::vector<std::string>>{
           {}, {"abc"}, {id3(30)}, {frame(MPEG1_128, 417, 'h', "Info", 36)}, {"", "\xFF\xFB"}}) {
    Result<JoinedMp3> joined = join_mp3(clips);
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error(), "L'audio n'a pas pu être enregistré.\nno MP3 frame");
  }
}
