// The page picture: premultiplying the decoded pixels, the sizes that can be a snapshot, and the
// view of the held picture that the card is painted with.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/page_picture.h"
#include "reader/snapshot.h"

namespace {

// Covers all 65,536 pairs of channel and alpha. Blue holds c and green its complement, so swapped
// channels would show, while red stays at 7. A product divided by 255 can never fall exactly on a
// half, so the nearest level is always unique.
TEST(Snapshot, PremultiplyingRoundsEveryChannelAndAlphaPairToTheNearestLevel) {
  std::vector<std::uint8_t> pixels;
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned c = 0; c < 256; ++c) pixels.insert(pixels.end(), {std::uint8_t(c), std::uint8_t(255 - c), 7, std::uint8_t(a)});
  // The second argument counts pixels, not bytes.
  premultiply_pixels(pixels.data(), pixels.size() / 4);
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned c = 0; c < 256; ++c) {
      // Pixels were added with alpha as the outer loop, so pair (a, c) is pixel a * 256 + c.
      const std::uint8_t* p = &pixels[(a * 256 + c) * 4];
      auto expected = [a](unsigned v) { return unsigned(std::lround(v * a / 255.0)); };
      ASSERT_EQ(p[0], expected(c)) << "c " << c << " a " << a;
      ASSERT_EQ(p[1], expected(255 - c)) << "c " << c << " a " << a;
      ASSERT_EQ(p[2], expected(7));
      ASSERT_EQ(p[3], a);
    }
}

// Both sides must be nonzero, the area at most 2^28 pixels and the data exactly width * height * 4
// bytes, so 2 by 1 needs 8.
TEST(Snapshot, OnlyAPictureOfAFittingSizeAndExactBytesIsKept) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    std::size_t bytes;
    bool kept;
  } cases[] = {
      {"two by one", 2, 1, 8, true},
      {"zero width", 0, 5, 0, false},
      {"zero height", 5, 0, 0, false},
      {"a byte short", 2, 1, 7, false},
      {"a byte over", 2, 1, 9, false},
      {"over 2^28 pixels", 1u << 15, (1u << 13) + 1, 0, false},
      {"a side of 2^32 - 1", 0xFFFFFFFFu, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<PageSnapshot> made = snapshot_from_straight_bgra(c.width, c.height, std::vector<std::uint8_t>(c.bytes, 200));
    EXPECT_EQ(made != nullptr, c.kept);
  }
  // Tests the limit without allocating: a kept picture of this size would need 2^30 bytes.
  EXPECT_TRUE(snapshot_size_fits(1u << 14, 1u << 14)) << "2^28 pixels exactly";
  EXPECT_FALSE(snapshot_size_fits((1u << 14) + 1, 1u << 14));

  std::shared_ptr<PageSnapshot> half = snapshot_from_straight_bgra(1, 1, {200, 100, 50, 128});
  ASSERT_TRUE(half);
  // Colours are scaled by 128 / 255 and rounded: 200 gives 100.4, so 100. Alpha is unchanged.
  EXPECT_EQ(half->bgra, (std::vector<std::uint8_t>{100, 50, 25, 128}));
}

// The view is refused for a null pointer, a zero side or a wrong byte count.
TEST(PagePicture, TheCardIsPaintedFromAViewOfAWellFormedPictureOnly) {
  EXPECT_FALSE(picture_surface(nullptr));
  PageSnapshot empty;
  EXPECT_FALSE(picture_surface(&empty)) << "zero by zero";
  PageSnapshot short_of_bytes{3, 2, std::vector<std::uint8_t>(3 * 2 * 4 - 1)};
  EXPECT_FALSE(picture_surface(&short_of_bytes));
  // No bytes is the correct amount for a zero width, so the length check alone would let this
  // through.
  PageSnapshot wide_and_flat{0, 2, {}};
  EXPECT_FALSE(picture_surface(&wide_and_flat));

  PageSnapshot page{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 9)};
  std::optional<raster::Surface> view = picture_surface(&page);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->width(), 3u);
  EXPECT_EQ(view->height(), 2u);
  // The view points into the picture's own bytes, so the picture must outlive it.
  EXPECT_EQ(view->data(), page.bgra.data()) << "painted in place, not copied";
}

}  // namespace
