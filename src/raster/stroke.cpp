// Strokes as polygons: one quadrilateral per line piece, one polygon per join and per round cap,
// all turned the same way, so their non-zero union is the stroke with no seam where they meet.
#include <algorithm>
#include <cmath>

#include "raster/geometry.h"

namespace raster::detail {

namespace {

constexpr float PI = 3.14159265358979f;
// More dash pieces than this along one path is taken for a pattern that cannot be drawn.
constexpr float MAX_DASH_PIECES = 200000;

// |b − a| without the library's guard against overflow, which coordinates of a frame never need.
float distance(Point a, Point b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

float shoelace(const Point* p, std::size_t n) {
  float area = 0;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) area += (p[j].x - p[i].x) * (p[j].y + p[i].y);
  return area;
}

// The polyline without repeated points (and without a last point equal to the first when closed).
void clean(const Point* p, std::size_t n, bool closed, std::vector<Point>& out) {
  out.clear();
  for (std::size_t i = 0; i < n; ++i) {
    if (!out.empty() && std::fabs(out.back().x - p[i].x) < 1e-5f && std::fabs(out.back().y - p[i].y) < 1e-5f)
      continue;
    out.push_back(p[i]);
  }
  while (closed && out.size() > 1 && std::fabs(out.back().x - out.front().x) < 1e-5f &&
         std::fabs(out.back().y - out.front().y) < 1e-5f)
    out.pop_back();
}

struct Outliner {
  const Stroke& stroke;
  Polygons& out;
  float hw;
  std::vector<Point>&scratch, &points, &offsets, &left, &right;
  std::vector<float>& retreats;

  void add_polygon(std::vector<Point>& poly) {
    if (poly.size() < 3) return;
    float area = shoelace(poly.data(), poly.size());
    if (!(std::fabs(area) > 1e-9f)) return;
    if (area > 0)
      out.points.insert(out.points.end(), poly.begin(), poly.end());
    else
      out.points.insert(out.points.end(), poly.rbegin(), poly.rend());
    out.finish();
  }

  static Point unit(Point a, Point b) {
    float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    return {dx / len, dy / len};
  }

  void segment(Point a, Point b) {
    Point d = unit(a, b);
    float nx = -d.y * hw, ny = d.x * hw;
    scratch = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
    add_polygon(scratch);
  }

  void join(Point v, Point da, Point db) {
    float cross = da.x * db.y - da.y * db.x, dot = da.x * db.x + da.y * db.y;
    if (std::fabs(cross) < 1e-6f && dot > 0) return;
    float sgn = cross > 0 ? -1.0f : 1.0f;
    Point na{-da.y * hw * sgn, da.x * hw * sgn}, nb{-db.y * hw * sgn, db.x * hw * sgn};
    Point pa{v.x + na.x, v.y + na.y}, pb{v.x + nb.x, v.y + nb.y};
    scratch.clear();
    scratch.push_back(v);
    if (stroke.join == Join::round) {
      float a0 = std::atan2(na.y, na.x), a1 = std::atan2(nb.y, nb.x), sweep = a1 - a0;
      if (sweep > PI) sweep -= 2 * PI;
      if (sweep < -PI) sweep += 2 * PI;
      arc_points(v, hw, a0, a0 + sweep, scratch);
    } else {
      scratch.push_back(pa);
      float limit = stroke.miter_limit;
      if (dot > -0.9999f && 2 / (1 + dot) <= limit * limit)
        scratch.push_back({v.x + (na.x + nb.x) / (1 + dot), v.y + (na.y + nb.y) / (1 + dot)});
      scratch.push_back(pb);
    }
    add_polygon(scratch);
  }

  // A round cap at p, on the side away from direction d (d points into the line).
  void cap(Point p, Point d) {
    float a0 = std::atan2(d.x, -d.y);  // the angle of the normal (-d.y, d.x)
    scratch.clear();
    arc_points(p, hw, a0, a0 + PI, scratch);
    add_polygon(scratch);
  }

  void dot(Point p) {
    scratch.clear();
    arc_points(p, hw, 0, 2 * PI, scratch);
    scratch.pop_back();
    add_polygon(scratch);
  }

  // A line whose every join is a gentle miter, as the polygons between its two offset lines (two
  // for a closed line: the outer one, and the inner one turned the other way to cut the hole; one
  // for an open line). The union of the pieces and joins is exactly that area, but with four times
  // fewer edges and no overlaps, whose coverage would add up at the edges. False, and nothing
  // added, when a join is sharp, beyond the miter limit or would fold the inner offset.
  bool offset_outline(const Point* p, std::size_t n, bool closed) {
    if (stroke.join != Join::miter) return false;
    std::size_t segments = closed ? n : n - 1;
    // offsets[i]: the miter offset at vertex i (normal × hw at an open end); retreat[i]: how far the
    // inner offset lines cross before the vertex, along each line.
    offsets.resize(n);
    retreats.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      bool end = !closed && (i == 0 || i + 1 == n);
      Point da = unit(p[(i + n - 1) % n], p[i]), db = unit(p[i], p[(i + 1) % n]);
      if (end) {
        Point d = i == 0 ? db : da;
        offsets[i] = {-d.y * hw, d.x * hw};
        retreats[i] = 0;
        continue;
      }
      float cross = da.x * db.y - da.y * db.x, dot = da.x * db.x + da.y * db.y;
      // A quarter turn at most, within the miter limit.
      if (!(dot > 0) || 2 / (1 + dot) > stroke.miter_limit * stroke.miter_limit) return false;
      offsets[i] = {(-da.y - db.y) * hw / (1 + dot), (da.x + db.x) * hw / (1 + dot)};
      retreats[i] = hw * std::fabs(cross) / (1 + dot);
    }
    for (std::size_t i = 0; i < segments; ++i) {
      std::size_t j = (i + 1) % n;
      float length = distance(p[i], p[j]);
      if (!(retreats[i] + retreats[j] < length)) return false;
    }
    left.clear();
    right.clear();
    for (std::size_t i = 0; i < n; ++i) {
      left.push_back({p[i].x + offsets[i].x, p[i].y + offsets[i].y});
      right.push_back({p[i].x - offsets[i].x, p[i].y - offsets[i].y});
    }
    if (!closed) {
      left.insert(left.end(), right.rbegin(), right.rend());
      add_polygon(left);
      return true;
    }
    float left_area = shoelace(left.data(), n), right_area = shoelace(right.data(), n);
    if (!(left_area * right_area > 0)) return false;  // the offsets turn opposite ways: not a ring
    std::vector<Point>& outer = std::fabs(left_area) > std::fabs(right_area) ? left : right;
    std::vector<Point>& inner = &outer == &left ? right : left;
    add_polygon(outer);
    // Turned against the outer one, whatever add_polygon made of it.
    if (shoelace(inner.data(), n) > 0) std::reverse(inner.begin(), inner.end());
    out.points.insert(out.points.end(), inner.begin(), inner.end());
    out.finish();
    return true;
  }

  void polyline(const Point* raw, std::size_t count, bool closed) {
    clean(raw, count, closed, points);
    const Point* p = points.data();
    std::size_t n = points.size();
    if (n == 0) return;
    if (n < 3) closed = false;
    if (n == 1) {
      if (stroke.cap == Cap::round) dot(p[0]);
      return;
    }
    if (offset_outline(p, n, closed)) {
      if (!closed && stroke.cap == Cap::round) {
        cap(p[0], unit(p[0], p[1]));
        cap(p[n - 1], unit(p[n - 1], p[n - 2]));
      }
      return;
    }
    std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) segment(p[i], p[(i + 1) % n]);
    if (closed) {
      for (std::size_t i = 0; i < n; ++i) join(p[i], unit(p[(i + n - 1) % n], p[i]), unit(p[i], p[(i + 1) % n]));
      return;
    }
    for (std::size_t i = 1; i + 1 < n; ++i) join(p[i], unit(p[i - 1], p[i]), unit(p[i], p[i + 1]));
    if (stroke.cap == Cap::round) {
      cap(p[0], unit(p[0], p[1]));
      Point d = unit(p[n - 1], p[n - 2]);
      cap(p[n - 1], d);
    }
  }
};

}  // namespace

bool stroke_polygons(const Path& path, const Stroke& stroke, Polygons& out, StrokeScratch& work) {
  out.clear();
  if (!(stroke.width > 0) || !std::isfinite(stroke.width) || !path.valid()) return false;
  const std::vector<float>& dashes = stroke.dashes;
  float total = 0;
  if (!dashes.empty()) {
    if (dashes.size() % 2 != 0 || !std::isfinite(stroke.dash_offset)) return false;
    for (float d : dashes) {
      if (!(d >= 0) || !std::isfinite(d)) return false;
      total += d;
    }
    if (!(total > 0) || !std::isfinite(total)) return false;
  }
  Polylines& lines = work.lines;
  flatten(path, lines);
  Outliner outliner{stroke,        out,          stroke.width / 2, work.polygon, work.points,
                    work.offsets,  work.left,    work.right,       work.retreats};
  std::vector<Point>&line = work.line, &piece = work.piece, &first = work.first;
  std::uint32_t begin = 0;
  for (std::size_t k = 0; k < lines.lines.ends.size(); ++k) {
    std::uint32_t end = lines.lines.ends[k];
    bool closed = lines.closed[k];
    clean(lines.lines.points.data() + begin, end - begin, closed, line);
    begin = end;
    if (dashes.empty()) {
      outliner.polyline(line.data(), line.size(), closed && line.size() > 2);
      continue;
    }
    if (closed && line.size() > 1) line.push_back(line.front());
    float length = 0;
    for (std::size_t i = 1; i < line.size(); ++i) length += distance(line[i - 1], line[i]);
    if (length / total > MAX_DASH_PIECES) {
      out.clear();
      return false;
    }
    // Where the offset puts the start inside the pattern.
    float phase = std::fmod(stroke.dash_offset, total);
    if (phase < 0) phase += total;
    std::size_t index = 0;
    while (phase >= dashes[index] && phase > 0) {
      phase -= dashes[index];
      index = (index + 1) % dashes.size();
    }
    float left = dashes[index] - phase;
    bool on = index % 2 == 0, first_on = on, cut = false;
    bool have_first = false;
    piece.clear();
    if (on && !line.empty()) piece.push_back(line.front());
    auto finish_piece = [&] {
      if (!have_first && first_on && !cut) {
        first = piece;
        have_first = true;
      } else {
        outliner.polyline(piece.data(), piece.size(), false);
      }
      piece.clear();
    };
    for (std::size_t i = 1; i < line.size(); ++i) {
      Point a = line[i - 1], b = line[i];
      float seg = distance(a, b), pos = 0;
      while (seg - pos > left) {
        pos += left;
        float f = pos / seg;
        Point q{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
        if (on) {
          piece.push_back(q);
          finish_piece();
          cut = true;
        } else {
          piece.push_back(q);
        }
        on = !on;
        index = (index + 1) % dashes.size();
        left = dashes[index];
      }
      left -= seg - pos;
      if (on) piece.push_back(b);
    }
    if (!cut && first_on) {
      // The whole polyline lies within one dash.
      outliner.polyline(line.data(), closed ? line.size() - 1 : line.size(), closed && line.size() > 3);
      continue;
    }
    if (on && closed && have_first) {
      // A closed line that ends inside a dash continues into its first dash.
      piece.insert(piece.end(), first.begin() + 1, first.end());
      outliner.polyline(piece.data(), piece.size(), false);
    } else {
      if (on) outliner.polyline(piece.data(), piece.size(), false);
      if (have_first) outliner.polyline(first.data(), first.size(), false);
    }
  }
  return true;
}

}  // namespace raster::detail
