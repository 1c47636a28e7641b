#include <gtest/gtest.h>

#include <cmath>

#include "bubble/drawing.h"
#include "bubble/physics.h"
#include "core/themes.h"

namespace {

constexpr float TWO_PI = 6.2831855f;

raster::Surface frame_of(const Bubble& b, const CardOverlay* overlay = nullptr, float progress = 0) {
  raster::Surface s = *raster::Surface::make(b.side, b.side);
  draw_bubble(b, s, 0, 0, overlay, progress);
  return s;
}

const std::uint8_t* at(const raster::Surface& s, float x, float y) {
  return s.row(std::uint32_t(y)) + std::uint32_t(x) * 4;
}

// Runs of bright pixels met going once round the circle.
int bright_runs(const raster::Surface& s, float cx, float cy, float r) {
  int runs = 0;
  bool last = false, first = false;
  for (int k = 0; k < 1440; ++k) {
    float a = float(k) / 1440 * TWO_PI;
    bool bright = at(s, cx + r * std::cos(a), cy + r * std::sin(a))[0] > 100;
    if (k == 0) first = bright;
    if (bright && !last) ++runs;
    last = bright;
  }
  if (first && last && runs > 1) --runs;  // a run across the starting angle
  return runs;
}

bool channels_within_alpha(const raster::Surface& s) {
  for (std::uint32_t i = 0; i < s.width() * s.height(); ++i) {
    const std::uint8_t* p = s.data() + i * 4;
    if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) return false;
  }
  return true;
}

}  // namespace

TEST(Drawing, OutlineHelpers) {
  std::array<float, RING_POINTS> radii;
  radii.fill(10);
  std::vector<Vec2> points = outline_points(radii, {50, 40}, 1.5f);
  ASSERT_EQ(points.size(), 96u);
  EXPECT_NEAR(points[0].x, 65, 1e-4);
  EXPECT_NEAR(points[24].y, 55, 1e-4);  // a quarter turn, clockwise on the screen: below the centre
  raster::Path path = outline_path(points);
  ASSERT_EQ(path.verbs().size(), 98u);  // move, 96 quadratics, close
  EXPECT_EQ(path.verbs().back(), raster::Path::Verb::close);
  EXPECT_NEAR(path.points()[0].x, (points[95].x + points[0].x) / 2, 1e-5);
  EXPECT_NEAR(path.points()[1].x, points[0].x, 1e-5);  // the first control point is point 0
  std::vector<float> lengths = segment_lengths({{0, 0}, {3, 4}, {3, 4}, {3, 10}});
  EXPECT_EQ(lengths, (std::vector<float>{5, 0, 6}));
}

TEST(Drawing, AtRestOnlyGlowAndBody) {
  Bubble b = new_bubble_with_style(3, 100, BRAISE_STYLE);  // unit 3: the glow is several pixels wide
  b.pop = 10;                                              // no pop swell
  raster::Surface s = frame_of(b);
  EXPECT_TRUE(channels_within_alpha(s));
  float r0 = breathing_radius(b);
  std::array<float, RING_POINTS> radii = outline_radii(b, r0);
  float c = float(b.side) / 2;
  // Between the body's edge and the first glow ring the pixel lies inside all eight rings.
  float x = c + radii[0] * 1.03f;
  const std::uint8_t* p = at(s, x, c);
  double g = 0.3 * 0.18, keep = 1;
  for (int m = 1; m <= 8; ++m) keep *= 1 - std::floor((1 - m / 9.0) * g * 255) / 255;
  EXPECT_NEAR(p[3], (1 - keep) * 255, 2);
  EXPECT_NEAR(p[2], p[3] * 0xef / 255.0, 5);  // the halo's red (each layer premultiplied down)
  EXPECT_EQ(at(s, 2, 2)[3], 0);              // corners stay clear: no press ring
  EXPECT_EQ(at(s, c, c)[3], 255);            // the body is opaque
  // No white press ring near the canvas edge.
  EXPECT_EQ(bright_runs(s, c, c, c - 3 * b.unit - 2.5f * b.unit), 0);
}

TEST(Drawing, PressRingDashesAndDropReactions) {
  struct Case {
    const char* name;
    bool pressed, drop;
    int runs;  // of the white ring
    bool arrow;
  } cases[] = {{"pressed", true, false, 16, false}, {"file held over", false, true, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bubble b = new_bubble_with_style(2, 100, FORET_STYLE);
    b.pressed = c.pressed;
    b.drop_hover = c.drop;
    for (int i = 0; i < 200; ++i) step_bubble(b, 0.01f, {500, 500}, {0, 0});
    raster::Surface s = frame_of(b);
    EXPECT_TRUE(channels_within_alpha(s));
    float side = float(b.side), unit = b.unit;
    float a = b.drop_level;
    float w = (1.5f * a + 2.5f) * unit, rr = side / 2 - 3 * unit;
    float rho = std::min(1.0f, 1.0f + 0.03f * a * std::sin(9 * b.t)) * (rr - w / 2);
    EXPECT_EQ(bright_runs(s, side / 2, side / 2, rho), c.runs);
    Vec2 lim = offset_limited(b);
    float r0 = breathing_radius(b);
    float arrow_y = side / 2 + lim.y + 0.07f * r0 * std::sin(6 * b.t);
    const std::uint8_t* shaft = at(s, side / 2 + lim.x, arrow_y);
    if (c.arrow) {
      EXPECT_GT(shaft[1], 240);  // white over the green body
    } else {
      EXPECT_LT(shaft[2], 240);
    }
  }
}

TEST(Drawing, LateMorphShowsOnlyTheCard) {
  Bubble b = new_bubble_with_style(1, 100, BRAISE_STYLE);
  PANEL_RGB = 0x00123456;
  CardOverlay card{nullptr, 200, 150, 400, 300, 8};
  raster::Surface s = *raster::Surface::make(700, 500);
  for (float progress : {0.75f, 1.0f, 1.7f}) {
    draw_bubble(b, s, 20, 380, &card, progress);
    const std::uint8_t* centre = at(s, 400, 300);
    EXPECT_EQ(centre[2], 0x12);  // bytes B, G, R, A
    EXPECT_EQ(centre[1], 0x34);
    EXPECT_EQ(centre[0], 0x56);
    EXPECT_EQ(centre[3], 255);
    EXPECT_EQ(at(s, 92, 452)[3], 0);   // the blob's place: neither glow nor body
    EXPECT_EQ(at(s, 650, 100)[3], 0);  // outside the card
  }
  PANEL_RGB = theme_panel_rgb(THEMES[0]);
}

TEST(Drawing, QuantisedAlpha) {
  raster::Color c = rgba({255, 128, 0}, 0.5f);
  EXPECT_FLOAT_EQ(c.a, 127.0f / 255);  // 127.5 truncated
  EXPECT_FLOAT_EQ(rgba({0, 0, 0}, 1.7f).a, 1);
  EXPECT_FLOAT_EQ(rgba({0, 0, 0}, -1).a, 0);
  EXPECT_FLOAT_EQ(c.g, 128.0f / 255);
}
