#pragma once
// The summed coverage of copies of one polygon scaled about a centre from which it is star-shaped
// (every ray from the centre leaves it once), the same sums a grid of all their edges gives, worked
// out per pixel from the pixel's distance to the centre and the polygon's radius in its direction.
// A pixel's share of a copy is taken from the radial distance to its edge, a ramp one pixel wide:
// far cheaper than the edges of all the copies for the avatar's glow, whose eight faint rings cover
// most of the frame.
#include <cstdint>
#include <vector>

#include "raster/raster.h"

namespace raster::detail {

class StarStack {
 public:
  // The copies scale the outline's polygon about centre by first + k × step, k = 0..count-1, step
  // above 0; copies less than a pixel apart are taken as whole past the first one partly covered.
  // The target's rows are top..top+height-1 of the frame, width pixels wide. radii: the stack's
  // working memory, kept by the caller.
  StarStack(const Polygons& polygons, Point centre, float first, float step, int count, std::uint32_t width,
            std::int32_t top, std::uint32_t height, std::vector<float>& radii);

  bool empty() const { return rows_ == 0; }
  int y0() const { return y0_; }  // the first frame row it may cover
  int rows() const { return rows_; }
  // The frame columns [*from, *to) of frame row y that the largest copy may cover; false for none.
  bool columns(int y, int* from, int* to) const;
  // The sums of frame pixels [x, x + n) of row y, in 256ths of a pixel's area, into out[0..n).
  void sums(int y, int x, int n, std::uint16_t* out) const;

  // The polygon's radius table: this many directions, by the pseudo-angle of direction_index.
  static constexpr int DIRECTIONS = 512;

 private:
  const float* radius_ = nullptr;  // the polygon's radius in each direction
  float cx_ = 0, cy_ = 0, first_ = 0, step_ = 0, reach_ = 0;
  int count_ = 0, width_ = 0, y0_ = 0, rows_ = 0;
};

}  // namespace raster::detail
