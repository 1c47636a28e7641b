/*
 * Checks the onboarding clips and texts: both tables must list the same four names in the same
 * order, lookup must match a name exactly, and the JSON object must hold each text under its
 * clip's name. The audio is checked by walking each clip's bytes from tag to last frame and
 * collecting counts, bit rates and the first error met. The last test then compares those counts
 * with what the clip's own Xing frame declares.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "common/utf.h"
#include "reader/onboarding.h"

namespace {

const char* const NAMES[] = {"bienvenue", "cle", "cle-vide", "cle-refusee"};

// Each byte goes through uint8_t first, because a signed char such as 0xFF would otherwise extend
// its sign over the higher bits. The caller must make sure that four bytes are there.
std::uint32_t be32(std::string_view b, size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint8_t(b[at + 3]);
}

// An empty error means the walk reached the end; after an error the other fields hold only what
// was read up to that point.
struct ClipShape {
  size_t tag_size = 0;
  size_t frames = 0;  // audio frames after the Xing frame
  std::set<int> bitrates;
  std::uint32_t xing_frames = 0, xing_bytes = 0;
  std::string error;
};

// Walks an MP3 file: an ID3v2.4 tag, then MPEG-2 Layer III mono frames at 22,050 Hz up to the
// last byte, the first of them a Xing frame that counts the others.
ClipShape walk(std::string_view mp3) {
  // Indexes 0 and 15 give 0, which the walk refuses as a bit rate.
  static const int KBPS[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  ClipShape shape;
  // The size test comes first so that the ten header bytes can be read. The comma expression
  // stores the error and then returns the shape.
  if (mp3.size() < 10 || mp3.substr(0, 3) != "ID3") return shape.error = "no ID3v2 tag", shape;
  if (mp3[3] != 4 || mp3[4] != 0) return shape.error = "not ID3v2.4", shape;
  for (int i = 6; i < 10; ++i)
    if (std::uint8_t(mp3[i]) & 0x80) return shape.error = "tag size not syncsafe", shape;
  // Each size byte carries seven bits, and the ten header bytes are not counted: 0, 0, 2, 1 means
  // 257, so the frames start at 267.
  shape.tag_size = 10 + ((size_t(mp3[6]) << 21) | (size_t(mp3[7]) << 14) | (size_t(mp3[8]) << 7) | size_t(mp3[9]));
  size_t at = shape.tag_size;
  bool first = true;
  // If the tag size reaches the end or beyond, the loop is skipped without an error, and the
  // test's minimum frame count catches it.
  while (at < mp3.size()) {
    if (mp3.size() - at < 4) return shape.error = "cut frame header at " + std::to_string(at), shape;
    std::uint32_t h = be32(mp3, at);
    if ((h >> 21) != 0x7FF) return shape.error = "no frame sync at " + std::to_string(at), shape;
    if (((h >> 19) & 3) != 2) return shape.error = "not MPEG-2", shape;
    if (((h >> 17) & 3) != 1) return shape.error = "not Layer III", shape;
    if (((h >> 10) & 3) != 0) return shape.error = "not 22,050 Hz", shape;
    if (((h >> 6) & 3) != 3) return shape.error = "not mono", shape;
    int kbps = KBPS[(h >> 12) & 15];
    if (kbps == 0) return shape.error = "bad bit rate", shape;
    // Whole-number division drops the fraction before the padding bit is added: 64 kbps gives 208
    // bytes, or 209 with padding.
    size_t length = 72000 * size_t(kbps) / 22050 + ((h >> 9) & 1);
    if (at + length > mp3.size()) return shape.error = "frame runs past the end", shape;
    if (first) {
      size_t side = (h >> 16) & 1 ? 9 : 11;  // side information of a mono MPEG-2 frame (+ CRC)
      if (mp3.substr(at + 4 + side, 4) != "Xing") return shape.error = "first frame is not a Xing frame", shape;
      // Both counts must be present, since a missing one would shift the fields read at the fixed
      // offsets below.
      std::uint32_t flags = be32(mp3, at + 8 + side);
      if ((flags & 3) != 3) return shape.error = "Xing frame lacks the frame and byte counts", shape;
      shape.xing_frames = be32(mp3, at + 12 + side);
      shape.xing_bytes = be32(mp3, at + 16 + side);
      first = false;
    } else {
      ++shape.frames;
      shape.bitrates.insert(kbps);
    }
    at += length;
  }
  return shape;
}

}  // namespace

TEST(Onboarding, ClipsAndTextsShareNamesAndOrder) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ONBOARDING_CLIPS[i].name, NAMES[i]);
    EXPECT_EQ(ONBOARDING_TEXTS[i].name, NAMES[i]);
    EXPECT_TRUE(utf::is_valid(ONBOARDING_TEXTS[i].text));
  }
  EXPECT_EQ(ONBOARDING_TEXTS[2].text, "Je n'ai pas encore de clé. Copiez la clé, puis collez-la ici avec Contrôle V.");
}

TEST(Onboarding, FindIsExactAndCaseSensitive) {
  for (const OnboardingClip& clip : ONBOARDING_CLIPS) {
    std::optional<std::string_view> found = find_onboarding_clip(clip.name);
    ASSERT_TRUE(found) << clip.name;
    // Comparing addresses shows that the lookup returns a view of the table's own bytes, not a
    // copy.
    EXPECT_EQ(found->data(), clip.bytes.data());
  }
  for (std::string_view absent : {"", "CLE", "cle ", "cle-", "cle.mp3", "autre", "cle%2Dvide"})
    EXPECT_FALSE(find_onboarding_clip(absent)) << absent;
  // One name is a prefix of the other, so a prefix match could confuse them.
  EXPECT_NE(find_onboarding_clip("cle-vide")->data(), find_onboarding_clip("cle")->data());
}

TEST(Onboarding, TextsObjectIsKeyedByClipName) {
  Json texts = onboarding_texts_json();
  ASSERT_EQ(texts.size(), 4u);
  for (const OnboardingText& row : ONBOARDING_TEXTS) EXPECT_EQ(texts.at(std::string(row.name)), row.text);
  EXPECT_EQ(texts.begin().key(), "bienvenue");  // sorted keys
}

TEST(Onboarding, EachClipIsATaggedVbrMpeg2Layer3MonoFileHeadedByAXingFrame) {
  for (const OnboardingClip& clip : ONBOARDING_CLIPS) {
    ClipShape shape = walk(clip.bytes);
    // Stops here on an error, because the counts of an unfinished walk mean nothing.
    ASSERT_EQ(shape.error, "") << clip.name;
    EXPECT_GT(shape.frames, 20u) << clip.name;
    EXPECT_GT(shape.bitrates.size(), 1u) << clip.name << ": not a variable bit rate";
    // The Xing frame counts the audio frames after it, and the bytes from itself to the end.
    EXPECT_EQ(shape.xing_frames, shape.frames) << clip.name;
    EXPECT_EQ(shape.xing_bytes, clip.bytes.size() - shape.tag_size) << clip.name;
  }
}
