// Bands of a large frame drawn on parallel workers: no data race, and exactly the whole frame's pixels.
#include <gtest/gtest.h>

#include "bubble/card.h"
#include "bubble/drawing.h"
#include "bubble/physics.h"

TEST(BandsUnderThreadSanitizer, ParallelBandsMatchTheWholeFrame) {
  Bubble b = new_bubble_with_style(1, 100, FORET_STYLE);
  b.drop_hover = true;
  for (int i = 0; i < 30; ++i) step_bubble(b, 0.01f, {0, 0}, {float(7 * i), 0});
  raster::Surface picture = *raster::Surface::make(64, 64);
  picture.fill({0.2f, 0.5f, 0.7f, 1});
  CardOverlay card{&picture, 120, 30, 520, 500, 8};
  const std::uint32_t W = 700, H = 600;
  raster::Surface whole = *raster::Surface::make(W, H);
  raster::Mask mask = *raster::Mask::make(W, H);
  for (float progress : {0.3f, 0.6f}) {
    draw_bubble(b, whole, mask, 10, 440, &card, progress);
    raster::Surface banded = *raster::Surface::make(W, H);
    render_bands(b, banded, 50, 10, 440, &card, progress);  // 12 workers
    int worst = 0;
    for (std::size_t i = 0; i < std::size_t(W) * H * 4; ++i)
      worst = std::max(worst, std::abs(int(whole.data()[i]) - int(banded.data()[i])));
    EXPECT_EQ(worst, 0) << progress;
  }
}
