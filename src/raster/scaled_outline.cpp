// An outline made from another's polygons, scaled: nested copies of one shape (the avatar's glow)
// cost a multiply per point instead of cutting the same curves again at every size.
#include <cmath>

#include "raster/raster.h"

namespace raster {

namespace {
// Twice the area of points [begin, end) taken every step-th, as a polygon, about centre.
float twice_area(const Point* p, std::uint32_t begin, std::uint32_t end, std::uint32_t step, Point centre) {
  float sum = 0;
  std::uint32_t last = begin + (end - 1 - begin) / step * step;
  float px = p[last].x - centre.x, py = p[last].y - centre.y;
  for (std::uint32_t i = begin; i < end; i += step) {
    float qx = p[i].x - centre.x, qy = p[i].y - centre.y;
    sum += px * qy - py * qx;
    px = qx;
    py = qy;
  }
  return sum;
}
}  // namespace

void Outline::set_scaled(const Outline& source, Point centre, const float* factors, int count, int every) {
  polygons_.clear();
  if (&source == this || count <= 0) return;
  const detail::Polygons& from = source.polygons_;
  const Point* p = from.points.data();
  auto step_of = [&](std::uint32_t begin, std::uint32_t end) {
    return every > 1 && end - begin >= 8 * std::uint32_t(every) ? std::uint32_t(every) : 1;
  };
  // The points each copy keeps: the copies are laid one after the other, a polygon at the same
  // place in each.
  std::uint32_t kept = 0, begin = 0;
  for (std::uint32_t end : from.ends) {
    std::uint32_t step = step_of(begin, end);
    kept += (end - begin + step - 1) / step;
    begin = end;
  }
  const std::size_t polygons = from.ends.size();
  polygons_.points.resize(std::size_t(count) * kept);
  polygons_.ends.resize(std::size_t(count) * polygons);
  Point* out = polygons_.points.data();
  std::uint32_t at = 0;
  begin = 0;
  for (std::size_t i = 0; i < polygons; ++i) {
    const std::uint32_t end = from.ends[i], step = step_of(begin, end);
    // Fewer points cut the corners: the polygon is widened about the centre to its full area.
    float widen = 1;
    if (step > 1) {
      float full = twice_area(p, begin, end, 1, centre), cut = twice_area(p, begin, end, step, centre);
      if (full / cut > 1) widen = std::sqrt(full / cut);
    }
    const std::uint32_t n = (end - begin + step - 1) / step;
    for (int j = 0; j < count; ++j) {
      const float k = step > 1 ? factors[j] * widen : factors[j];
      Point* q = out + std::size_t(j) * kept + at;
      for (std::uint32_t s = begin; s < end; s += step, ++q) *q = {centre.x + (p[s].x - centre.x) * k, centre.y + (p[s].y - centre.y) * k};
      polygons_.ends[std::size_t(j) * polygons + i] = std::uint32_t(j) * kept + at + n;
    }
    at += n;
    begin = end;
  }
}

}  // namespace raster
