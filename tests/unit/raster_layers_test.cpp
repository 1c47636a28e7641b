// Layers filled in one pass give the pixels of the same fills one after the other; a stack of
// nested fills gives them where its polygons cover whole pixels, and comes within two levels of
// them along the edges. A ring filled from two circles is the stroke of the middle one, and a ring
// layer, covered from its radii, the fill of its two circles. A scaled outline keeping fewer points
// keeps its area. A paint said to be invisible changes no pixel, so its layer may be left out. A star
// stack is the stack of its scaled copies but along their edges, and a star band about a circle its ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "raster/raster.h"

using namespace raster;

namespace {

int worst_difference(const Surface& a, const Surface& b) {
  int worst = 0;
  for (std::size_t i = 0; i < std::size_t(a.width()) * a.height() * 4; ++i)
    worst = std::max(worst, std::abs(int(a.data()[i]) - int(b.data()[i])));
  return worst;
}

// The pixels' coverage summed: the area drawn, in pixels.
double covered_area(const Surface& s) {
  double area = 0;
  for (std::size_t i = 3; i < std::size_t(s.width()) * s.height() * 4; i += 4) area += s.data()[i] / 255.0;
  return area;
}

Outline circle(float cx, float cy, float r) {
  Path p;
  p.add_circle(cx, cy, r);
  return Outline::of_fill(p);
}

Outline rect(float x, float y, float w, float h) {
  Path p;
  p.move_to(x, y);
  p.line_to(x + w, y);
  p.line_to(x + w, y + h);
  p.line_to(x, y + h);
  p.close();
  return Outline::of_fill(p);
}

Paint radial(Point centre, float radius, Color inner, Color outer, Point focus) {
  ColorStop stops[2] = {{0, inner}, {1, outer}};
  return *Paint::radial_gradient(focus, centre, radius, stops, 2);
}

// What fill_layers stands for: the target cleared (when asked), then each layer filled in turn, a
// clipped one through a mask holding its clip's coverage.
void one_by_one(Surface& target, const std::vector<FillLayer>& layers, bool clear) {
  if (clear) target.fill({0, 0, 0, 0});
  for (const FillLayer& layer : layers) {
    if (layer.clip < 0) {
      fill_outline(target, *layer.outline, layer.paint);
      continue;
    }
    Mask mask = *Mask::make(target.width(), target.height(), target.top());
    fill_outline_into_mask(mask, *layers[std::size_t(layer.clip)].outline);
    fill_outline(target, *layer.outline, layer.paint, &mask);
  }
}

// A surface holding something already: the layers go over it.
Surface backdrop(std::uint32_t w, std::uint32_t h) {
  Surface s = *Surface::make(w, h);
  Outline stripe = rect(0, 20.5f, float(w), 30);
  fill_outline(s, stripe, Paint::solid({0.1f, 0.6f, 0.3f, 0.7f}));
  return s;
}

}  // namespace

TEST(RasterLayers, OnePassGivesTheFillsOneAfterTheOther) {
  const std::uint32_t W = 160, H = 120;
  Outline body = circle(80.3f, 60.2f, 40.7f);
  Outline under = rect(10.5f, 10.25f, 140, 100);
  Outline ring_hole = circle(80.3f, 60.2f, 20);
  Outline light = circle(62.1f, 48.7f, 30.2f);
  Outline edge = circle(150.6f, 105.1f, 22.3f);  // past the right and bottom sides
  Surface picture = backdrop(40, 30);
  const Paint opaque_body = radial({80.3f, 60.2f}, 46, {0.9f, 0.5f, 0.2f, 1}, {0.3f, 0.1f, 0.05f, 1}, {66, 44});
  const Paint faint = Paint::solid({0.4f, 0.7f, 0.9f, 0.35f});
  const Paint light_paint = radial({62.1f, 48.7f}, 30.2f, {1, 1, 0.8f, 0.6f}, {1, 1, 0.8f, 0}, {62.1f, 48.7f});
  const Paint scaled_picture = *Paint::image(picture, 0.8f, 3.1f, 2.7f, 12.5f, 8.25f);
  struct Case {
    const char* name;
    std::vector<FillLayer> layers;
  } cases[] = {
      {"translucent under an opaque gradient, which hides it", {{&under, faint}, {&body, opaque_body}}},
      {"a light through the body's coverage", {{&under, faint}, {&body, opaque_body}, {&light, light_paint, 1}}},
      {"a clip whose paint draws nothing", {{&body, Paint::solid({0, 0, 0, 0})}, {&light, light_paint, 0}}},
      {"a scaled picture, then shapes over it and past the target's edge",
       {{&under, scaled_picture}, {&ring_hole, faint}, {&edge, opaque_body}}},
  };
  for (const Case& c : cases) {
    for (bool clear : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (clear ? ", cleared" : ", over a backdrop"));
      Surface expected = backdrop(W, H), drawn = backdrop(W, H);
      one_by_one(expected, c.layers, clear);
      fill_layers(drawn, c.layers.data(), int(c.layers.size()), clear);
      EXPECT_EQ(worst_difference(expected, drawn), 0);
      // A band of the frame: exactly the frame's rows.
      for (std::uint32_t top : {0u, 37u, 83u}) {
        std::uint32_t rows = std::min(H - top, 29u);
        Surface whole = backdrop(W, H);
        std::optional<Surface> band = Surface::wrap(whole.row(top), W, rows, std::int32_t(top));
        ASSERT_TRUE(band);
        fill_layers(*band, c.layers.data(), int(c.layers.size()), clear);
        for (std::uint32_t y = top; y < top + rows; ++y)
          ASSERT_TRUE(std::equal(whole.row(y), whole.row(y) + W * 4, drawn.row(y))) << "row " << y;
      }
    }
  }
}

TEST(RasterLayers, AnInvisiblePaintChangesNoPixel) {
  Surface picture = backdrop(40, 30);
  const Color barely{1, 1, 1, 0.4f / 255}, one_level{1, 1, 1, 0.6f / 255};
  struct Case {
    const char* name;
    Paint paint;
    bool invisible;
  } const cases[] = {
      {"solid, alpha 0", Paint::solid({1, 0.5f, 0.2f, 0}), true},
      {"solid, under half a level", Paint::solid(barely), true},
      {"solid, over half a level", Paint::solid(one_level), false},
      {"gradient whose stops all round to 0", radial({60, 40}, 50, barely, {0, 0, 0, 0}, {60, 40}), true},
      {"gradient with one stop of a level", radial({60, 40}, 50, barely, one_level, {60, 40}), false},
      {"picture faded to nothing", *Paint::image(picture, 0.4f / 255, 2.5f, 2.5f, 3.5f, 1.25f), true},
      {"picture barely shown", *Paint::image(picture, 0.6f / 255, 2.5f, 2.5f, 3.5f, 1.25f), false},
  };
  Outline cover = rect(-4.5f, -3.25f, 140, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.paint.invisible(), c.invisible);
    if (!c.invisible) continue;
    Surface before = backdrop(120, 80), after = backdrop(120, 80);
    FillLayer layer{&cover, c.paint};
    fill_layers(after, &layer, 1, false);
    EXPECT_EQ(worst_difference(before, after), 0);
  }
}

TEST(RasterLayers, AStackIsItsFillsInnermostFirst) {
  const Color colors[3] = {{0.9f, 0.4f, 0.1f, 0.5f}, {0.9f, 0.4f, 0.1f, 0.3f}, {0.2f, 0.4f, 0.9f, 0.2f}};
  struct Case {
    const char* name;
    float boxes[3][4];  // x, y, w, h of each polygon, innermost first
    int worst;          // of the one-pass pixels against the fills one by one
  } cases[] = {
      {"on whole pixels", {{40, 30, 20, 20}, {30, 20, 40, 40}, {10, 10, 80, 60}}, 0},
      {"across pixels", {{40.3f, 30.6f, 20.2f, 19.5f}, {30.7f, 20.1f, 39.4f, 40.3f}, {10.5f, 9.8f, 79.6f, 60.9f}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path nested;
    std::vector<Outline> each;
    for (const auto& b : c.boxes) {
      Path p;
      p.move_to(b[0], b[1]);
      p.line_to(b[0] + b[2], b[1]);
      p.line_to(b[0] + b[2], b[1] + b[3]);
      p.line_to(b[0], b[1] + b[3]);
      p.close();
      each.push_back(Outline::of_fill(p));
      nested.move_to(b[0], b[1]);
      nested.line_to(b[0] + b[2], b[1]);
      nested.line_to(b[0] + b[2], b[1] + b[3]);
      nested.line_to(b[0], b[1] + b[3]);
      nested.close();
    }
    Outline stack = Outline::of_fill(nested);
    Surface expected = *Surface::make(100, 80), drawn = *Surface::make(100, 80);
    for (int k = 0; k < 3; ++k) fill_outline(expected, each[std::size_t(k)], Paint::solid(colors[k]));
    FillLayer layer{&stack, Paint::solid({0, 0, 0, 0}), -1, colors, 3};
    fill_layers(drawn, &layer, 1, true);
    EXPECT_LE(worst_difference(expected, drawn), c.worst);
    // Inside all three, and beyond the outermost.
    EXPECT_TRUE(std::equal(expected.row(40) + 50 * 4, expected.row(40) + 51 * 4, drawn.row(40) + 50 * 4));
    EXPECT_TRUE(std::equal(drawn.row(75) + 95 * 4, drawn.row(75) + 96 * 4, std::vector<std::uint8_t>(4, 0).begin()));
  }
}

TEST(RasterLayers, ARingOfTwoCirclesIsTheCirclesStroke) {
  // A clockwise circle with a counter-clockwise one inside: the non-zero rule leaves the hole, and the
  // ring covers what stroking the middle circle covers. A width past the diameter leaves no hole.
  struct Case {
    float radius, width;
    bool hole;
  } cases[] = {{30.3f, 4, true}, {20.7f, 7, true}, {3, 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radius << " " << c.width);
    const float cx = 40.4f, cy = 39.7f, half = c.width / 2;
    Path ring;
    ASSERT_TRUE(ring.add_circle(cx, cy, c.radius + half));
    if (c.hole) {
      ASSERT_TRUE(ring.add_circle(cx, cy, c.radius - half, false));
    }
    Outline outline = Outline::of_fill(ring);
    FillLayer layer{&outline, Paint::solid({1, 1, 1, 1})};
    Surface filled = *Surface::make(80, 80), stroked = *Surface::make(80, 80);
    fill_layers(filled, &layer, 1, true);
    Path middle;
    ASSERT_TRUE(middle.add_circle(cx, cy, c.radius));
    Stroke stroke;
    stroke.width = c.width;
    ASSERT_TRUE(stroke_path(stroked, middle, stroke, Paint::solid({1, 1, 1, 1})));
    EXPECT_LE(worst_difference(filled, stroked), 4);
    double covered = 0;
    for (std::size_t i = 3; i < std::size_t(80) * 80 * 4; i += 4) covered += filled.data()[i] / 255.0;
    const double outer = c.radius + half, inner = c.hole ? c.radius - half : 0;
    EXPECT_NEAR(covered, 3.14159265 * (outer * outer - inner * inner), 0.005 * outer * outer);
    EXPECT_EQ(filled.row(40)[40 * 4 + 3], c.hole ? 0 : 255);
  }
}

TEST(RasterLayers, ARingLayerIsTheFillOfItsTwoCircles) {
  // A ring layer's coverage comes from its radii: it agrees with the two circles filled as
  // polygons (whose own cut into lines strays a few levels at most), covers the ring's true area,
  // gives a band exactly the frame's rows, and clips and is clipped as an outline's layer does.
  struct Case {
    const char* name;
    float cx, cy, outer, inner;
    int worst;         // against the polygons' fill
    double area_share;  // of the true area, the most it may be off by (a circle bulges across a pixel)
  } cases[] = {
      {"a disc", 40.3f, 39.7f, 30, 0, 8, 0.002},
      {"a wide ring", 40.3f, 39.7f, 30, 22.5f, 8, 0.002},
      {"a ring whose edges lie a few pixels apart", 41.6f, 38.2f, 25.4f, 21.4f, 8, 0.002},
      {"a ring thinner than a pixel's diagonal", 40.3f, 39.7f, 20.2f, 19.4f, 8, 0.002},
      {"a small disc", 40.5f, 40.25f, 4, 0, 14, 0.01},
      {"a disc past the target's sides", 70.2f, 5.6f, 22.3f, 0, 8, 0},
  };
  const Paint white = Paint::solid({1, 1, 1, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path path;
    ASSERT_TRUE(path.add_circle(c.cx, c.cy, c.outer));
    if (c.inner > 0) {
      ASSERT_TRUE(path.add_circle(c.cx, c.cy, c.inner, false));
    }
    Outline polygons = Outline::of_fill(path);
    FillLayer as_outline{&polygons, white}, as_ring{nullptr, white, -1, nullptr, 0, Ring{{c.cx, c.cy}, c.outer, c.inner}};
    Surface filled = *Surface::make(80, 80), ring = *Surface::make(80, 80);
    fill_layers(filled, &as_outline, 1, true);
    fill_layers(ring, &as_ring, 1, true);
    EXPECT_LE(worst_difference(filled, ring), c.worst);
    double covered = 0, expected = 0;
    for (std::size_t i = 3; i < std::size_t(80) * 80 * 4; i += 4) {
      covered += ring.data()[i] / 255.0;
      expected += filled.data()[i] / 255.0;
    }
    EXPECT_NEAR(covered, expected, 0.003 * c.outer * c.outer + 0.5);
    if (c.area_share > 0) {
      const double area = 3.14159265 * (c.outer * c.outer - c.inner * c.inner);
      EXPECT_NEAR(covered, area, c.area_share * area);
    }
    for (std::uint32_t top : {0u, 23u, 61u}) {
      Surface whole = *Surface::make(80, 80);
      std::uint32_t rows = std::min(80 - top, 17u);
      std::optional<Surface> band = Surface::wrap(whole.row(top), 80, rows, std::int32_t(top));
      ASSERT_TRUE(band);
      fill_layers(*band, &as_ring, 1, true);
      for (std::uint32_t y = top; y < top + rows; ++y)
        ASSERT_TRUE(std::equal(whole.row(y), whole.row(y) + 80 * 4, ring.row(y))) << "row " << y;
    }
  }
  // No ring: nothing drawn, and the frame still cleared.
  for (const Ring& none : {Ring{{40, 40}, 0, 0}, Ring{{40, 40}, 10, 12}, Ring{{NAN, 40}, 10, 0}, Ring{{40, 40}, INFINITY, 3}}) {
    Surface s = backdrop(80, 80);
    FillLayer layer{nullptr, white, -1, nullptr, 0, none};
    fill_layers(s, &layer, 1, true);
    EXPECT_EQ(worst_difference(s, *Surface::make(80, 80)), 0);
  }
  // Clipping a later layer, and clipped by an earlier one: as the fills one by one through masks
  // holding the ring's own bytes (and, clipped, those times the body's coverage).
  Outline body = circle(44.2f, 41.3f, 26.1f);
  Outline light = circle(30.6f, 28.1f, 19.4f);
  Outline everywhere = rect(0, 0, 80, 80);
  const Paint faint = Paint::solid({0.9f, 0.6f, 0.2f, 0.45f});
  const Paint glow = radial({52.5f, 50.1f}, 18.2f, {1, 1, 0.8f, 0.6f}, {1, 1, 0.8f, 0}, {52.5f, 50.1f});
  const Ring disc{{52.5f, 50.1f}, 18.2f, 0}, band{{30.2f, 44.8f}, 21.7f, 15.1f};
  std::vector<FillLayer> layers = {{&body, faint},
                                   {nullptr, glow, -1, nullptr, 0, disc},
                                   {&light, faint, 1},
                                   {nullptr, Paint::solid({0.1f, 0.2f, 0.9f, 0.7f}), 0, nullptr, 0, band}};
  Surface one_pass = *Surface::make(80, 80);
  fill_layers(one_pass, layers.data(), int(layers.size()), true);
  auto coverage_of = [&](const Ring& ring) {
    Surface alone = *Surface::make(80, 80);
    FillLayer bare{nullptr, white, -1, nullptr, 0, ring};
    fill_layers(alone, &bare, 1, true);
    Mask mask = *Mask::make(80, 80);
    for (std::size_t i = 0; i < std::size_t(80) * 80; ++i) mask.data()[i] = alone.data()[i * 4 + 3];
    return mask;
  };
  Mask disc_mask = coverage_of(disc), band_mask = coverage_of(band), body_mask = *Mask::make(80, 80);
  fill_outline_into_mask(body_mask, body);
  for (std::size_t i = 0; i < std::size_t(80) * 80; ++i) {
    std::uint32_t x = std::uint32_t(band_mask.data()[i]) * body_mask.data()[i] + 128;
    band_mask.data()[i] = std::uint8_t((x + (x >> 8)) >> 8);  // ÷ 255, rounded
  }
  Surface expected = *Surface::make(80, 80);
  fill_outline(expected, body, faint);
  fill_outline(expected, everywhere, glow, &disc_mask);
  fill_outline(expected, light, faint, &disc_mask);
  fill_outline(expected, everywhere, layers[3].paint, &band_mask);
  EXPECT_EQ(worst_difference(expected, one_pass), 0);
}

TEST(RasterLayers, AScaledOutlineKeepingFewerPointsKeepsItsArea) {
  // One point in every few of a curve kept, the polygon widened: the same area, edges within a fraction
  // of a pixel; a polygon of a few points is kept whole.
  struct Case {
    const char* name;
    Outline source;
    Point centre;
    float factor;
    int every;
    int worst;           // of the pixels against the outline scaled with every point
    double area_share;   // the most the covered area may be off by
  } cases[] = {
      {"a circle about its centre", circle(40.3f, 39.6f, 20), {40.3f, 39.6f}, 1.4f, 2, 16, 0.0005},
      {"a circle about another point", circle(36.2f, 41.7f, 18), {40.0f, 40.0f}, 1.25f, 3, 32, 0.0005},
      {"a rectangle", rect(25.5f, 30.25f, 20, 14), {35, 37}, 1.3f, 2, 0, 0},
  };
  const Paint white = Paint::solid({1, 1, 1, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outline all, fewer;
    all.set_scaled(c.source, c.centre, &c.factor, 1);
    fewer.set_scaled(c.source, c.centre, &c.factor, 1, c.every);
    const std::size_t points = all.polygons().points.size();
    EXPECT_EQ(fewer.polygons().points.size(), c.worst > 0 ? (points + std::size_t(c.every) - 1) / std::size_t(c.every) : points);
    Surface expected = *Surface::make(80, 80), drawn = *Surface::make(80, 80);
    fill_outline(expected, all, white);
    fill_outline(drawn, fewer, white);
    EXPECT_LE(worst_difference(expected, drawn), c.worst);
    double covered = 0, full = 0;
    for (std::size_t i = 3; i < std::size_t(80) * 80 * 4; i += 4) {
      covered += drawn.data()[i] / 255.0;
      full += expected.data()[i] / 255.0;
    }
    EXPECT_NEAR(covered, full, c.area_share * full + 0.01);
  }
}

TEST(RasterLayers, AStarStackIsTheStackOfItsScaledCopies) {
  // A star stack's sums come from the polygon's radius in each pixel's direction: against the same
  // copies stacked as polygons it differs only along their edges, by a share of the colours' step,
  // and is the same inside all of them and past the largest; a band gives the frame's own bytes.
  struct Case {
    const char* name;
    Point centre;
    float first, step, alpha;
    int worst;     // of the pixels against the polygon stack
    double mean;   // the most the mean difference of a byte may be
  } cases[] = {
      {"faint rings, as the glow's", {50.3f, 47.6f}, 1.06f, 0.06f, 0.18f, 4, 0.05},
      {"strong rings farther apart", {49.7f, 50.2f}, 1.1f, 0.1f, 0.6f, 8, 0.12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A wavy blob, star-shaped about its centre, drawn through its curves.
    Path blob;
    for (int i = 0; i <= 48; ++i) {
      float phi = float(i) / 48.0f * 6.2831855f, r = 22.0f * (1.0f + 0.12f * std::sin(3.0f * phi + 0.4f));
      float x = c.centre.x + r * std::cos(phi), y = c.centre.y + r * std::sin(phi);
      i == 0 ? blob.move_to(x, y) : blob.line_to(x, y);
    }
    blob.close();
    const Outline source = Outline::of_fill(blob);
    constexpr int RINGS = 6;
    Color colors[RINGS];
    float factors[RINGS];
    for (int k = 0; k < RINGS; ++k) {
      colors[k] = {0.9f, 0.5f, 0.2f, c.alpha * (1.0f - float(k) / float(RINGS + 1))};
      factors[k] = c.first + c.step * float(k);
    }
    Outline copies;
    copies.set_scaled(source, c.centre, factors, RINGS);
    FillLayer polygons{&copies, Paint::solid({0, 0, 0, 0}), -1, colors, RINGS};
    FillLayer star{&source, Paint::solid({0, 0, 0, 0}), -1, colors, RINGS};
    star.centre = c.centre;
    star.first_scale = c.first;
    star.scale_step = c.step;
    Surface expected = *Surface::make(100, 100), drawn = *Surface::make(100, 100);
    fill_layers(expected, &polygons, 1, true);
    fill_layers(drawn, &star, 1, true);
    EXPECT_LE(worst_difference(expected, drawn), c.worst);
    double sum = 0;
    for (std::size_t i = 0; i < std::size_t(100) * 100 * 4; ++i) sum += std::abs(int(expected.data()[i]) - int(drawn.data()[i]));
    EXPECT_LE(sum / (100.0 * 100 * 4), c.mean);
    const std::uint8_t* centre = drawn.row(std::uint32_t(c.centre.y)) + std::size_t(c.centre.x) * 4;
    EXPECT_TRUE(std::equal(centre, centre + 4, expected.row(std::uint32_t(c.centre.y)) + std::size_t(c.centre.x) * 4));
    EXPECT_NE(centre[3], 0);
    EXPECT_TRUE(std::all_of(drawn.row(2), drawn.row(2) + 100 * 4, [](std::uint8_t v) { return v == 0; }));
    // The rows from 37 on drawn alone.
    std::vector<std::uint8_t> band_rows(std::size_t(100) * 63 * 4, 7);
    Surface band = *Surface::wrap(band_rows.data(), 100, 63, 37);
    fill_layers(band, &star, 1, true);
    EXPECT_TRUE(std::equal(band_rows.begin(), band_rows.end(), drawn.row(37)));
  }
}

TEST(RasterLayers, AStarBandAboutACircleIsTheRingOfItsTwoSides) {
  // A band from a polygon's radii about a circle cut into lines: the ring layer between its two
  // sides but along the edges, where its share is a ramp of the radial distance; a band gives the
  // frame's own bytes.
  struct Case {
    float radius, width;
    int worst;
  } cases[] = {{30.3f, 1.2f, 20}, {20.7f, 4, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radius << " " << c.width);
    const Point centre{40.4f, 39.7f};
    const Outline circle_outline = circle(centre.x, centre.y, c.radius);
    FillLayer band{&circle_outline, Paint::solid({1, 1, 1, 1})};
    band.centre = centre;
    band.band = c.width;
    FillLayer ring{nullptr, Paint::solid({1, 1, 1, 1})};
    ring.ring = {centre, c.radius + c.width / 2, c.radius - c.width / 2};
    Surface drawn = *Surface::make(80, 80), expected = *Surface::make(80, 80);
    fill_layers(drawn, &band, 1, true);
    fill_layers(expected, &ring, 1, true);
    EXPECT_LE(worst_difference(expected, drawn), c.worst);
    EXPECT_NEAR(covered_area(drawn), covered_area(expected), 0.02 * covered_area(expected));
    EXPECT_EQ(drawn.row(40)[40 * 4 + 3], 0);  // the middle is bare
    std::vector<std::uint8_t> band_rows(std::size_t(80) * 30 * 4, 7);
    Surface part = *Surface::wrap(band_rows.data(), 80, 30, 25);
    fill_layers(part, &band, 1, true);
    EXPECT_TRUE(std::equal(band_rows.begin(), band_rows.end(), drawn.row(25)));
  }
}
