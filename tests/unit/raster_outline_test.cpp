// A path made ready once fills, clears and masks exactly as the path itself does, in the whole
// target and in a band of it.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "raster/raster.h"

using namespace raster;

namespace {

// Curves, a hole of the other turn and an edge cutting through a band's first row.
Path shape() {
  Path p;
  p.move_to(12.4f, 7.1f);
  p.cubic_to(70.0f, -4.0f, 130.0f, 30.0f, 150.6f, 60.2f);
  p.quad_to(120.0f, 110.5f, 30.3f, 95.7f);
  p.close();
  p.move_to(60, 40);
  p.line_to(60, 70);
  p.line_to(90, 70);
  p.line_to(90, 40);
  p.close();
  p.add_circle(110.0f, 30.0f, 9.5f);
  return p;
}

Surface backdrop(std::uint32_t w, std::uint32_t h) {
  Surface s = *Surface::make(w, h);
  for (std::uint32_t i = 0; i < w * h; ++i) {
    std::uint8_t a = std::uint8_t(i * 7 % 256);
    std::uint8_t px[4] = {std::uint8_t(a / 2), std::uint8_t(a / 3), a, a};
    std::memcpy(s.data() + i * 4, px, 4);
  }
  return s;
}

std::vector<std::uint8_t> bytes(const Surface& s) {
  return {s.data(), s.data() + std::size_t(s.width()) * s.height() * 4};
}

}  // namespace

TEST(RasterOutline, FillsAsThePathDoes) {
  const std::uint32_t W = 160, H = 110;
  Path path = shape();
  Stroke dashed;
  dashed.width = 3.5f;
  dashed.dashes = {9, 4};
  dashed.dash_offset = 2;
  Stroke round;
  round.width = 6;
  round.cap = Cap::round;
  round.join = Join::round;
  ColorStop stops[2] = {{0, {1, 0.8f, 0.3f, 0.9f}}, {1, {0.1f, 0.2f, 0.9f, 0.2f}}};
  Paint radial = *Paint::radial_gradient({70, 50}, {80, 55}, 60, stops, 2);
  Mask clip = *Mask::make(W, H);
  Path disc;
  disc.add_circle(80, 55, 40);
  fill_path_into_mask(clip, disc);

  for (std::int32_t band_top : {0, 37}) {
    std::uint32_t rows = band_top ? 29 : H;  // a band of a frame, or the whole
    SCOPED_TRACE(band_top);
    auto draw = [&](bool prepared, int what) {
      Surface whole = backdrop(W, H);
      Surface band = *Surface::wrap(whole.row(band_top), W, rows, band_top);
      Mask band_clip = *Mask::make(W, rows, band_top);
      std::memcpy(band_clip.data(), clip.data() + std::size_t(band_top) * W, std::size_t(W) * rows);
      switch (what) {
        case 0:  // fill through a mask
          prepared ? fill_outline(band, Outline::of_fill(path), radial, &band_clip)
                   : fill_path(band, path, radial, &band_clip);
          break;
        case 1:  // clear and fill
          prepared ? clear_and_fill_outline(band, Outline::of_fill(path), radial) : clear_and_fill(band, path, radial);
          break;
        case 2:  // dashed stroke
          prepared ? fill_outline(band, Outline::of_stroke(path, dashed), Paint::solid({1, 1, 1, 0.6f}))
                   : (void)stroke_path(band, path, dashed, Paint::solid({1, 1, 1, 0.6f}));
          break;
        case 3:  // round stroke
          prepared ? fill_outline(band, Outline::of_stroke(path, round), radial) : (void)stroke_path(band, path, round, radial);
          break;
        case 4: {  // into a mask, shown through a solid fill
          Mask m = *Mask::make(W, rows, band_top);
          std::memcpy(m.data(), band_clip.data(), std::size_t(W) * rows);
          prepared ? fill_outline_into_mask(m, Outline::of_fill(path)) : fill_path_into_mask(m, path);
          Path all;
          all.move_to(0, -1000);
          all.line_to(float(W), -1000);
          all.line_to(float(W), 1000);
          all.line_to(0, 1000);
          all.close();
          fill_path(band, all, Paint::solid({0, 0.5f, 1, 1}), &m);
          break;
        }
      }
      return bytes(whole);
    };
    for (int what = 0; what < 5; ++what) {
      std::vector<std::uint8_t> ours = draw(true, what), theirs = draw(false, what);
      EXPECT_EQ(ours, theirs) << "case " << what;
      EXPECT_NE(ours, bytes(backdrop(W, H))) << "case " << what << " drew something";
    }
  }
}

TEST(RasterOutline, EmptyForAnInvalidPathOrARefusedStroke) {
  Path bad;
  bad.move_to(0, 0);
  bad.line_to(std::numeric_limits<float>::quiet_NaN(), 4);
  EXPECT_TRUE(Outline::of_fill(bad).empty());
  Stroke odd;
  odd.dashes = {3};
  EXPECT_TRUE(Outline::of_stroke(shape(), odd).empty());
  EXPECT_FALSE(Outline::of_fill(shape()).empty());

  // Clearing with an empty outline still clears, as clear_and_fill does with an invalid path.
  Surface s = backdrop(8, 8);
  clear_and_fill_outline(s, Outline::of_fill(bad), Paint::solid({1, 0, 0, 1}));
  EXPECT_EQ(bytes(s), std::vector<std::uint8_t>(8 * 8 * 4, 0));
}
