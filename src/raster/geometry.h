#pragma once
// Flattened geometry shared by the fills and the stroker.
#include <cmath>
#include <cstdint>
#include <vector>

#include "raster/raster.h"

namespace raster::detail {

// Curves are cut into lines no farther than this from the true curve, in pixels: fine enough that a
// circle of a few pixels keeps its area within a fraction of a percent.
constexpr float TOLERANCE = 0.015f;
// A gentle curve may stray a little farther, this share of its radius of curvature and at most
// MAX_TOLERANCE: the area it loses stays under a fifth of a percent, and the rings of the avatar (press
// ring, ripples, halo, lights) take a quarter fewer lines than at half this share.
constexpr float RELATIVE_TOLERANCE = 0.002f;
constexpr float MAX_TOLERANCE = 0.1f;

// Polylines of a path; closed[k] tells whether polyline k was closed.
struct Polylines {
  Polygons lines;
  std::vector<bool> closed;
};

// std::floor and std::ceil, exactly, without the library call that SSE2 alone needs for them.
inline float floor_of(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;  // already whole (or not a number)
  float t = float(std::int32_t(x));
  return t > x ? t - 1 : t;
}
inline float ceil_of(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;
  float t = float(std::int32_t(x));
  return t < x ? t + 1 : t;
}

void flatten(const Path& path, Polylines& out);

// The stroker's working lines, kept from one stroke to the next so that a stroke allocates nothing
// once they have grown.
struct StrokeScratch {
  Polylines lines;
  std::vector<Point> line, piece, first;  // a cleaned polyline, and the dash pieces cut from it
  std::vector<Point> polygon, points, offsets, left, right;
  std::vector<float> retreats;
};

// The outline of the stroke as polygons that all turn the same way, so their non-zero union is the
// stroke. False when the stroke is refused.
bool stroke_polygons(const Path& path, const Stroke& stroke, Polygons& out, StrokeScratch& scratch);
// Points of an arc around centre from angle a0 to a1 (radians, either direction), both ends included.
void arc_points(Point centre, float radius, float a0, float a1, std::vector<Point>& out);

}  // namespace raster::detail
