#include "bubble/drawing.h"

#include <algorithm>
#include <cmath>

#include "bubble/physics.h"
#include "core/fault.h"
#include "core/themes.h"
#include "raster/scratch.h"

namespace {

constexpr float TWO_PI = 6.2831855f;
// The narrowest gap between the press ring's dashes that is drawn, in pixels.
constexpr float MIN_GAP = 0.02f;
// The glow's rings: the blob scaled about its centre by 1 + GLOW_STEP × m, m = 1..GLOW_RINGS.
constexpr float GLOW_STEP = 0.06f;
constexpr float GLOW_OUTER = 1.0f + GLOW_STEP * float(GLOW_RINGS);
// Up to this blob radius (in pixels) the glow's coverage is worked out per pixel from the blob's
// radii; past it, where the rings' area outgrows their edges, from the edges of their polygons
// (measured: the per-pixel way 20 % faster for a 144 px bubble, 5 % slower for a 648 px one).
constexpr float GLOW_FROM_RADII_UP_TO = 120.0f;

float smooth(float x) { return x * x * (3.0f - 2.0f * x); }
float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

raster::Paint solid(Rgb color, float alpha) { return raster::Paint::solid(rgba(color, alpha)); }

const Rgb WHITE{255, 255, 255};
const Rgb BLACK{0, 0, 0};

GradientStop stop(float position, Rgb c, float alpha) {
  return {position, float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, alpha};
}

// The directions of the outline's points, worked out once: a frame asks for nine outlines.
struct Directions {
  std::array<float, RING_POINTS> cos, sin;
  Directions() {
    for (int i = 0; i < RING_POINTS; ++i) {
      float phi = float(i) / 96.0f * TWO_PI;
      cos[i] = std::cos(phi);
      sin[i] = std::sin(phi);
    }
  }
};
const Directions DIRECTIONS;

}  // namespace

raster::Color rgba(Rgb c, float alpha) {
  float a = std::clamp(clamp01(alpha) * 255.0f, 0.0f, 255.0f);
  return {float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, float(std::uint32_t(a)) / 255.0f};
}

std::array<float, RING_POINTS> outline_radii(const Bubble& b, float r0) {
  std::array<float, RING_POINTS> radii;
  for (int i = 0; i < RING_POINTS; ++i) {
    float phi = float(i) / 96.0f * TWO_PI;
    float waves = 0.55f * std::sin(2.0f * phi + 1.3f * b.t) + 0.35f * std::sin(3.0f * phi - 0.9f * b.t + 1.0f) +
                  0.25f * std::sin(5.0f * phi + 1.7f * b.t + 2.0f);
    radii[i] = r0 * (1.0f + 0.6f * (0.4f * std::tanh(b.ring[i] / 0.4f) + 0.035f * waves));
  }
  return radii;
}

std::vector<Vec2> outline_points(const std::array<float, RING_POINTS>& radii, Vec2 centre, float k) {
  std::vector<Vec2> points;
  outline_points(radii, centre, k, points);
  return points;
}

void outline_points(const std::array<float, RING_POINTS>& radii, Vec2 centre, float k, std::vector<Vec2>& points) {
  points.resize(RING_POINTS);
  for (int i = 0; i < RING_POINTS; ++i)
    points[i] = {centre.x + DIRECTIONS.cos[i] * radii[i] * k, centre.y + DIRECTIONS.sin[i] * radii[i] * k};
}

raster::Path outline_path(const std::vector<Vec2>& p) {
  raster::Path path;
  outline_path(p, path);
  return path;
}

void outline_path(const std::vector<Vec2>& p, raster::Path& path) {
  path.clear();
  add_outline_path(p, path);
}

void add_outline_path(const std::vector<Vec2>& p, raster::Path& path) {
  // Finite points make a valid path (its points are theirs and their midpoints).
  std::size_t n = p.size();
  bool finite = n > 0;
  for (const Vec2& q : p) finite = finite && std::isfinite(q.x) && std::isfinite(q.y);
  if (!finite) fault("outline path");
  auto mid = [&](std::size_t a, std::size_t b) { return Vec2{(p[a].x + p[b].x) * 0.5f, (p[a].y + p[b].y) * 0.5f}; };
  Vec2 start = mid(n - 1, 0);
  path.move_to(start.x, start.y);
  for (std::size_t i = 0; i < n; ++i) {
    Vec2 end = mid(i, (i + 1) % n);
    path.quad_to(p[i].x, p[i].y, end.x, end.y);
  }
  path.close();
}

std::vector<float> segment_lengths(const std::vector<Vec2>& p) {
  std::vector<float> lengths;
  for (std::size_t i = 1; i < p.size(); ++i) lengths.push_back(std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y));
  return lengths;
}

void radial_circle(RadialCircle& made, float cx, float cy, float r, const GradientStop* stops, int count) {
  made.disc = {};
  made.paint.reset();
  if (!(r > 0) || !std::isfinite(r) || !std::isfinite(cx) || !std::isfinite(cy)) return;
  made.disc = {{cx, cy}, r, 0};
  raster::ColorStop colors[3];
  for (int i = 0; i < count && i < 3; ++i) {
    Rgb c{std::uint8_t(stops[i].r * 255.0f + 0.5f), std::uint8_t(stops[i].g * 255.0f + 0.5f),
          std::uint8_t(stops[i].b * 255.0f + 0.5f)};
    colors[i] = {clamp01(stops[i].position), rgba(c, stops[i].a)};
  }
  made.paint = raster::Paint::radial_gradient({cx, cy}, {cx, cy}, r, colors, count);
  if (!made.paint) fault("gradient");
}

namespace {

// The canvas square (press ring, ripples, arrow) with the outlines that reach past it: the glow
// (its outer ring), the body and its rim. The lights and the highlight lie inside the body. Two pixels
// more for the coverage of the edges.
ScreenRect drawn_box(const BubbleScene& scene, float dx, float dy, float side) {
  float x0 = dx, y0 = dy, x1 = dx + side, y1 = dy + side;
  // The card alone draws nothing else in the canvas.
  if (scene.card_only) x0 = y0 = INFINITY, x1 = y1 = -INFINITY;
  auto take_point = [&](float x, float y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y);
    x1 = std::max(x1, x), y1 = std::max(y1, y);
  };
  auto take = [&](const raster::Outline& outline) {
    for (const raster::Point& q : outline.polygons().points) take_point(q.x, q.y);
  };
  // The glow's outer ring: the blob scaled about its centre.
  if (scene.y_vis > 0)
    for (const raster::Point& q : scene.blob.polygons().points)
      take_point(scene.p.x + (q.x - scene.p.x) * GLOW_OUTER, scene.p.y + (q.y - scene.p.y) * GLOW_OUTER);
  take(scene.glow);
  take(scene.body);
  take(scene.rim);
  auto whole = [](float v) { return std::int32_t(std::clamp(v, -1.0e9f, 1.0e9f)); };
  return {whole(std::floor(x0)) - 2, whole(std::floor(y0)) - 2, whole(std::ceil(x1)) + 2, whole(std::ceil(y1)) + 2};
}

// The stroke of a circle, width wide: the ring between its two sides. An empty ring (outer radius 0)
// when there is none.
raster::Ring ring(Vec2 centre, float radius, float width) {
  const float half = width / 2.0f;
  if (!(radius > 0) || !(half > 0) || !std::isfinite(radius + half) || !std::isfinite(centre.x) ||
      !std::isfinite(centre.y))
    return {};
  return {{centre.x, centre.y}, radius + half, radius - half};
}

}  // namespace

BubbleScene& thread_scene() { return raster::detail::kept_for_this_thread<BubbleScene>(); }

void make_bubble_scene(BubbleScene& scene, const Bubble& b, float dx, float dy, const CardOverlay* overlay,
                       float progress) {
  const AvatarStyle& style = *b.style;
  const float t = b.t, unit = b.unit;
  scene.overlay = overlay;
  scene.lim = offset_limited(b);
  scene.r0 = breathing_radius(b);
  const float r0 = scene.r0;
  scene.cc = {dx + float(b.side) * 0.5f, dy + float(b.side) * 0.5f};
  const Vec2 cc = scene.cc;
  const Vec2 p{cc.x + scene.lim.x, cc.y + scene.lim.y};
  scene.p = p;
  std::array<float, RING_POINTS> radii = outline_radii(b, r0);
  float progress_c = overlay ? clamp01(progress) : 0.0f;
  float y_vis = 1.0f - smooth(clamp01((progress_c - 0.05f) / 0.7f));
  // Below one 255th every layer of the blob is quantised to alpha 0 (rgba): it would draw nothing.
  if (std::uint32_t(y_vis * 255.0f) == 0) y_vis = 0;
  scene.y_vis = y_vis;
  const float drop_vis = b.drop_level * y_vis;
  scene.drop_vis = drop_vis;
  const float rr = float(b.side) * 0.5f - 3.0f * unit;
  scene.rr = rr;
  scene.card_only = overlay && !(y_vis > 0);
  raster::Path& path = scene.path;
  std::vector<Vec2>& points = scene.points;
  int count = 0;
  // A layer whose paint rounds to nothing is left out, as cairo leaves out a clear source: late in
  // the reader's opening the fading blob's lights, highlight and rim would each cover the card for
  // nothing.
  auto layer = [&](const raster::Outline& outline, const raster::Paint& paint, int clip = -1) {
    if (!paint.invisible()) scene.layers[count++] = {&outline, paint, clip};
  };
  auto ring_layer = [&](const raster::Ring& ring, const raster::Paint& paint, int clip = -1) {
    if (!paint.invisible()) scene.layers[count++] = {nullptr, paint, clip, nullptr, 0, ring};
  };

  // The blob's outline at its own size: the body's unless a card morphs it.
  scene.blob.clear();
  if (y_vis > 0 || !overlay) {
    raster::Path& blob_path = overlay ? path : scene.body_path;
    outline_points(radii, p, 1.0f, points);
    outline_path(points, blob_path);
    scene.blob.set_fill(blob_path);
  }

  // 1. Glow: rings of the blob's outline, ever larger and fainter (scaled about its centre, as its
  // points are), one stack.
  scene.glow.clear();
  if (y_vis > 0) {
    float g = (0.7f * b.drop_level + 0.25f * b.hover + 0.3f) * y_vis * 0.18f;
    for (int m = 1; m <= GLOW_RINGS; ++m) scene.glow_colors[m - 1] = rgba(style.halo, (1.0f - float(m) / 9.0f) * g);
    bool shows = std::any_of(scene.glow_colors.begin(), scene.glow_colors.end(),
                             [](const raster::Color& color) { return !raster::Paint::solid(color).invisible(); });
    if (shows && r0 <= GLOW_FROM_RADII_UP_TO) {
      raster::FillLayer& glow = scene.layers[count++];
      glow = {&scene.blob, solid(BLACK, 0), -1, scene.glow_colors.data(), GLOW_RINGS};
      glow.centre = {p.x, p.y};
      glow.first_scale = 1.0f + GLOW_STEP;
      glow.scale_step = GLOW_STEP;
    } else if (shows) {
      float scales[GLOW_RINGS];
      for (int m = 1; m <= GLOW_RINGS; ++m) scales[m - 1] = 1.0f + GLOW_STEP * float(m);
      // The rings are faint (alpha at most 0.18): every other point of the blob's is enough.
      scene.glow.set_scaled(scene.blob, {p.x, p.y}, scales, GLOW_RINGS, 2);
      scene.layers[count++] = {&scene.glow, solid(BLACK, 0), -1, scene.glow_colors.data(), GLOW_RINGS};
    }
  }

  // 2. Press ring, around the canvas centre.
  scene.press_halo.disc = {};
  scene.press_dark.clear();
  scene.press_light.clear();
  scene.press_dark_ring = scene.press_light_ring = {};
  if (!overlay && b.press_level * y_vis > 0.01f) {
    GradientStop halo[3] = {stop(0, style.halo, 0.3f * drop_vis + 0.02f),
                            stop(0.75f, style.halo, 0.18f * drop_vis + 0.02f),
                            stop(1, style.halo, 0.08f * drop_vis + 0.02f)};
    radial_circle(scene.press_halo, cc.x, cc.y, rr, halo, 3);
    if (scene.press_halo.paint) ring_layer(scene.press_halo.disc, *scene.press_halo.paint);
    float w = (1.5f * drop_vis + 2.5f) * unit;
    float rho = std::min(1.0f, 1.0f + 0.03f * drop_vis * std::sin(9.0f * t)) * (rr - w / 2.0f);
    path.clear();
    if (path.add_circle(cc.x, cc.y, rho)) {
      float period = std::max(1.0f, TWO_PI * rho / 16.0f);
      float gap = (1.0f - drop_vis) * 0.45f * period;
      float dash = period - gap;
      gap = std::max(gap, 0.01f);
      float strength = 0.4f * drop_vis + 0.6f * b.press_level * y_vis;
      // With a file held over the bubble the gaps close: one that shows nothing (a fiftieth of a
      // pixel) is left out, and the ring is filled as one ring rather than stroked as sixteen dashes.
      const raster::Paint dark = solid(BLACK, 0.7f * strength), light = solid(WHITE, strength);
      if (gap > MIN_GAP) {
        raster::Stroke& stroke = scene.stroke;
        stroke = raster::Stroke{.width = w + 3.0f * unit, .dashes = std::move(stroke.dashes)};
        stroke.dashes.assign({dash, gap});
        stroke.dash_offset = 30.0f * t * unit;
        scene.press_dark.set_stroke(path, stroke);
        stroke.width = w;
        scene.press_light.set_stroke(path, stroke);
        layer(scene.press_dark, dark);
        layer(scene.press_light, light);
      } else {
        scene.press_dark_ring = ring(cc, rho, w + 3.0f * unit);
        scene.press_light_ring = ring(cc, rho, w);
        ring_layer(scene.press_dark_ring, dark);
        ring_layer(scene.press_light_ring, light);
      }
    }
  }

  // 3. Ripples travelling from the blob to the press ring.
  for (raster::Ring& ripple : scene.ripples) ripple = {};
  if (drop_vis > 0.01f) {
    for (int j = 0; j < 3; ++j) {
      float x = float(j) / 3.0f + 1.3f * t;
      float f = x - std::trunc(x);
      scene.ripples[j] = ring(p, 1.05f * r0 + f * (0.95f * rr - 1.05f * r0), 4.0f * unit);
      if (scene.ripples[j].outer > 0) ring_layer(scene.ripples[j], solid(style.halo, (1.0f - f) * drop_vis));
    }
  }

  // 4. Body shape, morphed into the card during the reader's animations.
  scene.c = p;
  scene.rm = r0;
  if (overlay) {
    MorphCentre morph = morph_body_into(scene.body_path, *overlay, radii, p, r0, progress_c);
    scene.c = morph.centre;
    scene.rm = morph.radius;
    scene.body.set_fill(scene.body_path);
  } else {
    scene.body = scene.blob;
  }
  scene.card.reset();
  if (overlay && y_vis < 1.0f) {
    const raster::Surface* snap = overlay->snapshot;
    if (snap)
      scene.card = raster::Paint::image(*snap, 1.0f, overlay->w / float(snap->width()),
                                        overlay->h / float(snap->height()), overlay->x, overlay->y);
    if (!scene.card) {
      std::uint32_t rgb = panel_rgb();
      scene.card =
          raster::Paint::solid(rgba(Rgb{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)}, 1));
    }
    if (!scene.card_only) layer(scene.body, *scene.card);
  }

  // 5. Body: gradient, inner lights and highlight through the body's coverage, rim.
  scene.rim.clear();
  for (RadialCircle& light : scene.lights) light.disc = {};
  scene.highlight.disc = {};
  if (y_vis > 0) {
    const Vec2 c = scene.c, lim = scene.lim;
    const float rm = scene.rm;
    raster::ColorStop stops[3] = {{0, rgba(style.body_centre, y_vis)},
                                  {0.5f, rgba(style.body_middle, y_vis)},
                                  {1, rgba(style.body_edge, y_vis)}};
    std::optional<raster::Paint> gradient =
        raster::Paint::radial_gradient({c.x - 0.35f * rm, c.y - 0.4f * rm}, {c.x, c.y}, 1.15f * rm, stops, 3);
    if (!gradient) fault("gradient");
    // Kept even when it shows nothing: the lights and the highlight take its coverage.
    const int body = count;
    scene.layers[count++] = {&scene.body, *gradient, -1};
    struct Light {
      float speed;
      Rgb color;
      float phase;
    } lights[3] = {{0.7f, style.light_1, 0.0f}, {-0.55f, style.light_2, 2.1f}, {0.45f, style.light_3, 4.2f}};
    for (int i = 0; i < 3; ++i) {
      const Light& light = lights[i];
      float a = light.speed * t + light.phase;
      float orbit = (0.45f + 0.12f * std::sin(light.phase + 0.9f * t)) * rm;
      Vec2 centre{c.x + 0.8f * lim.x + orbit * std::cos(a), c.y + 0.8f * lim.y + orbit * std::sin(a)};
      GradientStop light_stops[2] = {stop(0, light.color, style.light_opacity * y_vis), stop(1, light.color, 0)};
      radial_circle(scene.lights[i], centre.x, centre.y, 0.85f * rm, light_stops, 2);
      if (scene.lights[i].paint) ring_layer(scene.lights[i].disc, *scene.lights[i].paint, body);
    }
    GradientStop highlight[2] = {stop(0, WHITE, std::min(1.0f, 0.55f * y_vis)), stop(1, WHITE, 0)};
    radial_circle(scene.highlight, c.x - 0.38f * rm, c.y - 0.45f * rm, 0.42f * rm, highlight, 2);
    if (scene.highlight.paint) ring_layer(scene.highlight.disc, *scene.highlight.paint, body);
    const raster::Paint rim = solid(WHITE, std::min(1.0f, 0.22f * y_vis));
    if (overlay) {
      scene.stroke = raster::Stroke{.width = 1.2f * unit, .dashes = std::move(scene.stroke.dashes)};
      scene.stroke.dashes.clear();
      scene.rim.set_stroke(scene.body_path, scene.stroke);
      layer(scene.rim, rim);
    } else if (!rim.invisible()) {
      // The blob is star-shaped about its centre: its rim is the band about it, covered from its
      // radii like the glow, rather than a stroke's two polygons (the glow's outer ring holds it).
      raster::FillLayer& band = scene.layers[count++];
      band = {&scene.blob, rim};
      band.centre = {p.x, p.y};
      band.band = 1.2f * unit;
    }
  }

  // 6. Down arrow while a file is held over the bubble.
  scene.arrow.clear();
  if (drop_vis > 0.01f) {
    float y0 = p.y + 0.07f * r0 * std::sin(6.0f * t);
    path.clear();
    path.move_to(p.x, y0 - 0.4f * r0);
    path.line_to(p.x, y0 + 0.3f * r0);
    path.move_to(p.x - 0.27f * r0, y0 + 0.03f * r0);
    path.line_to(p.x, y0 + 0.3f * r0);
    path.line_to(p.x + 0.27f * r0, y0 + 0.03f * r0);
    scene.stroke = raster::Stroke{.width = 0.16f * r0,
                                  .cap = raster::Cap::round,
                                  .join = raster::Join::round,
                                  .dashes = std::move(scene.stroke.dashes)};
    scene.stroke.dashes.clear();
    scene.arrow.set_stroke(path, scene.stroke);
    layer(scene.arrow, solid(WHITE, drop_vis));
  }
  scene.layer_count = count;
  scene.drawn = drawn_box(scene, dx, dy, float(b.side));
}

void paint_bubble(const BubbleScene& scene, raster::Surface& target, raster::HeldRuns* held) {
  // Late in a morph the card is the only layer: it clears the frame as it is drawn, but what the
  // kept frame holds of it already.
  if (scene.card_only && held)
    raster::clear_and_fill_outline(target, scene.body, *scene.card, *held);
  else if (scene.card_only)
    raster::clear_and_fill_outline(target, scene.body, *scene.card);
  else
    raster::fill_layers(target, scene.layers.data(), scene.layer_count, true);
}

void draw_bubble(const Bubble& b, raster::Surface& target, float dx, float dy, const CardOverlay* overlay,
                 float progress) {
  BubbleScene& scene = thread_scene();
  make_bubble_scene(scene, b, dx, dy, overlay, progress);
  paint_bubble(scene, target);
}
