#include <gtest/gtest.h>

#include <cstring>

#include "mp3/lame.h"
#include "report/mp3.h"

namespace {

std::uint32_t be32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + k]);
  return v;
}

// Where a clip's audio starts (past its ID3v2 tag) and where its Xing/Info tag stands.
std::size_t audio_at(const std::string& clip) {
  std::size_t size = 0;
  for (int k = 6; k < 10; ++k) size = (size << 7) | (static_cast<std::uint8_t>(clip[k]) & 0x7F);
  return 10 + size;
}
std::size_t tag_at(const std::string& clip, const char* tag) { return clip.find(tag, audio_at(clip)); }

struct Made {
  std::string options;
  std::uint32_t rate;
  int channels;
  const char* tag;
  std::uint32_t samples_per_frame;
};

// As the service sends them: MPEG-2 mono VBR, an ID3v2.3 tag and a Xing frame. And MPEG-1 stereo
// CBR with an Info frame, an ID3v2 tag in front and an ID3v1 tag at the end.
const Made SERVICE{"--resample 22.05 -m m -V 5 --tt Titre --id3v2-only", 22050, 1, "Xing", 576};
const Made CBR_STEREO{"-b 128 -m j --tt Titre --add-id3v2", 44100, 2, "Info", 1152};

}  // namespace

TEST(Mp3Join, ClipsFromTheEncoderJoinIntoOneFileTheDecoderAccepts) {
  for (const Made& made : {SERVICE, CBR_STEREO}) {
    SCOPED_TRACE(made.options);
    std::vector<std::string> clips;
    std::uint32_t frames = 0;
    std::uint64_t samples = 0;
    for (double seconds : {1.3, 0.4, 2.1}) {
      std::string clip = lame::encode(made.options, made.rate, made.channels, seconds, 220 * seconds);
      ASSERT_FALSE(clip.empty()) << "lame could not make a clip";
      std::size_t tag = tag_at(clip, made.tag);
      ASSERT_NE(tag, std::string::npos);
      frames += be32(clip, tag + 8);  // the encoder's count leaves its header frame out
      std::optional<std::uint64_t> decoded = lame::decoded_samples(clip);
      ASSERT_TRUE(decoded);
      samples += *decoded;
      clips.push_back(std::move(clip));
    }
    std::string first = clips[0];
    Result<JoinedMp3> joined = join_mp3(clips);
    ASSERT_TRUE(joined) << joined.error();
    std::string file = joined->header + joined->audio();

    // The first clip's header frame leads, rewritten for the whole file; the others are gone.
    std::size_t start = audio_at(first), tag = tag_at(first, made.tag) - start;
    ASSERT_GE(joined->header.size(), tag + 116);
    EXPECT_EQ(file.compare(0, tag + 4, first, start, tag + 4), 0);
    EXPECT_EQ(be32(file, tag + 4), 7u);
    EXPECT_EQ(be32(file, tag + 8), frames);
    EXPECT_EQ(joined->frame_count, frames);
    EXPECT_EQ(be32(file, tag + 12), file.size());
    EXPECT_EQ(file.find(made.tag, joined->header.size()), std::string::npos);
    EXPECT_EQ(file.find("ID3"), std::string::npos);
    EXPECT_EQ(file.find("TAG"), std::string::npos);  // the ID3v1 tag ended its clip
    // The table of contents climbs from the first audio frame to near the end.
    const auto* toc = reinterpret_cast<const std::uint8_t*>(file.data() + tag + 16);
    EXPECT_EQ(toc[0], joined->header.size() * 256 / file.size());
    for (int i = 1; i < 100; ++i) EXPECT_LE(toc[i - 1], toc[i]) << i;
    EXPECT_GT(toc[99], toc[50]);

    // Each clip alone lost its encoder delay and padding; the whole loses them once.
    std::optional<std::uint64_t> decoded = lame::decoded_samples(file);
    ASSERT_TRUE(decoded) << "the decoder refused the joined file";
    EXPECT_GE(*decoded + 2 * made.samples_per_frame, std::uint64_t(frames) * made.samples_per_frame);
    EXPECT_LE(*decoded, std::uint64_t(frames) * made.samples_per_frame);
    EXPECT_GE(*decoded, samples);
    EXPECT_LE(*decoded, samples + clips.size() * 3 * made.samples_per_frame);
  }
}

TEST(Mp3Join, ClipsWithoutHeaderFrameGiveTheFramesAlone) {
  std::string clip = lame::encode("-b 64 -t --tt Titre --id3v2-only", 44100, 1, 0.5, 300);
  ASSERT_FALSE(clip.empty());
  std::string audio = clip.substr(audio_at(clip));
  ASSERT_EQ(audio.find("Xing"), std::string::npos);
  ASSERT_EQ(audio.find("Info"), std::string::npos);
  Result<JoinedMp3> joined = join_mp3({clip, clip});
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_TRUE(joined->header.empty());
  EXPECT_EQ(joined->audio(), audio + audio);
  EXPECT_TRUE(lame::decoded_samples(joined->audio()));
}
