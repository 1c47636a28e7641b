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
  if (&source == this) return;
  const detail::Polygons& from = source.polygons_;
  const Point* p = from.points.data();
  for (int j = 0; j < count; ++j) {
    std::uint32_t begin = 0;
    for (std::uint32_t end : from.ends) {
      // Fewer points cut the corners: the polygon is widened about the centre to its full area.
      std::uint32_t step = every > 1 && end - begin >= 8 * std::uint32_t(every) ? std::uint32_t(every) : 1;
      float k = factors[j];
      if (step > 1) {
        float full = twice_area(p, begin, end, 1, centre), kept = twice_area(p, begin, end, step, centre);
        if (full / kept > 1) k *= std::sqrt(full / kept);
      }
      for (std::uint32_t i = begin; i < end; i += step)
        polygons_.points.push_back({centre.x + (p[i].x - centre.x) * k, centre.y + (p[i].y - centre.y) * k});
      polygons_.ends.push_back(std::uint32_t(polygons_.points.size()));
      begin = end;
    }
  }
}

}  // namespace raster
