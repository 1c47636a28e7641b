// An outline made from another's polygons, scaled: nested copies of one shape (the avatar's glow)
// cost a multiply per point instead of cutting the same curves again at every size.
#include "raster/raster.h"

namespace raster {

void Outline::set_scaled(const Outline& source, Point centre, const float* factors, int count) {
  polygons_.clear();
  if (&source == this) return;
  const detail::Polygons& from = source.polygons_;
  for (int j = 0; j < count; ++j) {
    const float k = factors[j];
    const auto base = std::uint32_t(polygons_.points.size());
    for (const Point& q : from.points) polygons_.points.push_back({centre.x + (q.x - centre.x) * k, centre.y + (q.y - centre.y) * k});
    for (std::uint32_t end : from.ends) polygons_.ends.push_back(base + end);
  }
}

}  // namespace raster
