// The page picture read back from a capture's stream and decoded with WIC.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "common/com_win.h"
#include "reader/snapshot_win.h"
#include "unit/png_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a file under the source directory, so the working directory does not matter. Binary mode
// keeps the bytes untranslated. A missing file gives an empty vector instead of an error, so
// callers have to check the size.
Bytes fixture(const char* name) {
  std::ifstream file(std::string(LIRELLE_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

// SHCreateMemStream copies the bytes and returns a stream holding one reference, which adopt takes
// over without adding another. An empty vector is passed as null with size 0.
ComPtr<IStream> stream_of(const Bytes& bytes) {
  return ComPtr<IStream>::adopt(SHCreateMemStream(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size())));
}

// A 2 × 2 picture: opaque red, half-transparent green, transparent, opaque white.
const Bytes RGBA_2X2 = {255, 0, 0, 255, 0, 200, 0, 128, 40, 80, 120, 0, 255, 255, 255, 255};

TEST(SnapshotDecode, WhatEachKindOfBytesGives) {
  Bytes rgba = png_bytes::encode(2, 2, 4, RGBA_2X2);
  Bytes rgb = png_bytes::encode(2, 1, 3, {10, 20, 30, 250, 240, 230});
  Bytes truncated(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(rgba.size() / 2));
  // A file of another format that WIC knows (a 1 × 1 bitmap): a capture is a PNG, nothing else.
  Bytes bitmap = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                  24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 8, 7, 0};
  // The header claims 20000 × 20000 pixels: more than 2^28.
  Bytes absurd = png_bytes::encode(2, 2, 4, RGBA_2X2, 20000, 20000);
  // The last two arguments change only the size written in the header; the pixel data stays that
  // of the 2 × 2 picture.
  Bytes zero_wide = png_bytes::encode(2, 2, 4, RGBA_2X2, 0, 2);

  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t width, height;
    // For the second pixel, green 200 at alpha 128 becomes 200 × 128 / 255 ≈ 100. The third has
    // alpha 0, so its 40, 80, 120 become zeros. Red and blue also swap places: 255, 0, 0 turns
    // into 0, 0, 255.
    Bytes pixels;  // premultiplied; empty when no picture comes
  } cases[] = {
      {"half alpha is premultiplied", rgba, 2, 2, {0, 0, 255, 255, 0, 100, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255}},
      {"opaque RGB gets alpha 255", rgb, 2, 1, {30, 20, 10, 255, 230, 240, 250, 255}},
      {"empty", {}, 0, 0, {}},
      {"garbage", Bytes(300, 0x5A), 0, 0, {}},
      {"truncated", truncated, 0, 0, {}},
      {"another format", bitmap, 0, 0, {}},
      {"absurd size", absurd, 0, 0, {}},
      {"zero width", zero_wide, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stream lives only until the end of this statement, so the decoded picture must hold its
    // own pixels.
    std::shared_ptr<PageSnapshot> decoded = read_snapshot_png(stream_of(c.bytes).get());
    // Empty pixels mark a case that must give a null picture; its width and height are not looked
    // at.
    if (c.pixels.empty()) {
      EXPECT_EQ(decoded, nullptr);
      continue;
    }
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    EXPECT_EQ(decoded->bgra, c.pixels);
  }
}

TEST(SnapshotDecode, TheStreamIsReadFromItsStartWhereverItStands) {
  Bytes png = png_bytes::encode(2, 2, 4, RGBA_2X2);
  ComPtr<IStream> stream = stream_of(png);
  LARGE_INTEGER none{};
  // A read from this position would find no bytes, so decoding succeeds only if the reader goes
  // back to the start.
  ASSERT_EQ(stream->Seek(none, STREAM_SEEK_END, nullptr), S_OK);  // as the capture leaves it, after writing
  std::shared_ptr<PageSnapshot> decoded = read_snapshot_png(stream.get());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->width, 2u);
  EXPECT_EQ(read_snapshot_png(nullptr), nullptr);
}

TEST(SnapshotDecode, ARealCaptureOfThePage) {
  Bytes png = fixture("page-capture.png");
  // Stops here when the fixture could not be read, before a decoding failure could hide the cause.
  ASSERT_GT(png.size(), 1000u);
  std::shared_ptr<PageSnapshot> decoded = decode_snapshot_png(png.data(), png.size());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->width, 1984u);
  EXPECT_EQ(decoded->height, 1104u);
  // The exact size, 8,761,344 bytes, means that the rows follow one another without padding.
  ASSERT_EQ(decoded->bgra.size(), 1984u * 1104u * 4u);
  // The page is opaque and dark, with light text.
  unsigned light = 0;
  for (std::size_t i = 0; i < decoded->bgra.size(); i += 4) {
    // A fatal check, so a transparent picture stops at its first pixel instead of reporting some
    // two million failures.
    ASSERT_EQ(decoded->bgra[i + 3], 255);
    // Testing blue and green is enough to tell light text from the dark page, and the count only
    // needs to pass a loose threshold.
    if (decoded->bgra[i] > 200 && decoded->bgra[i + 1] > 200) ++light;
  }
  EXPECT_GT(light, 1000u);
  EXPECT_LT(decoded->bgra[0], 80);
}

}  // namespace
