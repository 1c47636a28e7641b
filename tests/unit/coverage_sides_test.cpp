// Shapes that reach past the target's left or right side, or lie along the sides of their box: the
// parts beside the target still cover the pixels to their right, and each pixel's coverage is the
// exact area the shapes cover in it, in the whole target and in bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "raster/raster.h"

using namespace raster;

namespace {

constexpr std::uint32_t W = 40, H = 12;

// Rectangles that do not overlap, their sides at eighths of a pixel so that areas are exact.
struct Rect {
  float x0, y0, x1, y1;
};

Path rectangles(const std::vector<Rect>& rects) {
  Path p;
  for (const Rect& r : rects) {
    p.move_to(r.x0, r.y0);
    p.line_to(r.x1, r.y0);
    p.line_to(r.x1, r.y1);
    p.line_to(r.x0, r.y1);
    p.close();
  }
  return p;
}

// The area of pixel (x, y) the rectangles cover, as a coverage byte.
std::uint8_t expected(const std::vector<Rect>& rects, int x, int y) {
  float area = 0;
  for (const Rect& r : rects) {
    float w = std::max(0.0f, std::min(r.x1, float(x + 1)) - std::max(r.x0, float(x)));
    float h = std::max(0.0f, std::min(r.y1, float(y + 1)) - std::max(r.y0, float(y)));
    area += w * h;
  }
  return std::uint8_t(std::lround(std::min(area, 1.0f) * 255.0f));
}

}  // namespace

TEST(CoverageSides, EachPixelHasTheAreaCoveredWholeAndInBands) {
  struct Case {
    const char* name;
    std::vector<Rect> rects;
  } cases[] = {
      {"beyond the left side, over parts of rows", {{-10, 2.25f, 9.5f, 7.75f}}},
      {"beyond the left side, its right side in the first cells", {{-10, 1.5f, 3.5f, 10.25f}}},
      {"beyond the left side, one above the other", {{-8, 0.5f, 2.75f, 3.5f}, {-8, 3.5f, 20, 8.125f}}},
      {"beyond the left side and within, side by side", {{-6, 2, 0.5f, 9}, {0.5f, 4.25f, 1.375f, 6}}},
      {"beyond the right side", {{30.5f, 0.75f, 60, 11.5f}}},
      {"its right side on the target's", {{12.25f, 3, 40, 9}}},
      {"across both sides", {{-5, 4.5f, 45, 6.25f}}},
      {"beside the target on the left only", {{-9, 2, -1, 8}}},
      {"beside the target on both sides, and within", {{-9, 1, -2, 6}, {41, 3, 50, 9}, {4, 5.5f, 7.25f, 6.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Path path = rectangles(c.rects);
    Mask whole = *Mask::make(W, H);
    whole.clear(0);
    fill_path_into_mask(whole, path);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x)
        ASSERT_EQ(int(whole.data()[y * W + x]), int(expected(c.rects, int(x), int(y)))) << "pixel " << x << ", " << y;
    // Bands of 5 rows each compute their rows as the whole does.
    for (std::int32_t top = 0; top < std::int32_t(H); top += 5) {
      std::uint32_t rows = std::min<std::uint32_t>(5, H - std::uint32_t(top));
      Mask band = *Mask::make(W, rows, top);
      band.clear(0);
      fill_path_into_mask(band, path);
      for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
          ASSERT_EQ(band.data()[y * W + x], whole.data()[(std::uint32_t(top) + y) * W + x])
              << "band at " << top << ", pixel " << x << ", " << top + std::int32_t(y);
    }
  }
}
