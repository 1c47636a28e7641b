// The card's held runs of a kept frame, read and written by its bands at once: no data race, and
// the frames drawn from nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "bubble/card.h"
#include "bubble/drawing.h"
#include "bubble/physics.h"
#include "core/themes.h"

TEST(BandsUnderThreadSanitizer, TheCardsHeldRunsInBandsOfAKeptFrame) {
  Bubble b = new_bubble_with_style(1, 100, FORET_STYLE);
  const std::uint32_t W = 700, H = 600;
  raster::Surface picture = *raster::Surface::make(520, 500);
  for (std::uint32_t y = 0; y < 500; ++y)
    for (std::uint32_t x = 0; x < 520; ++x) std::memset(picture.row(y) + x * 4, int((x + y) | 0x80), 4);
  CardOverlay card{&picture, 120, 30, 520, 500, 8};
  raster::Surface kept_frame = *raster::Surface::make(W, H);
  raster::HeldRuns held;
  DrawnRows kept{0, 0, &held};
  for (float progress : {0.8f, 0.9f, 1.0f, 0.85f, 0.95f}) {
    raster::Surface whole = *raster::Surface::make(W, H);
    draw_bubble(b, whole, 10, 440, &card, progress);
    render_bands(b, kept_frame, 50, 10, 440, &card, progress, &kept);  // 12 bands
    EXPECT_EQ(std::memcmp(whole.data(), kept_frame.data(), std::size_t(W) * H * 4), 0) << progress;
    EXPECT_GT(held.pixels(0, std::int32_t(H)), 100000u) << progress;
  }
}
