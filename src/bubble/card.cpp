#include "bubble/card.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>
#include <utility>

#include "bubble/drawing.h"
#include "core/fault.h"

namespace {
constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 6.2831855f;
}  // namespace

std::vector<Vec2> card_outline(const CardOverlay& card) {
  float l = std::min({card.radius, card.w / 2.0f, card.h / 2.0f});
  const Vec2 centres[4] = {{card.x + card.w - l, card.y + card.h - l},
                           {card.x + l, card.y + card.h - l},
                           {card.x + l, card.y + l},
                           {card.x + card.w - l, card.y + l}};
  std::vector<Vec2> points;
  points.reserve(70);
  points.push_back({card.x + card.w, card.y + card.h / 2.0f});
  for (int k = 0; k < 4; ++k)
    for (int m = 0; m <= 16; ++m) {
      float alpha = (float(m) / 16.0f + float(k)) * PI / 2.0f;
      points.push_back({centres[k].x + l * std::cos(alpha), centres[k].y + l * std::sin(alpha)});
    }
  points.push_back(points.front());
  return points;
}

std::vector<Vec2> resample(const std::vector<Vec2>& line, int count) {
  std::vector<float> lengths = segment_lengths(line);
  float total = 0;
  for (float v : lengths) total += v;
  std::vector<Vec2> out;
  out.reserve(count);
  std::size_t seg = 0;
  float seg_start = 0;
  for (int j = 0; j < count; ++j) {
    float target = float(j) / float(count) * total;
    while (target > seg_start + lengths[seg] && seg + 1 < lengths.size()) {
      seg_start += lengths[seg];
      ++seg;
    }
    float f = lengths[seg] > 0 ? std::clamp((target - seg_start) / lengths[seg], 0.0f, 1.0f) : 0.0f;
    const Vec2 &a = line[seg], &b = line[seg + 1];
    out.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
  }
  return out;
}

std::vector<Vec2> morph_points(const std::vector<Vec2>& card, const std::array<float, RING_POINTS>& radii, Vec2 p,
                               float dmax, float progress) {
  std::vector<Vec2> out(card.size());
  int n = int(card.size());
  for (int j = 0; j < n; ++j) {
    float theta = float(j) / float(n) * TWO_PI;
    float x = theta / TWO_PI * 96.0f;
    float fl = std::floor(x);
    int i = int(fl) % RING_POINTS;
    float radius = radii[i] + (x - fl) * (radii[(i + 1) % RING_POINTS] - radii[i]);
    Vec2 blob{p.x + radius * std::cos(theta), p.y + radius * std::sin(theta)};
    const Vec2& q = card[j];
    float d = std::hypot(q.x - p.x, q.y - p.y);
    float s = std::clamp((progress - 0.35f * d / dmax) / 0.65f, 0.0f, 1.0f);
    float u = s - 1.0f;
    float w = 1.0f + u * u + 2.0f * u * u * u;
    out[j] = {blob.x + (q.x - blob.x) * w, blob.y + (q.y - blob.y) * w};
  }
  return out;
}

MorphBody morph_body(const CardOverlay& card, const std::array<float, RING_POINTS>& radii, Vec2 p, float r0,
                     float progress) {
  std::vector<Vec2> points = resample(card_outline(card), CARD_POINTS);
  float dmax = 1.0f;
  for (const Vec2& q : points) dmax = std::max(dmax, std::hypot(q.x - p.x, q.y - p.y));
  MorphBody body{outline_path(morph_points(points, radii, p, dmax, progress)), p, r0};
  float g = progress * progress * (3.0f - 2.0f * progress);
  body.centre = {p.x + (card.x + card.w / 2.0f - p.x) * g, p.y + (card.y + card.h / 2.0f - p.y) * g};
  body.radius = r0 + (std::hypot(card.w, card.h) / 2.0f - r0) * g;
  return body;
}

namespace {

ScreenRect within(const ScreenRect& box, const raster::Surface& frame) {
  auto w = std::int32_t(frame.width()), h = std::int32_t(frame.height());
  ScreenRect r{std::clamp(box.left, 0, w), std::clamp(box.top, 0, h), std::clamp(box.right, 0, w), std::clamp(box.bottom, 0, h)};
  if (r.right <= r.left || r.bottom <= r.top) return {0, 0, 1, 1};  // one transparent pixel
  return r;
}

}  // namespace

ScreenRect render_bands(const Bubble& bubble, raster::Surface& frame, std::uint32_t rows_per_band, float dx, float dy,
                        const CardOverlay* overlay, float progress) {
  // The outlines are worked out once, in the calling thread's scene; each band fills its own rows
  // from them.
  BubbleScene& scene = thread_scene();
  make_bubble_scene(scene, bubble, dx, dy, overlay, progress);
  draw_in_bands(frame, rows_per_band, [&](raster::Surface& band) { paint_bubble(scene, band); });
  return within(scene.drawn, frame);
}

ScreenRect render_bubble(Bubble& bubble, raster::Surface& frame, float dx, float dy, const CardOverlay* overlay,
                         float progress) {
  if (overlay) {
    BandPlan plan = animation_band_plan(frame.width(), frame.height());
    if (plan.bands > 1) return render_bands(bubble, frame, plan.rows_per_band, dx, dy, overlay, progress);
  }
  BubbleScene& scene = thread_scene();
  make_bubble_scene(scene, bubble, dx, dy, overlay, progress);
  paint_bubble(scene, frame);
  return within(scene.drawn, frame);
}
