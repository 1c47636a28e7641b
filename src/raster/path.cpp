// Surfaces, masks, paths and paints, and the cutting of curves into lines.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "raster/geometry.h"
#include "raster/pixel.h"

namespace raster {

namespace {
// The product is taken in 64 bits because 65536 × 65536 would wrap to 0 in 32 bits and pass the
// limit.
bool size_ok(std::uint32_t width, std::uint32_t height) {
  return width > 0 && height > 0 && std::uint64_t(width) * height <= MAX_SURFACE_PIXELS;
}
bool finite(float v) { return std::isfinite(v); }
}  // namespace

// A new surface starts as zero bytes, which is transparent black, and pixels_ points into its own
// owned_ storage.
std::optional<Surface> Surface::make(std::uint32_t width, std::uint32_t height) {
  if (!size_ok(width, height)) return std::nullopt;
  Surface surface;
  surface.owned_.assign(std::size_t(width) * height * 4, 0);
  surface.pixels_ = surface.owned_.data();
  surface.width_ = width;
  surface.height_ = height;
  return surface;
}

// The surface borrows the caller's pixels: owned_ stays empty, so the memory must outlive the
// surface. Rows are taken as tightly packed, width × 4 bytes each, since fill writes them as one
// block.
std::optional<Surface> Surface::wrap(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                     std::int32_t top) {
  if (!pixels || !size_ok(width, height)) return std::nullopt;
  Surface surface;
  surface.top_ = top;
  surface.pixels_ = pixels;
  surface.width_ = width;
  surface.height_ = height;
  return surface;
}

Surface::Surface(Surface&& other) noexcept { *this = std::move(other); }

// Handles both kinds of surface: an owning one hands over its storage, a wrapped one only its
// pointer. The source ends with null pixels and zero size, which Paint::image refuses.
Surface& Surface::operator=(Surface&& other) noexcept {
  if (this == &other) return *this;
  // Must be decided before owned_ is moved, because the move takes the storage that this
  // comparison looks at.
  bool owns = other.pixels_ && other.pixels_ == other.owned_.data();
  owned_ = std::move(other.owned_);
  pixels_ = owns ? owned_.data() : other.pixels_;
  width_ = other.width_;
  height_ = other.height_;
  top_ = other.top_;
  other.pixels_ = nullptr;
  other.width_ = other.height_ = 0;
  return *this;
}

void Surface::fill(Color color) {
  std::uint32_t value = detail::premultiply(color);
  std::size_t count = std::size_t(width_) * height_;
  // A premultiplied value of 0 is four zero bytes, so one memset does the work of the pixel loop.
  if (value == 0) {
    std::memset(pixels_, 0, count * 4);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) detail::store(pixels_ + i * 4, value);
}

std::optional<Mask> Mask::make(std::uint32_t width, std::uint32_t height, std::int32_t top) {
  if (!size_ok(width, height)) return std::nullopt;
  Mask mask;
  mask.top_ = top;
  mask.bytes_.assign(std::size_t(width) * height, 0);
  mask.width_ = width;
  mask.height_ = height;
  return mask;
}

// Reuses the buffer without clearing it. Old bytes keep their linear index, not their row: going
// from 4 × 2 to 2 × 4 keeps all 8 bytes, but what was the second half of row 0 becomes row 1. Call
// clear when the old contents matter. On failure the mask is left unchanged.
bool Mask::reshape(std::uint32_t width, std::uint32_t height, std::int32_t top) {
  if (!size_ok(width, height)) return false;
  bytes_.resize(std::size_t(width) * height);
  width_ = width;
  height_ = height;
  top_ = top;
  return true;
}

void Mask::clear(std::uint8_t value) { std::fill(bytes_.begin(), bytes_.end(), value); }

// Keeps the rule flatten relies on: a drawing verb comes after a move with no close between them.
// The inserted move starts at the last stored point, or at the origin for an empty path.
void Path::ensure_started() {
  if (verbs_.empty() || verbs_.back() == Verb::close) {
    Point start = points_.empty() ? Point{0, 0} : points_.back();
    verbs_.push_back(Verb::move);
    points_.push_back(start);
  }
}

void Path::move_to(float x, float y) {
  verbs_.push_back(Verb::move);
  points_.push_back({x, y});
}

void Path::line_to(float x, float y) {
  // On an empty path the first line_to only sets the start point, whereas quad_to and cubic_to
  // draw from the origin.
  if (verbs_.empty()) {
    move_to(x, y);
    return;
  }
  ensure_started();
  verbs_.push_back(Verb::line);
  points_.push_back({x, y});
}

// Points go in as control then end, the order in which flatten takes them back out.
void Path::quad_to(float cx, float cy, float x, float y) {
  ensure_started();
  verbs_.push_back(Verb::quad);
  points_.push_back({cx, cy});
  points_.push_back({x, y});
}

void Path::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  ensure_started();
  verbs_.push_back(Verb::cubic);
  points_.push_back({c1x, c1y});
  points_.push_back({c2x, c2y});
  points_.push_back({x, y});
}

// Closing an empty path or closing twice adds nothing, so two close verbs never stand side by
// side.
void Path::close() {
  if (!verbs_.empty() && verbs_.back() != Verb::close) verbs_.push_back(Verb::close);
}

bool Path::add_circle(float cx, float cy, float r, bool clockwise) {
  // Written as !(r > 0) so that a NaN radius fails along with zero and negative ones.
  if (!(r > 0) || !finite(r) || !finite(cx) || !finite(cy)) return false;
  // Four quarter arcs from the rightmost point; the other way round, the same arcs mirrored in y.
  const float k = 0.5522847498f * r, s = clockwise ? r : -r, ks = clockwise ? k : -k;
  move_to(cx + r, cy);
  // With centre (0, 0), r = 1 and clockwise set, the arcs end at (0, 1), (-1, 0), (0, -1) and (1,
  // 0). Otherwise s and ks change sign and the first arc ends at (0, -1); the x offsets stay the
  // same.
  cubic_to(cx + r, cy + ks, cx + k, cy + s, cx, cy + s);
  cubic_to(cx - k, cy + s, cx - r, cy + ks, cx - r, cy);
  cubic_to(cx - r, cy - ks, cx - k, cy - s, cx, cy - s);
  cubic_to(cx + k, cy - s, cx + r, cy - ks, cx + r, cy);
  close();
  return true;
}

void Path::clear() {
  verbs_.clear();
  points_.clear();
}

// An empty path counts as invalid, as does one with a NaN or infinite coordinate.
bool Path::valid() const {
  if (verbs_.empty()) return false;
  for (const Point& p : points_)
    if (!finite(p.x) || !finite(p.y)) return false;
  return true;
}

Paint Paint::solid(Color color) {
  Paint paint;
  paint.kind = Kind::solid;
  paint.color = color;
  return paint;
}

std::optional<Paint> Paint::radial_gradient(Point start, Point centre, float radius, const ColorStop* stops,
                                            int count) {
  if (count < 2 || count > 3 || !(radius > 0) || !finite(radius)) return std::nullopt;
  if (!finite(start.x) || !finite(start.y) || !finite(centre.x) || !finite(centre.y)) return std::nullopt;
  Paint paint;
  paint.kind = Kind::radial;
  paint.radial.start = start;
  paint.radial.centre = centre;
  paint.radial.radius = radius;
  paint.radial.count = count;
  float last = 0;
  for (int i = 0; i < count; ++i) {
    const ColorStop& s = stops[i];
    if (!finite(s.position) || !finite(s.color.r) || !finite(s.color.g) || !finite(s.color.b) ||
        !finite(s.color.a))
      return std::nullopt;
    // Positions are clamped to 0..1 and never go down: 0.6, 0.3, 1.4 becomes 0.6, 0.6, 1. The
    // finite check has to come first, since a NaN would pass through the clamp.
    float position = std::max(last, std::clamp(s.position, 0.0f, 1.0f));
    paint.radial.stops[i] = {position, s.color};
    last = position;
  }
  return paint;
}

// The paint keeps a pointer to the surface, so the surface must stay alive and in place while the
// paint is used. Negative scales are accepted; only zero is refused.
std::optional<Paint> Paint::image(const Surface& image, float opacity, float sx, float sy, float tx, float ty) {
  if (!image.data() || !finite(opacity) || !finite(sx) || !finite(sy) || !finite(tx) || !finite(ty) || sx == 0 ||
      sy == 0)
    return std::nullopt;
  Paint paint;
  paint.kind = Kind::pattern;
  paint.pattern = {&image, std::clamp(opacity, 0.0f, 1.0f), sx, sy, tx, ty};
  return paint;
}

// Alpha is judged after to_byte, so one that converts to 0 counts as invisible. A gradient needs
// all its stops at 0, and a picture is judged by its opacity alone, not by its pixels.
bool Paint::invisible() const {
  switch (kind) {
    case Kind::solid:
      return detail::to_byte(color.a) == 0;
    case Kind::radial:
      for (int i = 0; i < radial.count; ++i)
        if (detail::to_byte(radial.stops[i].color.a) != 0) return false;
      return true;
    case Kind::pattern:
      return detail::to_byte(pattern.opacity) == 0;
  }
  return false;
}

namespace detail {

namespace {

// The parameter step of the pieces: Wang's bound keeps a piece of parameter length 1/n within the
// tolerance when factor × |second difference| ÷ n² ≤ tolerance. n is kept fractional: the pieces
// are 1/n long and the last one takes what is left, so the points move continuously with the curve.
// A whole count would jump at its thresholds, and a band of a frame (whose float coordinates round
// a little differently) would then flatten a curve otherwise than the whole frame does.
// The tolerance grows with the curve's radius of curvature, estimated from its chord² and second
// difference (radius_factor: chord² ÷ (radius_factor × |second difference|) stays under the true
// radius for a quadratic with 2, for a cubic with 6).
float curve_step(Point from, Point to, float ddx, float ddy, float factor, float radius_factor) {
  // For a quadratic from (0, 0) by (50, 50) to (100, 0), the second difference is (0, -100), so m
  // = 100 and the radius estimate is 10000 ÷ (2 × 100) = 50. If the tolerance came to 0.25, n
  // would be √(0.25 × 100 ÷ 0.25) = 10 and the step 0.1.
  float m = std::sqrt(ddx * ddx + ddy * ddy);
  float cx = to.x - from.x, cy = to.y - from.y;
  float radius = (cx * cx + cy * cy) / (radius_factor * m);  // +inf for a straight piece
  // A piece that comes back to its start (no chord) keeps the fine tolerance.
  float tolerance = radius > 0 ? std::clamp(RELATIVE_TOLERANCE * radius, TOLERANCE, MAX_TOLERANCE) : TOLERANCE;
  // The lower bound gives a straight piece a step of 1, so flatten adds no inner points; the upper
  // one caps the pieces at 256 per curve.
  float n = std::clamp(std::sqrt(factor * m / tolerance), 1.0f, 256.0f);
  return 1.0f / n;
}

}  // namespace

// Walks the verbs with at as the cursor into the points: move and line take one, quad two, cubic
// three, close none. Each contour becomes one polyline, and earlier contents of out are dropped.
void flatten(const Path& path, Polylines& out) {
  out.lines.clear();
  out.closed.clear();
  std::vector<Point>& pts = out.lines.points;
  const std::vector<Point>& src = path.points();
  std::size_t at = 0;
  Point start{0, 0}, cur{0, 0};
  bool open = false;
  // Does nothing when no contour is open, so a move or the end of the path right after a close
  // doesn't finish the line twice.
  auto end_line = [&](bool closed) {
    if (!open) return;
    out.lines.finish();
    // The flag is added only if finish left ends longer than closed, which keeps the two lists
    // matched index for index.
    if (out.closed.size() < out.lines.ends.size()) out.closed.push_back(closed);
    open = false;
  };
  for (Path::Verb verb : path.verbs()) {
    switch (verb) {
      case Path::Verb::move:
        end_line(false);
        cur = start = src[at++];
        pts.push_back(cur);
        open = true;
        break;
      case Path::Verb::line:
        cur = src[at++];
        pts.push_back(cur);
        break;
      case Path::Verb::quad: {
        Point c = src[at], e = src[at + 1];
        at += 2;
        float step = curve_step(cur, e, cur.x - 2 * c.x + e.x, cur.y - 2 * c.y + e.y, 0.25f, 2.0f);
        // With n = 2.5 the step is 0.4, giving points at t = 0.4 and 0.8. The end point is then
        // pushed as given, not evaluated, so the next segment starts exactly there.
        for (float t = step; t < 1; t += step) {
          float u = 1 - t;
          pts.push_back({u * u * cur.x + 2 * u * t * c.x + t * t * e.x, u * u * cur.y + 2 * u * t * c.y + t * t * e.y});
        }
        pts.push_back(e);
        cur = e;
        break;
      }
      case Path::Verb::cubic: {
        Point c1 = src[at], c2 = src[at + 1], e = src[at + 2];
        at += 3;
        // A cubic has two second differences. Taking the larger size on each axis covers both: (3,
        // -1) and (-2, 4) give (3, 4), so m = 5.
        float ax = cur.x - 2 * c1.x + c2.x, ay = cur.y - 2 * c1.y + c2.y;
        float bx = c1.x - 2 * c2.x + e.x, by = c1.y - 2 * c2.y + e.y;
        float step = curve_step(cur, e, std::max(std::fabs(ax), std::fabs(bx)), std::max(std::fabs(ay), std::fabs(by)),
                                0.75f, 6.0f);
        for (float t = step; t < 1; t += step) {
          float u = 1 - t;
          float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
          pts.push_back({w0 * cur.x + w1 * c1.x + w2 * c2.x + w3 * e.x, w0 * cur.y + w1 * c1.y + w2 * c2.y + w3 * e.y});
        }
        pts.push_back(e);
        cur = e;
        break;
      }
      case Path::Verb::close:
        // The start point isn't pushed again; the closed flag alone records the joining edge.
        end_line(true);
        cur = start;
        break;
    }
  }
  end_line(false);
}

// Appends to out without clearing it. Both end points are written, even for a zero sweep, and a1
// below a0 runs the arc backwards.
void arc_points(Point centre, float radius, float a0, float a1, std::vector<Point>& out) {
  // Steps of a fixed angle from a0, the last one shorter, for the same reason as curve_step.
  float sweep = a1 - a0;
  // A chord spanning this angle strays from the arc by radius × (1 - cos(step ÷ 2)), which is set
  // equal to TOLERANCE. The inner max avoids dividing by zero and gives radii at or below
  // TOLERANCE a step of π.
  float step = 2 * std::acos(std::max(-1.0f, 1 - TOLERANCE / std::max(radius, TOLERANCE)));
  // Limits the arc to about 1024 steps however large the radius.
  step = std::max(step, std::fabs(sweep) / 1024.0f);
  int n = int(std::fabs(sweep) / step);
  float signed_step = sweep < 0 ? -step : step;
  out.push_back({centre.x + radius * std::cos(a0), centre.y + radius * std::sin(a0)});
  for (int i = 1; i <= n; ++i) {
    float a = a0 + signed_step * float(i);
    // When the step divides the sweep evenly, the last stepped angle would land on a1, which is
    // pushed after the loop; stopping here avoids a doubled point. A sweep of 1 with step 0.3
    // gives 0, 0.3, 0.6, 0.9 and 1.
    if (std::fabs(a - a0) >= std::fabs(sweep)) break;
    out.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
  }
  out.push_back({centre.x + radius * std::cos(a1), centre.y + radius * std::sin(a1)});
}

}  // namespace detail
}  // namespace raster
