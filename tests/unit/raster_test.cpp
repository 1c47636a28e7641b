// The rasteriser's own checks, exact where geometry allows it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "raster/pixel.h"
#include "raster/raster.h"

using namespace raster;

namespace {

const Color WHITE{1, 1, 1, 1};
constexpr double PI = 3.14159265358979323846;

Surface surface(std::uint32_t w, std::uint32_t h) { return *Surface::make(w, h); }

const std::uint8_t* px(const Surface& s, int x, int y) { return s.row(std::uint32_t(y)) + x * 4; }

Path rect(float x0, float y0, float x1, float y1, bool clockwise = true) {
  Path p;
  p.move_to(x0, y0);
  if (clockwise) {
    p.line_to(x1, y0);
    p.line_to(x1, y1);
    p.line_to(x0, y1);
  } else {
    p.line_to(x0, y1);
    p.line_to(x1, y1);
    p.line_to(x1, y0);
  }
  p.close();
  return p;
}

double total_alpha(const Surface& s) {
  double sum = 0;
  for (std::uint32_t i = 0; i < s.width() * s.height(); ++i) sum += s.data()[i * 4 + 3] / 255.0;
  return sum;
}

// Every pixel with every channel exactly inside (255) or outside (0) the rectangle [x0, x1) × [y0, y1).
void expect_exact_rect(const Surface& s, int x0, int y0, int x1, int y1) {
  int wrong = 0;
  for (int y = 0; y < int(s.height()); ++y)
    for (int x = 0; x < int(s.width()); ++x) {
      std::uint8_t want = (x >= x0 && x < x1 && y >= y0 && y < y1) ? 255 : 0;
      for (int c = 0; c < 4; ++c) wrong += px(s, x, y)[c] != want;
    }
  EXPECT_EQ(wrong, 0);
}

std::vector<std::uint8_t> colour_above_alpha(const Surface& s) {
  std::vector<std::uint8_t> bad;
  for (std::uint32_t i = 0; i < s.width() * s.height(); ++i) {
    const std::uint8_t* p = s.data() + i * 4;
    if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) bad.push_back(p[3]);
  }
  return bad;
}

}  // namespace

TEST(Raster, AlignedRectanglesAreExactlyFullOrEmpty) {
  struct Case {
    float x0, y0, x1, y1;
    int ex0, ey0, ex1, ey1;  // the pixels that must be covered, after clipping to 64 × 48
  } cases[] = {
      {10, 20, 50, 40, 10, 20, 50, 40},
      {0, 0, 64, 48, 0, 0, 64, 48},
      {-30, -5, 7, 12, 0, 0, 7, 12},      // beyond the left and top edges
      {60, 40, 500, 900, 60, 40, 64, 48},  // beyond the right and bottom edges
      {-100, 3, 200, 4, 0, 3, 64, 4},      // one row across the whole surface
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    for (bool clockwise : {true, false}) {
      Surface s = surface(64, 48);
      fill_path(s, rect(c.x0, c.y0, c.x1, c.y1, clockwise), Paint::solid(WHITE));
      expect_exact_rect(s, c.ex0, c.ey0, c.ex1, c.ey1);
    }
  }
}

// Rows that a rectangle's top and bottom cut through have one level all along, far from any
// edge as well as next to its sides; so does a mask, and a fill that clears the surface first.
TEST(Raster, PartRowsOfARectangleHaveOneLevel) {
  const int x0 = 3, x1 = 180;
  Path wide = rect(float(x0), 10.5f, float(x1), 20.25f);
  for (int drawing = 0; drawing < 3; ++drawing) {
    SCOPED_TRACE(drawing);
    Surface s = surface(200, 30);
    s.fill({0, 0, 0, 0});
    Mask m = *Mask::make(200, 30);
    m.clear(0);
    if (drawing == 0) fill_path(s, wide, Paint::solid(WHITE));
    if (drawing == 1) clear_and_fill(s, wide, Paint::solid(WHITE));
    if (drawing == 2) fill_path_into_mask(m, wide);
    int wrong = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 200; ++x) {
        int want = x < x0 || x >= x1 || y < 10 || y > 20 ? 0 : y == 10 ? 128 : y == 20 ? 64 : 255;
        int got = drawing == 2 ? m.data()[y * 200 + x] : px(s, x, y)[3];
        wrong += got != want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A shape reaching beyond the left side and below the surface: the part of an edge beside the
// surface and below it covers nothing, and the edges after it must still count.
TEST(Raster, ShapesBeyondASideAndBelowAreFilledFromAnyStartingPoint) {
  const Point corners[3] = {{-50, 300}, {100, 10}, {150, 100}};
  for (std::uint32_t width : {200u, 2000u}) {  // the box in one strip of rows, then in several
    SCOPED_TRACE(width);
    double first = -1;
    for (int start = 0; start < 3; ++start) {
      Surface s = surface(width, 120);
      Path p;
      p.move_to(corners[start].x, corners[start].y);
      for (int k = 1; k < 3; ++k) p.line_to(corners[(start + k) % 3].x, corners[(start + k) % 3].y);
      p.close();
      fill_path(s, p, Paint::solid(WHITE));
      double area = total_alpha(s);
      if (start == 0) first = area;
      EXPECT_NEAR(area, first, 0.01) << start;
    }
    EXPECT_GT(first, 6000);  // rows 10..119 of the triangle, clipped on the left
  }
}

TEST(Raster, CircleCoverageMatchesItsArea) {
  struct Case {
    float cx, cy, r;
  } cases[] = {{32.3f, 30.7f, 3.3f}, {50, 50, 10}, {60.25f, 58.5f, 47.5f}, {64.5f, 64.5f, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    Surface s = surface(130, 130);
    Path circle;
    ASSERT_TRUE(circle.add_circle(c.cx, c.cy, c.r));
    fill_path(s, circle, Paint::solid(WHITE));
    double area = PI * c.r * c.r;
    EXPECT_NEAR(total_alpha(s), area, area * 0.005);
  }
}

TEST(Raster, NonZeroRuleFillsOverlapsAndCutsHoles) {
  // Two squares overlapping on [20, 30): turned the same way the overlap is filled; turned opposite
  // ways it is a hole. Even-odd would leave a hole in both.
  for (bool same : {true, false}) {
    Path p = rect(10, 10, 30, 30);
    Path q = rect(20, 10, 40, 30, same);
    Path both = p;
    for (std::size_t i = 0, at = 0; i < q.verbs().size(); ++i) {
      const Point& pt = q.points()[std::min(at, q.points().size() - 1)];
      switch (q.verbs()[i]) {
        case Path::Verb::move: both.move_to(pt.x, pt.y); ++at; break;
        case Path::Verb::line: both.line_to(pt.x, pt.y); ++at; break;
        default: both.close(); break;
      }
    }
    Surface s = surface(50, 40);
    fill_path(s, both, Paint::solid(WHITE));
    EXPECT_EQ(px(s, 25, 20)[3], same ? 255 : 0);
    EXPECT_EQ(px(s, 15, 20)[3], 255);
    EXPECT_EQ(px(s, 35, 20)[3], 255);
  }
}

TEST(Raster, NoColourChannelEverAboveAlpha) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0, 1), coord(-20, 120);
  Surface image = surface(16, 16);
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint8_t a = std::uint8_t(i);
    image.data()[i * 4 + 0] = std::uint8_t(a * unit(random));
    image.data()[i * 4 + 1] = a;
    image.data()[i * 4 + 2] = std::uint8_t(a / 2);
    image.data()[i * 4 + 3] = a;
  }
  Surface s = surface(100, 100);
  Mask mask = *Mask::make(100, 100);
  for (int round = 0; round < 60; ++round) {
    Color c{unit(random), unit(random), unit(random), unit(random)};
    Path p;
    p.move_to(coord(random), coord(random));
    p.quad_to(coord(random), coord(random), coord(random), coord(random));
    p.cubic_to(coord(random), coord(random), coord(random), coord(random), coord(random), coord(random));
    p.close();
    ColorStop stops[3] = {{0, c}, {0.4f, {1, 0.2f, 0.9f, unit(random)}}, {1, {0, 1, 1, unit(random)}}};
    Paint paints[3] = {Paint::solid(c), *Paint::radial_gradient({50, 40}, {55, 50}, 40, stops, 3),
                       *Paint::image(image, unit(random), 3.1f, 2.7f, coord(random), coord(random))};
    const Paint& paint = paints[round % 3];
    if (round % 4 == 0) fill_path_into_mask(mask, p);
    if (round % 5 == 0) {
      Stroke st;
      st.width = 1 + 9 * unit(random);
      st.cap = round % 2 ? Cap::round : Cap::butt;
      st.join = round % 3 ? Join::round : Join::miter;
      st.dashes = {5, 3};
      ASSERT_TRUE(stroke_path(s, p, st, paint, round % 2 ? &mask : nullptr));
    } else {
      fill_path(s, p, paint, round % 2 ? &mask : nullptr);
    }
    draw_surface(s, image, int(coord(random)), int(coord(random)), unit(random));
  }
  EXPECT_TRUE(colour_above_alpha(s).empty());
  EXPECT_GT(total_alpha(s), 1000);  // the scene really painted
}

#ifdef __SSE2__
// The vector ÷255 rounds as the scalar one for every byte and factor: fades and blends of a run
// then match the pixel-at-a-time edges beside them.
TEST(Raster, VectorDivisionBy255RoundsAsTheScalarOne) {
  int mismatches = 0;
  for (int a = 0; a < 256; ++a)
    for (int x = 0; x < 256; x += 8) {
      alignas(16) std::uint16_t lanes[8];
      __m128i bytes = _mm_setr_epi16(short(x), short(x + 1), short(x + 2), short(x + 3), short(x + 4), short(x + 5),
                                     short(x + 6), short(x + 7));
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), detail::mul_div255(bytes, _mm_set1_epi16(short(a))));
      for (int k = 0; k < 8; ++k) mismatches += lanes[k] != detail::div255(std::uint32_t((x + k) * a));
    }
  EXPECT_EQ(mismatches, 0);
}
#endif

TEST(Raster, StrokeGeometry) {
  struct Case {
    const char* name;
    Cap cap;
    std::vector<float> dashes;
    float offset;
    int covered_from, covered_to;  // along row 20, pixels that must be fully covered
    int empty_from, empty_to;      // and pixels that must be empty
  } cases[] = {
      {"butt", Cap::butt, {}, 0, 10, 50, 50, 60},
      {"round cap adds half the width", Cap::round, {}, 0, 8, 52, 53, 60},
      {"dashes", Cap::butt, {10, 10}, 0, 10, 20, 20, 30},
      {"dash offset shifts the pattern back", Cap::butt, {10, 10}, 5, 10, 15, 15, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s = surface(64, 40);
    Path line;
    line.move_to(10, 20);
    line.line_to(50, 20);
    Stroke st;
    st.width = 6;
    st.cap = c.cap;
    st.dashes = c.dashes;
    st.dash_offset = c.offset;
    ASSERT_TRUE(stroke_path(s, line, st, Paint::solid(WHITE)));
    for (int x = c.covered_from; x < c.covered_to; ++x) EXPECT_EQ(px(s, x, 20)[3], 255) << x;
    for (int x = c.empty_from; x < c.empty_to; ++x) EXPECT_EQ(px(s, x, 20)[3], 0) << x;
    // The band covers rows 17 to 22 exactly.
    EXPECT_EQ(px(s, 12, 16)[3], 0);
    EXPECT_EQ(px(s, 12, 17)[3], 255);
    EXPECT_EQ(px(s, 12, 22)[3], 255);
    EXPECT_EQ(px(s, 12, 23)[3], 0);
  }
}

TEST(Raster, StrokedCurvesCoverTheirAreaOnce) {
  // A ring's area is 2π × radius × width, an open arc's its length × width (butt caps): the pixels
  // along the inner side are counted once, and the hole stays empty.
  struct Case {
    float radius, width;
    bool closed;
  } cases[] = {{20, 1.2f, true}, {20, 8, true}, {4, 1, true}, {30, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radius << " " << c.width << " " << c.closed);
    Surface s = surface(80, 80);
    Path p;
    if (c.closed) {
      ASSERT_TRUE(p.add_circle(40.3f, 39.6f, c.radius));
    } else {
      // A quarter circle as one cubic.
      const float k = 0.5522847f * c.radius;
      p.move_to(10 + c.radius, 10);
      p.cubic_to(10 + c.radius, 10 + k, 10 + k, 10 + c.radius, 10, 10 + c.radius);
    }
    Stroke st;
    st.width = c.width;
    ASSERT_TRUE(stroke_path(s, p, st, Paint::solid(WHITE)));
    double turn = c.closed ? 2 * PI : PI / 2;
    double area = turn * c.radius * c.width;
    EXPECT_NEAR(total_alpha(s), area, area * 0.005);
    if (c.closed) {
      EXPECT_EQ(px(s, 40, 39)[3], 0);
    }
  }
}

TEST(Raster, MiterJoinsUntilTheLimitThenBevels) {
  // A right angle keeps its miter (ratio 1.41); a 20° angle (ratio 5.8) is bevelled at limit 4.
  struct Case {
    float tip_x, tip_y;  // where the miter's tip would be, outside the corner
    Point b;             // the second segment's end
    bool mitered;
  } cases[] = {{53, 7, {50, 60}, true}, {0, 0, {10, 10 + 40 * std::tan(20 * float(PI) / 180)}, false}};
  for (const Case& c : cases) {
    Surface s = surface(64, 64);
    Path p;
    p.move_to(10, 10);
    p.line_to(50, 10);
    p.line_to(c.b.x, c.b.y);
    Stroke st;
    st.width = 6;
    ASSERT_TRUE(stroke_path(s, p, st, Paint::solid(WHITE)));
    if (c.mitered) {
      EXPECT_EQ(px(s, 52, 7)[3], 255);  // the square outer corner is filled
    } else {
      // The miter tip would lie far beyond x = 50 on the outer side; the bevel stops near x = 53.
      int beyond = 0;
      for (int x = 55; x < 64; ++x)
        for (int y = 0; y < 20; ++y) beyond += px(s, x, y)[3];
      EXPECT_EQ(beyond, 0);
      EXPECT_EQ(px(s, 48, 9)[3], 255);
    }
  }
}

TEST(Raster, RefusedStrokesDrawNothing) {
  struct Case {
    const char* name;
    float width;
    std::vector<float> dashes;
  } cases[] = {{"zero width", 0, {}},
               {"negative width", -2, {}},
               {"odd dash count", 2, {4, 2, 1}},
               {"negative interval", 2, {4, -1}},
               {"zero total", 2, {0, 0}},
               {"undefined interval", 2, {NAN, 3}}};
  Path p;
  p.move_to(5, 5);
  p.line_to(30, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s = surface(40, 40);
    Stroke st;
    st.width = c.width;
    st.dashes = c.dashes;
    EXPECT_FALSE(stroke_path(s, p, st, Paint::solid(WHITE)));
    EXPECT_EQ(total_alpha(s), 0);
  }
  Stroke fine;
  fine.width = 2;
  fine.dashes = {3, 0};  // a zero gap is allowed
  Surface s = surface(40, 40);
  EXPECT_TRUE(stroke_path(s, p, fine, Paint::solid(WHITE)));
  EXPECT_GT(total_alpha(s), 50);
}

TEST(Raster, InvalidPathsAndCirclesAreRefused) {
  Path circle;
  EXPECT_FALSE(circle.add_circle(10, 10, 0));
  EXPECT_FALSE(circle.add_circle(10, 10, -1));
  EXPECT_FALSE(circle.add_circle(NAN, 10, 3));
  EXPECT_TRUE(circle.empty());
  Path bad;
  bad.move_to(0, 0);
  bad.line_to(INFINITY, 5);
  EXPECT_FALSE(bad.valid());
  Surface s = surface(20, 20);
  fill_path(s, bad, Paint::solid(WHITE));
  EXPECT_EQ(total_alpha(s), 0);
  EXPECT_FALSE(Surface::make(0, 10));
  EXPECT_FALSE(Mask::make(10, 0));
  ColorStop stops[3] = {{0, WHITE}, {1, WHITE}, {1, WHITE}};
  EXPECT_FALSE(Paint::radial_gradient({0, 0}, {0, 0}, 5, stops, 1));
  EXPECT_FALSE(Paint::radial_gradient({0, 0}, {0, 0}, 0, stops, 2));
  EXPECT_TRUE(Paint::radial_gradient({0, 0}, {0, 0}, 5, stops, 3));
}

TEST(Raster, MaskClipsFills) {
  Surface s = surface(40, 20);
  Mask mask = *Mask::make(40, 20);
  fill_path_into_mask(mask, rect(0, 0, 20, 20));
  EXPECT_EQ(mask.data()[5], 255);
  EXPECT_EQ(mask.data()[25], 0);
  fill_path(s, rect(0, 0, 40, 20), Paint::solid(WHITE), &mask);
  expect_exact_rect(s, 0, 0, 20, 20);
  // A half-filled mask halves the coverage.
  mask.clear(128);
  Surface half = surface(40, 20);
  fill_path(half, rect(0, 0, 40, 20), Paint::solid(WHITE), &mask);
  EXPECT_EQ(px(half, 30, 10)[3], 128);
  // A mask of another size draws nothing.
  Mask other = *Mask::make(10, 10);
  other.clear(255);
  Surface none = surface(40, 20);
  fill_path(none, rect(0, 0, 40, 20), Paint::solid(WHITE), &other);
  EXPECT_EQ(total_alpha(none), 0);
}

TEST(Raster, ImagePatternPlacement) {
  Surface image = surface(4, 3);
  for (std::uint32_t i = 0; i < 12; ++i) {
    image.data()[i * 4 + 0] = std::uint8_t(20 * i);
    image.data()[i * 4 + 3] = 255;
  }
  // Unscaled at whole pixels: the image itself, its edge pixels repeated outside (pad).
  Surface s = surface(12, 10);
  fill_path(s, rect(0, 0, 12, 10), *Paint::image(image, 1, 1, 1, 3, 2));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(s, x + 3, y + 2)[0], 20 * (y * 4 + x));
  EXPECT_EQ(px(s, 0, 0)[0], 0);
  EXPECT_EQ(px(s, 11, 9)[0], 220);
  EXPECT_EQ(px(s, 11, 2)[0], 60);
  // Scaled by 2 with bilinear filtering at opacity 0.5: the centre of pixel (2, 0) samples the image
  // at u = 0.75 between its pixels 0 (red 0) and 1 (red 20), so 15 × 0.5.
  Surface scaled = surface(8, 6);
  fill_path(scaled, rect(0, 0, 8, 6), *Paint::image(image, 0.5f, 2, 2, 0, 0));
  EXPECT_NEAR(px(scaled, 2, 0)[0], 7.5, 1);
  EXPECT_NEAR(px(scaled, 5, 0)[0], 0.5 * (20 * 2 + 20 * 0.25), 1);  // u = 2.25
  EXPECT_EQ(px(scaled, 0, 0)[3], 128);
}

TEST(Raster, RadialGradientStopsAndPad) {
  ColorStop stops[2] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  Surface s = surface(100, 20);
  fill_path(s, rect(0, 0, 100, 20), *Paint::radial_gradient({10.5f, 10.5f}, {10.5f, 10.5f}, 50, stops, 2));
  // Bytes B, G, R, A.
  EXPECT_GE(px(s, 10, 10)[2], 250);  // the centre: the first stop
  EXPECT_EQ(px(s, 10, 10)[0], 0);
  EXPECT_EQ(px(s, 70, 10)[2], 0);    // beyond the end circle: the last stop
  EXPECT_EQ(px(s, 70, 10)[0], 255);
  EXPECT_NEAR(px(s, 35, 10)[2], 127, 3);  // halfway
}

TEST(Raster, SurfacesDrawOntoSurfacesAndWrapCallersRows) {
  std::vector<std::uint8_t> rows(6 * 4 * 4, 0);
  Surface wrapped = *Surface::wrap(rows.data(), 6, 4);
  Surface source = surface(3, 3);
  source.fill({0, 1, 0, 1});
  draw_surface(wrapped, source, -1, 2, 1);  // clipped on the left and at the bottom
  EXPECT_EQ(rows[(2 * 6 + 0) * 4 + 1], 255);
  EXPECT_EQ(rows[(2 * 6 + 1) * 4 + 1], 255);
  EXPECT_EQ(rows[(2 * 6 + 2) * 4 + 1], 0);
  EXPECT_EQ(rows[(1 * 6 + 0) * 4 + 1], 0);
  draw_surface(wrapped, source, 3, 0, 0.5f);
  EXPECT_EQ(rows[(0 * 6 + 3) * 4 + 3], 128);
  EXPECT_EQ(rows[(0 * 6 + 3) * 4 + 1], 128);
  wrapped.fill({1, 0, 0, 0.5f});
  EXPECT_EQ(rows[2], 128);  // red, the third byte
  EXPECT_EQ(rows[3], 128);
}

TEST(Raster, BandsWithTheirTopDrawExactlyTheFramesRows) {
  const std::uint32_t W = 60, H = 45;
  Surface image = surface(7, 5);
  image.fill({0.3f, 0.6f, 0.9f, 0.8f});
  ColorStop stops[3] = {{0, {1, 1, 1, 1}}, {0.5f, {0.9f, 0.2f, 0.1f, 0.7f}}, {1, {0.1f, 0.1f, 0.4f, 1}}};
  auto draw = [&](Surface& target, Mask& mask) {
    Path blob;
    blob.move_to(3.3f, 20.1f);
    blob.cubic_to(10, -8, 61, 2, 50.7f, 30.2f);
    blob.quad_to(40, 52, 3.3f, 20.1f);
    blob.close();
    fill_path_into_mask(mask, blob);
    fill_path(target, blob, *Paint::radial_gradient({22, 15}, {30, 22}, 25, stops, 3));
    Path circle;
    circle.add_circle(20.5f, 24.2f, 13.7f);
    fill_path(target, circle, *Paint::image(image, 0.7f, 3.3f, 4.1f, 9.5f, 11.2f), &mask);
    Stroke st;
    st.width = 2.5f;
    st.dashes = {6, 2.5f};
    stroke_path(target, blob, st, Paint::solid({1, 1, 1, 0.6f}));
    draw_surface(target, image, 40, 17, 0.5f);
  };
  Surface whole = surface(W, H);
  Mask whole_mask = *Mask::make(W, H);
  draw(whole, whole_mask);
  std::vector<std::uint8_t> rows(W * H * 4, 0);
  for (std::uint32_t first = 0; first < H; first += 7) {
    std::uint32_t n = std::min<std::uint32_t>(7, H - first);
    Surface band = *Surface::wrap(rows.data() + first * W * 4, W, n, std::int32_t(first));
    Mask band_mask = *Mask::make(W, n, std::int32_t(first));
    draw(band, band_mask);
  }
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), whole.data()));
  EXPECT_GT(total_alpha(whole), 500);
}
