#include "bubble/minimize_frame.h"

#include <algorithm>
#include <cmath>

#include "bubble/card.h"
#include "bubble/drawing.h"
#include "core/fault.h"
#include "core/themes.h"

std::int32_t whole_pixels(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return std::int32_t(v);
}

void draw_minimize_frame(raster::Surface& frame, Bubble& bubble, const MinimizeScene& scene, float dx, float dy,
                         float t) {
  BandPlan plan = animation_band_plan(frame.width(), frame.height());
  draw_minimize_frame(frame, bubble, scene, dx, dy, t, plan.bands > 1 ? plan.rows_per_band : 0);
}

void draw_minimize_frame(raster::Surface& frame, Bubble& bubble, const MinimizeScene& scene, float dx, float dy,
                         float t, std::uint32_t rows_per_band) {
  const ScreenRect& from = scene.reader;
  const ScreenRect& to = scene.mini ? *scene.mini : scene.reader;
  float a = t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
  auto edge = [&](std::int32_t reader, std::int32_t target, std::int32_t origin) {
    return float(reader) + (float(target) - float(reader)) * a - float(origin);
  };
  float left = edge(from.left, to.left, scene.box_left), top = edge(from.top, to.top, scene.box_top);
  float right = edge(from.right, to.right, scene.box_left), bottom = edge(from.bottom, to.bottom, scene.box_top);
  float x = left, y = top, w = right - left, h = bottom - top;
  float r = std::max(0.0f, std::min({8.0f * scene.dpi_scale, w / 2.0f, h / 2.0f}));
  float k = 0.4477f * r;
  raster::Path card;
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
  raster::Paint panel_paint = raster::Paint::solid(rgba(panel, 1.0f - 0.2f * a));

  // The panel, then the fading picture over it, both in the card.
  float s = std::clamp(1.0f - t / 0.6f, 0.0f, 1.0f);
  std::optional<raster::Paint> picture;
  if (scene.snapshot && s > 0) {
    const raster::Surface& snap = *scene.snapshot;
    picture = raster::Paint::image(snap, s, w / float(snap.width()), h / float(snap.height()), x, y);
  }
  std::optional<raster::Surface> avatar = raster::Surface::make(bubble.side, bubble.side);
  if (!avatar) fault("bubble size");
  render_bubble(bubble, *avatar, 0, 0, nullptr, 0);
  std::int32_t avatar_x = whole_pixels(dx), avatar_y = whole_pixels(dy);
  float avatar_opacity = std::min(t / 0.35f, 1.0f);

  // The frame (or band) is cleared as the card is drawn; the avatar goes over it. Both only touch the
  // target's own rows, so a band gets exactly the whole frame's pixels.
  auto draw = [&](raster::Surface& target) {
    raster::clear_and_fill(target, card, panel_paint, picture ? &*picture : nullptr);
    raster::draw_surface(target, *avatar, avatar_x, avatar_y, avatar_opacity);
  };
  if (rows_per_band == 0) draw(frame);
  else draw_in_bands(frame, rows_per_band, draw);
}
