#pragma once
// The coverage of a ring (or a disc) worked out from its radii, row by row, without cutting its
// circles into edges: within a pixel each circle is taken as the straight line tangent to it at the
// point nearest the pixel's centre, whose covered share of the square has a closed form. Far cheaper
// than a grid of edges for the large thin rings of the avatar, and as close to the true circle (the
// error is the circle's bulge across one pixel, under a hundredth of its area from a radius of 4 px).
#include <cstdint>

#include "raster/raster.h"

namespace raster::detail {

class RingRows {
 public:
  // The target's rows are top..top+height-1 of the frame, width pixels wide.
  RingRows(const Ring& ring, std::uint32_t width, std::int32_t top, std::uint32_t height);

  bool empty() const { return rows_ == 0; }
  int y0() const { return y0_; }  // the first frame row it may cover
  int rows() const { return rows_; }

  // The coverage of frame row y as bytes at frame columns [*from, *to) of cov, which holds SLACK
  // bytes past the target's width (the bytes up to SLACK past *to may be written over). False when it covers
  // nothing there. Each row is computed from the ring alone, so a band gives the frame's bytes.
  bool row(int y, std::uint8_t* cov, int* from, int* to) const;
  // The columns [*from, *to) that row() gives for frame row y, without working out their coverage.
  bool columns(int y, int* from, int* to) const;

 private:
  float cx_ = 0, cy_ = 0, outer_ = 0, inner_ = 0;
  // Squared radii within which a pixel's centre is touched by the outer edge, wholly inside it,
  // touched by the inner edge, wholly inside that (-1: no such circle).
  float reach_[4] = {-1, -1, -1, -1};
  int width_ = 0, y0_ = 0, rows_ = 0;
};

}  // namespace raster::detail
