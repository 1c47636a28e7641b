#include "bubble/card.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <utility>

#include "bubble/drawing.h"
#include "bubble/thread_kept.h"
#include "core/fault.h"

namespace {
constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 6.2831855f;
}  // namespace

namespace {

void card_outline_into(const CardOverlay& card, std::vector<Vec2>& points) {
  float l = std::min({card.radius, card.w / 2.0f, card.h / 2.0f});
  const Vec2 centres[4] = {{card.x + card.w - l, card.y + card.h - l},
                           {card.x + l, card.y + card.h - l},
                           {card.x + l, card.y + l},
                           {card.x + card.w - l, card.y + l}};
  points.clear();
  points.push_back({card.x + card.w, card.y + card.h / 2.0f});
  for (int k = 0; k < 4; ++k)
    for (int m = 0; m <= 16; ++m) {
      float alpha = (float(m) / 16.0f + float(k)) * PI / 2.0f;
      points.push_back({centres[k].x + l * std::cos(alpha), centres[k].y + l * std::sin(alpha)});
    }
  points.push_back(points.front());
}

void resample_into(const std::vector<Vec2>& line, int count, std::vector<float>& lengths, std::vector<Vec2>& out) {
  lengths.clear();
  float total = 0;
  for (std::size_t i = 1; i < line.size(); ++i) {
    lengths.push_back(std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y));
    total += lengths.back();
  }
  out.clear();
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
}

// Where point j of n lies around the blob: its direction and its place among the ring's radii. They
// depend on n alone, so a drawing thread works them out once.
struct Bearing {
  float cos, sin;
  int ring;         // the radius before it
  float toward;     // how far it lies toward the next radius
};

void bearings_into(int n, std::vector<Bearing>& out) {
  out.resize(std::size_t(n));
  for (int j = 0; j < n; ++j) {
    float theta = float(j) / float(n) * TWO_PI;
    float x = theta / TWO_PI * 96.0f;
    float fl = std::floor(x);
    out[std::size_t(j)] = {std::cos(theta), std::sin(theta), int(fl) % RING_POINTS, x - fl};
  }
}

// The card's points moved toward the blob; distances[j]: point j's distance from p.
void morph_points_into(const std::vector<Vec2>& card, const std::vector<Bearing>& bearings,
                       const std::vector<float>& distances, const std::array<float, RING_POINTS>& radii, Vec2 p,
                       float dmax, float progress, std::vector<Vec2>& out) {
  int n = int(card.size());
  out.resize(card.size());
  for (int j = 0; j < n; ++j) {
    const Bearing& b = bearings[std::size_t(j)];
    int i = b.ring;
    float radius = radii[i] + b.toward * (radii[(i + 1) % RING_POINTS] - radii[i]);
    Vec2 blob{p.x + radius * b.cos, p.y + radius * b.sin};
    const Vec2& q = card[j];
    float s = std::clamp((progress - 0.35f * distances[std::size_t(j)] / dmax) / 0.65f, 0.0f, 1.0f);
    float u = s - 1.0f;
    float w = 1.0f + u * u + 2.0f * u * u * u;
    out[j] = {blob.x + (q.x - blob.x) * w, blob.y + (q.y - blob.y) * w};
  }
}

void distances_into(const std::vector<Vec2>& card, Vec2 p, std::vector<float>& out) {
  out.resize(card.size());
  for (std::size_t j = 0; j < card.size(); ++j) out[j] = std::hypot(card[j].x - p.x, card[j].y - p.y);
}

// The morph's points, kept by the thread that draws it: the card's even points stay while the card
// does (every frame of an animation), and no frame allocates for them.
struct MorphMemory {
  bool known = false;
  float x = 0, y = 0, w = 0, h = 0, radius = 0;
  std::vector<Vec2> outline, even, points;
  std::vector<float> lengths, distances;
  std::vector<Bearing> bearings;
};
thread_local MorphMemory* MORPH_MEMORY = nullptr;

const std::vector<Vec2>& even_card_points(MorphMemory& memory, const CardOverlay& card) {
  bool same = memory.known && memory.x == card.x && memory.y == card.y && memory.w == card.w && memory.h == card.h &&
              memory.radius == card.radius;
  if (!same) {
    card_outline_into(card, memory.outline);
    resample_into(memory.outline, CARD_POINTS, memory.lengths, memory.even);
    if (memory.bearings.size() != memory.even.size()) bearings_into(int(memory.even.size()), memory.bearings);
    memory.known = true, memory.x = card.x, memory.y = card.y, memory.w = card.w, memory.h = card.h;
    memory.radius = card.radius;
  }
  return memory.even;
}

}  // namespace

std::vector<Vec2> card_outline(const CardOverlay& card) {
  std::vector<Vec2> points;
  card_outline_into(card, points);
  return points;
}

std::vector<Vec2> resample(const std::vector<Vec2>& line, int count) {
  std::vector<float> lengths;
  std::vector<Vec2> out;
  resample_into(line, count, lengths, out);
  return out;
}

std::vector<Vec2> morph_points(const std::vector<Vec2>& card, const std::array<float, RING_POINTS>& radii, Vec2 p,
                               float dmax, float progress) {
  std::vector<Bearing> bearings;
  std::vector<float> distances;
  std::vector<Vec2> out;
  bearings_into(int(card.size()), bearings);
  distances_into(card, p, distances);
  morph_points_into(card, bearings, distances, radii, p, dmax, progress, out);
  return out;
}

MorphCentre morph_body_into(raster::Path& path, const CardOverlay& card, const std::array<float, RING_POINTS>& radii,
                            Vec2 p, float r0, float progress) {
  MorphMemory& memory = kept_for_thread(MORPH_MEMORY, [] { return std::optional<MorphMemory>(std::in_place); });
  const std::vector<Vec2>& points = even_card_points(memory, card);
  distances_into(points, p, memory.distances);
  float dmax = 1.0f;
  for (float d : memory.distances) dmax = std::max(dmax, d);
  morph_points_into(points, memory.bearings, memory.distances, radii, p, dmax, progress, memory.points);
  outline_path(memory.points, path);
  float g = progress * progress * (3.0f - 2.0f * progress);
  return {{p.x + (card.x + card.w / 2.0f - p.x) * g, p.y + (card.y + card.h / 2.0f - p.y) * g},
          r0 + (std::hypot(card.w, card.h) / 2.0f - r0) * g};
}

MorphBody morph_body(const CardOverlay& card, const std::array<float, RING_POINTS>& radii, Vec2 p, float r0,
                     float progress) {
  MorphBody body;
  MorphCentre made = morph_body_into(body.path, card, radii, p, r0, progress);
  body.centre = made.centre;
  body.radius = made.radius;
  return body;
}

namespace {

ScreenRect within(const ScreenRect& box, const raster::Surface& frame) {
  auto w = std::int32_t(frame.width()), h = std::int32_t(frame.height());
  ScreenRect r{std::clamp(box.left, 0, w), std::clamp(box.top, 0, h), std::clamp(box.right, 0, w), std::clamp(box.bottom, 0, h)};
  if (r.right <= r.left || r.bottom <= r.top) return {0, 0, 1, 1};  // one transparent pixel
  return r;
}

// One core's time for the scene in these rows: its drawn box by what is drawn there, the rest cleared;
// the card's pixels the frame holds already are left as they are.
double scene_work(const BubbleScene& scene, const raster::Surface& rows, const raster::HeldRuns* held) {
  auto top = std::int32_t(rows.top()), bottom = top + std::int32_t(rows.height());
  double width = std::clamp(scene.drawn.right, 0, std::int32_t(rows.width())) - std::clamp(scene.drawn.left, 0, std::int32_t(rows.width()));
  double height = std::clamp(scene.drawn.bottom, top, bottom) - std::clamp(scene.drawn.top, top, bottom);
  double drawn = std::max(0.0, width) * std::max(0.0, height);
  double all = double(rows.width()) * rows.height();
  double kept = held ? std::min(drawn, double(held->pixels(top, bottom))) : 0.0;
  return (drawn - kept) * (scene.card_only ? COPIED_PIXEL_NS : LAYERED_PIXEL_NS) + kept * HELD_PIXEL_NS +
         (all - drawn) * CLEARED_PIXEL_NS;
}

// The scene made and drawn into the rows of the frame that need it: in bands of rows_per_band rows
// (0: whole), or without it as many as its work is worth.
ScreenRect render(const Bubble& bubble, raster::Surface& frame, float dx, float dy, const CardOverlay* overlay,
                  float progress, DrawnRows* kept, std::optional<std::uint32_t> rows_per_band) {
  // The outlines are worked out once, in the calling thread's scene; each band fills its own rows
  // from them.
  BubbleScene& scene = thread_scene();
  make_bubble_scene(scene, bubble, dx, dy, overlay, progress);
  ScreenRect part = within(scene.drawn, frame);
  // Only the card drawn alone leaves pixels to keep; whatever else is drawn forgets them.
  raster::HeldRuns* held = kept ? kept->held : nullptr;
  if (held && !(scene.card_only && held->hold(*scene.card, frame.top(), frame.height()))) {
    held->forget();
    held = nullptr;
  }
  raster::Surface rows = rows_to_draw(frame, kept, part.top, part.bottom);
  if (!rows_per_band)
    rows_per_band = overlay ? animation_band_plan(rows.height(), scene_work(scene, rows, held)).rows_per_band : 0;
  draw_whole_or_in_bands(rows, *rows_per_band, [&](raster::Surface& band) { paint_bubble(scene, band, held); });
  return part;
}

}  // namespace

ScreenRect render_bands(const Bubble& bubble, raster::Surface& frame, std::uint32_t rows_per_band, float dx, float dy,
                        const CardOverlay* overlay, float progress, DrawnRows* kept) {
  if (rows_per_band == 0) fault("chunk size must be non-zero");
  return render(bubble, frame, dx, dy, overlay, progress, kept, rows_per_band);
}

ScreenRect render_bubble(Bubble& bubble, raster::Surface& frame, float dx, float dy, const CardOverlay* overlay,
                         float progress, DrawnRows* kept) {
  return render(bubble, frame, dx, dy, overlay, progress, kept, std::nullopt);
}
