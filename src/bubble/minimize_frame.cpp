#include "bubble/minimize_frame.h"

#include <algorithm>
#include <cmath>

#include "bubble/card.h"
#include "bubble/drawing.h"
#include "bubble/thread_kept.h"
#include "core/fault.h"
#include "core/themes.h"

std::int32_t whole_pixels(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return std::int32_t(v);
}

namespace {

thread_local raster::Path* CARD_PATH = nullptr;

// The card (its outline, panel colour and fading picture) and the avatar over it, at progress t.
struct MinimizeLayers {
  const raster::Path* card = nullptr;  // kept by the drawing thread
  float x, y, w, h;
  raster::Paint panel;
  std::optional<raster::Paint> picture;
  const raster::Surface* avatar = nullptr;  // none while it is not seen
  std::int32_t avatar_x, avatar_y;
  float avatar_opacity;
  std::int32_t top, bottom;  // the rows they draw in (not clamped to the frame)
};

MinimizeLayers minimize_layers(Bubble& bubble, const MinimizeScene& scene, float dx, float dy, float t) {
  MinimizeLayers layers;
  const ScreenRect& from = scene.reader;
  const ScreenRect& to = scene.mini ? *scene.mini : scene.reader;
  float a = t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
  auto edge = [&](std::int32_t reader, std::int32_t target, std::int32_t origin) {
    return float(reader) + (float(target) - float(reader)) * a - float(origin);
  };
  float left = edge(from.left, to.left, scene.box_left), top = edge(from.top, to.top, scene.box_top);
  float right = edge(from.right, to.right, scene.box_left), bottom = edge(from.bottom, to.bottom, scene.box_top);
  float x = left, y = top, w = right - left, h = bottom - top;
  layers.x = x, layers.y = y, layers.w = w, layers.h = h;
  float r = std::max(0.0f, std::min({8.0f * scene.dpi_scale, w / 2.0f, h / 2.0f}));
  float k = 0.4477f * r;
  raster::Path& card = kept_for_thread(CARD_PATH, [] { return std::optional<raster::Path>(std::in_place); });
  card.clear();
  layers.card = &card;
  card.move_to(x + r, y);
  card.line_to(x + w - r, y);
  card.cubic_to(x + w - k, y, x + w, y + k, x + w, y + r);
  card.line_to(x + w, y + h - r);
  card.cubic_to(x + w, y + h - k, x + w - k, y + h, x + w - r, y + h);
  card.line_to(x + r, y + h);
  card.cubic_to(x + k, y + h, x, y + h - k, x, y + h - r);
  card.line_to(x, y + r);
  card.cubic_to(x, y + k, x + k, y, x + r, y);
  card.close();

  std::uint32_t rgb = panel_rgb();
  Rgb panel{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)};
  layers.panel = raster::Paint::solid(rgba(panel, 1.0f - 0.2f * a));

  // The panel, then the fading picture over it, both in the card.
  float s = std::clamp(1.0f - t / 0.6f, 0.0f, 1.0f);
  if (scene.snapshot && s > 0) {
    const raster::Surface& snap = *scene.snapshot;
    layers.picture = raster::Paint::image(snap, s, w / float(snap.width()), h / float(snap.height()), x, y);
  }
  layers.avatar_x = whole_pixels(dx), layers.avatar_y = whole_pixels(dy);
  layers.avatar_opacity = std::min(t / 0.35f, 1.0f);
  std::int64_t first = std::int64_t(whole_pixels(std::floor(y))) - 1, last = std::int64_t(whole_pixels(std::ceil(y + h))) + 1;
  if (layers.avatar_opacity > 0) {
    // The avatar's own frame, in a surface this thread keeps.
    raster::Surface& avatar = kept_surface(bubble.side, bubble.side);
    render_bubble(bubble, avatar, 0, 0, nullptr, 0);
    layers.avatar = &avatar;
    first = std::min<std::int64_t>(first, layers.avatar_y);
    last = std::max<std::int64_t>(last, std::int64_t(layers.avatar_y) + bubble.side);
  }
  layers.top = std::int32_t(std::clamp<std::int64_t>(first, INT32_MIN, INT32_MAX));
  layers.bottom = std::int32_t(std::clamp<std::int64_t>(last, INT32_MIN, INT32_MAX));
  return layers;
}

// One core's time for the layers in these rows: the card by its paint, the rest cleared.
double minimize_work(const MinimizeLayers& layers, const raster::Surface& rows) {
  double all = double(rows.width()) * rows.height();
  double card = std::clamp(double(layers.w) * std::min<double>(layers.h, rows.height()), 0.0, all);
  return card * (layers.picture ? SCALED_PIXEL_NS : COPIED_PIXEL_NS) + (all - card) * CLEARED_PIXEL_NS;
}

void draw_layers(const MinimizeLayers& layers, raster::Surface& rows, std::uint32_t rows_per_band) {
  // The rows (or band) are cleared as the card is drawn; the avatar goes over it. Both only touch the
  // target's own rows, so a band gets exactly the whole frame's pixels.
  draw_whole_or_in_bands(rows, rows_per_band, [&](raster::Surface& target) {
    raster::clear_and_fill(target, *layers.card, layers.panel, layers.picture ? &*layers.picture : nullptr);
    if (layers.avatar) raster::draw_surface(target, *layers.avatar, layers.avatar_x, layers.avatar_y, layers.avatar_opacity);
  });
}

void draw_planned(raster::Surface& frame, Bubble& bubble, const MinimizeScene& scene, float dx, float dy, float t,
                  DrawnRows* kept) {
  MinimizeLayers layers = minimize_layers(bubble, scene, dx, dy, t);
  raster::Surface rows = rows_to_draw(frame, kept, layers.top, layers.bottom);
  BandPlan plan = animation_band_plan(rows.height(), minimize_work(layers, rows));
  draw_layers(layers, rows, plan.bands > 1 ? plan.rows_per_band : 0);
}

}  // namespace

void draw_minimize_frame(raster::Surface& frame, Bubble& bubble, const MinimizeScene& scene, float dx, float dy,
                         float t) {
  draw_planned(frame, bubble, scene, dx, dy, t, nullptr);
}

void draw_minimize_frame(raster::Surface& frame, Bubble& bubble, const MinimizeScene& scene, float dx, float dy,
                         float t, DrawnRows& kept) {
  draw_planned(frame, bubble, scene, dx, dy, t, &kept);
}

void draw_minimize_frame(raster::Surface& frame, Bubble& bubble, const MinimizeScene& scene, float dx, float dy,
                         float t, std::uint32_t rows_per_band) {
  draw_layers(minimize_layers(bubble, scene, dx, dy, t), frame, rows_per_band);
}
