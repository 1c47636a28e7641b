// Our rasteriser against cairo, scene by scene: the mean absolute difference of every channel
// stays within half a level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cairo_scene.h"

using namespace scene;
using raster::Cap;
using raster::Join;

namespace {

// Colour channels are given as bytes from 0 to 255, alpha as a fraction from 0 to 1.
raster::Color rgb(int r, int g, int b, float a = 1) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

PaintDesc solid(raster::Color c) {
  PaintDesc p;
  p.color = c;
  return p;
}

// `start` is where the first stop sits; `centre` and `radius` give the circle where the last one
// is reached. When start and centre differ, the gradient is lopsided.
PaintDesc radial(raster::Point start, raster::Point centre, float radius, std::vector<raster::ColorStop> stops) {
  PaintDesc p;
  p.kind = PaintDesc::radial;
  p.start = start;
  p.centre = centre;
  p.radius = radius;
  p.stops = std::move(stops);
  return p;
}

// sx and sy are frame pixels per image pixel; tx and ty are where the image's top left corner
// lands.
PaintDesc pattern(float opacity, float sx, float sy, float tx, float ty) {
  PaintDesc p;
  p.kind = PaintDesc::pattern;
  p.opacity = opacity;
  p.sx = sx;
  p.sy = sy;
  p.tx = tx;
  p.ty = ty;
  return p;
}

// With no dashes the line is solid and the offset has no effect.
raster::Stroke stroke(float width, Cap cap, Join join, std::vector<float> dashes = {}, float offset = 0) {
  raster::Stroke s;
  s.width = width;
  s.cap = cap;
  s.join = join;
  s.dashes = std::move(dashes);
  s.dash_offset = offset;
  return s;
}

Shape rect(float x, float y, float w, float h) {
  return [=](Sink& s) {
    s.move(x, y);
    s.line(x + w, y);
    s.line(x + w, y + h);
    s.line(x, y + h);
    s.close();
  };
}

Shape star(float cx, float cy, float r) {
  return [=](Sink& s) {
    for (int i = 0; i < 5; ++i) {
      // Each step turns 144 degrees from the top point, so the line visits every second tip and
      // crosses itself. The middle is wound twice: the nonzero rule fills it, while an even-odd
      // rule would leave a hole.
      float a = float(i) * 4.0f * float(M_PI) / 5.0f - float(M_PI) / 2.0f;
      if (i == 0)
        s.move(cx + r * std::cos(a), cy + r * std::sin(a));
      else
        s.line(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    s.close();
  };
}

Shape circle(float cx, float cy, float r) {
  return [=](Sink& s) { s.circle(cx, cy, r); };
}

// Mixes quads and cubics in one outline. The last curve ends at the starting point (30, 60), so
// closing adds no edge of its own.
Shape blob() {
  return [](Sink& s) {
    s.move(30, 60);
    s.quad(40, 10, 80, 20);
    s.cubic(120, 5, 150, 60, 120, 90);
    s.quad(80, 125, 50, 100);
    s.cubic(30, 90, 10, 80, 30, 60);
    s.close();
  };
}

// Left open, so a stroke shows both its end caps and its joins.
Shape zigzag() {
  return [](Sink& s) {
    s.move(15, 100);
    s.line(45, 25);
    s.line(75, 95);
    s.line(105, 30);
    s.line(145, 85);
  };
}

// Two subpaths share the point (80, 95), which is a cap for the shaft and a join for the head.
Shape arrow() {
  return [](Sink& s) {
    s.move(80, 20);
    s.line(80, 95);
    s.move(50, 65);
    s.line(80, 95);
    s.line(110, 65);
  };
}

Shape sharp() {
  return [](Sink& s) {
    s.move(20, 100);
    s.line(140, 60);
    s.line(20, 80);
    s.move(20, 20);
    s.line(140, 30);
    s.line(60, 50);
  };
}

Shape rounded_card(float x, float y, float w, float h, float r) {
  return [=](Sink& s) {
    // The distance from a corner to its control points. The handles are then 0.5523 of r long, the
    // usual cubic approximation of a quarter circle; for r = 8, k is about 3.58.
    float k = 0.4477f * r;
    s.move(x + r, y);
    s.line(x + w - r, y);
    s.cubic(x + w - k, y, x + w, y + k, x + w, y + r);
    s.line(x + w, y + h - r);
    s.cubic(x + w, y + h - k, x + w - k, y + h, x + w - r, y + h);
    s.line(x + r, y + h);
    s.cubic(x + k, y + h, x, y + h - k, x, y + h - r);
    s.line(x, y + r);
    s.cubic(x, y + k, x + k, y, x + r, y);
    s.close();
  };
}

Op fill(Shape shape, PaintDesc paint) { return {Op::fill, std::move(shape), std::move(paint)}; }
Op draw(Shape shape, raster::Stroke st, PaintDesc paint) {
  // The stroke is set afterwards, because `line` comes after the paint in Op and the other kinds
  // leave it at its default.
  Op op{Op::stroke, std::move(shape), std::move(paint)};
  op.line = std::move(st);
  return op;
}

std::vector<Scene> scenes() {
  const raster::Color ember = rgb(239, 74, 36), leaf = rgb(34, 197, 94), dark = rgb(28, 20, 18);
  std::vector<Scene> list;
  list.push_back({"unaligned_rectangle", 160, 120, {fill(rect(10.3f, 12.7f, 101.4f, 70.2f), solid(ember))}});
  // The star is translucent over an opaque ground, so painting its doubly wound middle twice would
  // show as a darker or lighter patch.
  list.push_back({"star_nonzero_over_background", 160, 120,
                  {fill(rect(0, 0, 160, 120), solid(dark)), fill(star(80, 62, 55), solid(rgb(255, 216, 196, 0.6f)))}});
  list.push_back({"quadratic_and_cubic_curves", 160, 120, {fill(blob(), solid(rgb(21, 101, 52, 0.85f)))}});
  list.push_back({"overlapping_circles", 160, 120,
                  {fill(circle(60, 60, 40), solid(rgb(239, 68, 68, 0.7f))), fill(circle(95, 55, 35), solid(leaf)),
                   fill(circle(80, 85, 28.5f), solid(rgb(255, 255, 255, 0.4f)))}});
  list.push_back({"stroke_miter_butt", 160, 120, {draw(zigzag(), stroke(7, Cap::butt, Join::miter), solid(ember))}});
  list.push_back(
      {"stroke_round_caps_joins", 160, 120, {draw(arrow(), stroke(9, Cap::round, Join::round), solid(leaf))}});
  list.push_back({"stroke_miter_limit_bevels", 160, 120,
                  {draw(sharp(), stroke(6, Cap::butt, Join::miter), solid(rgb(252, 140, 110, 0.9f)))}});
  // The circle is about 282.7 long and the dashes repeat every 17.7, which does not divide evenly,
  // so the seam where the circle closes is tested too. The offset of 6.3 leaves 6.7 of the first
  // dash.
  list.push_back({"dashed_circle_with_offset", 160, 120,
                  {fill(rect(0, 0, 160, 120), solid(dark)),
                   draw(circle(80, 60, 45), stroke(8, Cap::butt, Join::miter, {13.0f, 4.7f}, 6.3f),
                        solid(rgb(0, 0, 0, 0.6f))),
                   draw(circle(80, 60, 45), stroke(5, Cap::butt, Join::miter, {13.0f, 4.7f}, 6.3f), solid(rgb(255, 255, 255)))}});
  // The pattern repeats every 42; starting 3 into it leaves 17 of the first dash.
  list.push_back({"dashed_polyline_round_caps", 160, 120,
                  {draw(zigzag(), stroke(5, Cap::round, Join::round, {20, 9, 4, 9}, 3), solid(rgb(16, 185, 129)))}});
  list.push_back({"thin_curve_stroke", 160, 120,
                  {fill(blob(), solid(ember)), draw(blob(), stroke(1.2f, Cap::butt, Join::miter), solid(rgb(255, 255, 255, 0.22f)))}});
  // The gradient starts about 22 away from the centre, well inside the radius of 60.
  list.push_back({"radial_three_stops_focal", 160, 120,
                  {fill(blob(), radial({66, 45}, {80, 62}, 60,
                                       {{0, rgb(255, 216, 196)}, {0.5f, rgb(239, 74, 36)}, {1, rgb(175, 22, 30)}}))}});
  // The rectangle reaches far beyond the radius of 30; out there the last stop applies, which is
  // transparent.
  list.push_back({"radial_pad_beyond_circle", 160, 120,
                  {fill(rect(0, 0, 160, 120), radial({80, 60}, {80, 60}, 30,
                                                     {{0, rgb(217, 242, 75, 0.55f)}, {1, rgb(217, 242, 75, 0)}}))}});
  // The divisors 48 and 36 are the size of the test's image, so it exactly fills the card.
  // Changing the image size means changing them too.
  list.push_back({"pattern_scaled_with_opacity", 160, 120,
                  {fill(rect(0, 0, 160, 120), solid(dark)),
                   fill(rounded_card(12, 10, 130, 95, 8), pattern(0.8f, 130.0f / 48, 95.0f / 36, 12, 10))}});
  // At scale 1 and whole offsets, each sample falls on a pixel centre and bilinear filtering has
  // nothing to blend.
  list.push_back({"pattern_whole_pixels", 160, 120, {fill(rounded_card(20, 15, 48, 36, 6), pattern(1, 1, 1, 20, 15))}});
  // At scale 1.5 the image covers 72 by 54 pixels from (40, 30); the rest of the rectangle repeats
  // its edge pixels.
  list.push_back({"pattern_pad_outside", 160, 120, {fill(rect(5, 5, 150, 110), pattern(1, 1.5f, 1.5f, 40, 30))}});
  {
    Scene s{"fill_through_mask", 160, 120, {}};
    // The mask must be filled first; both fills that follow are then limited to the blob.
    s.ops.push_back({Op::fill_mask, blob(), {}});
    s.ops.push_back(fill(rect(0, 0, 160, 120), solid(ember)));
    s.ops.back().kind = Op::fill_through_mask;
    s.ops.push_back(fill(circle(60, 40, 45), radial({60, 40}, {60, 40}, 45,
                                                     {{0, rgb(255, 255, 255, 0.55f)}, {1, rgb(255, 255, 255, 0)}})));
    s.ops.back().kind = Op::fill_through_mask;
    list.push_back(std::move(s));
  }
  {
    Scene s{"surface_drawn_with_opacity", 160, 120, {fill(rect(0, 0, 160, 120), solid(dark))}};
    Op blit{Op::blit, nullptr, {}};
    blit.x = 37;
    // The first copy hangs over the top edge. The second, at (130, 90), would run to (178, 126)
    // and is cut at the right and the bottom.
    blit.y = -6;
    blit.opacity = 0.6f;
    // push_back copies the op, so changing `blit` afterwards does not touch the one already in the
    // scene.
    s.ops.push_back(blit);
    blit.x = 130;
    blit.y = 90;
    blit.opacity = 1;
    s.ops.push_back(blit);
    list.push_back(std::move(s));
  }
  return list;
}

std::filesystem::path artifacts() {
  std::filesystem::path dir = std::filesystem::path(LIRELLE_ARTIFACTS) / "raster";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

TEST(RasterAgainstCairo, MeanDifferenceWithinHalfALevel) {
  // Must stay 48 by 36, since the pattern scenes work out their scales and sizes from it.
  raster::Surface image = test_image(48, 36);
  for (const Scene& s : scenes()) {
    SCOPED_TRACE(s.name);
    std::vector<std::uint8_t> ours = draw_ours(s, image), theirs = draw_cairo(s, image);
    // Stops the test here on a mismatch, because the loop below indexes both buffers with one
    // counter.
    ASSERT_EQ(ours.size(), theirs.size());
    double sum[4] = {0, 0, 0, 0};
    // `worst` is only reported: single edge pixels may differ by more as long as the mean holds.
    // `painted` counts pixels that cairo, not our rasteriser, left non-transparent.
    int worst = 0, painted = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      int d = std::abs(int(ours[i]) - int(theirs[i]));
      sum[i % 4] += d;
      worst = std::max(worst, d);
      if (i % 4 == 3 && theirs[i] != 0) ++painted;
    }
    double pixels = double(ours.size() / 4);
    // For 160 by 120 pixels the summed difference per channel may reach 9600. A failure does not
    // end the loop, so the remaining scenes still run.
    for (int c = 0; c < 4; ++c) EXPECT_LE(sum[c] / pixels, 0.5) << "channel " << c << ", worst " << worst;
    std::printf("%-32s mean %.3f %.3f %.3f %.3f worst %d\n", s.name.c_str(), sum[0] / pixels, sum[1] / pixels,
                sum[2] / pixels, sum[3] / pixels, worst);
    // A scene that draws nothing would pass trivially.
    EXPECT_GT(painted, int(pixels / 20));
    // Both pictures are written whether or not the checks held, so a failing scene can be compared
    // by eye.
    write_png((artifacts() / (s.name + "_ours.png")).string(), ours.data(), s.width, s.height);
    write_png((artifacts() / (s.name + "_cairo.png")).string(), theirs.data(), s.width, s.height);
  }
}
