#pragma once
// The summed coverage of copies of one polygon scaled about a centre from which it is star-shaped
// (every ray from the centre leaves it once), the same sums a grid of all their edges gives, worked
// out per pixel from the pixel's distance to the centre and the polygon's radius in its direction.
// A pixel's share of a copy is taken from the radial distance to its edge, a ramp one pixel wide:
// far cheaper than the edges of all the copies for the avatar's glow, whose eight faint rings cover
// most of the frame. The same from a polygon's radii: the band about its outline.
#include <cstdint>
#include <vector>

#include "raster/raster.h"

namespace raster::detail {

// The directions a polygon's radius is kept for, by their pseudo-angle (the place of the direction
// on a square's outline, monotonic in the angle).
constexpr int STAR_DIRECTIONS = 512;

// The radius of the polygon about centre (where the ray from it leaves the polygon) in each
// direction, into radii; false when some direction has none. The copies and bands of one polygon
// about one centre share them.
bool star_radii(const Polygons& polygons, Point centre, std::vector<float>& radii);

class StarStack {
 public:
  // The copies scale the outline's polygon about centre by first + k × step, k = 0..count-1, step
  // above 0; copies less than a pixel apart are taken as whole past the first one partly covered.
  // The target's rows are top..top+height-1 of the frame, width pixels wide; radii: star_radii's,
  // kept alive by the caller.
  StarStack(const float* radii, Point centre, float first, float step, int count, std::uint32_t width,
            std::int32_t top, std::uint32_t height);

  bool empty() const { return rows_ == 0; }
  int y0() const { return y0_; }  // the first frame row it may cover
  int rows() const { return rows_; }
  // The frame columns [*from, *to) of frame row y that the largest copy may cover; false for none.
  bool columns(int y, int* from, int* to) const;
  // The sums of frame pixels [x, x + n) of row y, in 256ths of a pixel's area, into out[0..n).
  void sums(int y, int x, int n, std::uint16_t* out) const;

 private:
  const float* radius_ = nullptr;  // the polygon's radius in each direction
  float cx_ = 0, cy_ = 0, first_ = 0, step_ = 0, reach_ = 0;
  int count_ = 0, width_ = 0, y0_ = 0, rows_ = 0;
};

// The band `band` wide about the outline of a polygon star-shaped about centre (its stroke, but
// that a pixel's share is taken from the radial distance to the outline, a ramp one pixel wide).
class StarBand {
 public:
  StarBand(const float* radii, Point centre, float band, std::uint32_t width, std::int32_t top,
           std::uint32_t height);

  bool empty() const { return rows_ == 0; }
  int y0() const { return y0_; }
  int rows() const { return rows_; }
  // As RingRows::row: the coverage of frame row y as bytes at frame columns [*from, *to) of cov,
  // which holds SLACK bytes past the target's width (up to SLACK past *to may be written over).
  bool row(int y, std::uint8_t* cov, int* from, int* to) const;

 private:
  const float* radius_ = nullptr;
  float cx_ = 0, cy_ = 0, half_ = 0, hole_ = 0, reach_ = 0;
  int width_ = 0, y0_ = 0, rows_ = 0;
};

}  // namespace raster::detail
