#pragma once
// Paints: the colours a fill lays down, a run of pixels at a time. A radial gradient reads a table
// of its colours; a picture is sampled with bilinear filtering, or read straight from its rows when
// it is neither scaled nor faded.
#include <algorithm>
#include <cstdint>

#include "raster/scratch.h"

namespace raster::detail {

struct Radial {
  Point start, cd;
  float a, inv_a, radius;
  const std::uint32_t* lut;
  float last;  // lut entries − 1
  // A gradient centred on its focal point: t² = distance² ÷ radius², and squared_lut holds the
  // colours by t², so a pixel needs no square root.
  bool centred;
  const std::uint32_t* squared_lut;
  float squared_scale;  // (squared_lut entries − 1) ÷ radius²
  float squared_last;
};

struct Pattern {
  const Surface* image;
  const Column* columns;
  std::uint32_t* blended_row;  // room for one image row in 16-bit lanes
  std::uint32_t opacity;
  float sx, sy, tx, ty;
  bool whole;  // unscaled at whole-pixel offsets: every sample is one pixel of the image
  int ix, iy;
};

Radial prepare_radial(Scratch& scratch, const RadialGradient& g);
// Colours of pixels [x, x + n) of row y. The gradient's t at a point is the largest t ≥ 0 whose
// circle (centre start + t × cd, radius t × radius) passes through the point.
void shade_radial(const Radial& g, int x, int y, int n, std::uint32_t* out);
// The target's columns sampled, in the scratch; target_width is the widest row a fill will shade.
Pattern prepare_pattern(Scratch& scratch, const ImagePattern& p, std::uint32_t target_width);
void shade_pattern(const Pattern& p, int x, int y, int n, std::uint32_t* out);
// A scaled picture (not whole) over a solid premultiplied colour, pixels [x, x + n) of row y written
// to dst: the pixels compose_run makes of the two over nothing, fully covered, in one pass.
void shade_pattern_over(const Pattern& p, std::uint32_t under, int x, int y, int n, std::uint8_t* dst);

// One paint of a fill, ready to shade.
struct Layer {
  Paint::Kind kind = Paint::Kind::solid;
  std::uint32_t color = 0;
  Radial radial{};
  Pattern pattern{};
  bool direct = false;  // an unscaled picture at full strength: blended straight from its rows
};

// Whether over, on under, is a scaled picture on a solid colour: shade_pattern_over draws both.
inline bool pattern_over_solid(const Layer& under, const Layer& over) {
  return under.kind == Paint::Kind::solid && over.kind == Paint::Kind::pattern && !over.pattern.whole;
}

// Where a layer's colours for a run come from.
struct Source {
  const std::uint8_t* colors;  // premultiplied pixels, or nullptr for color at every pixel
  std::uint32_t color;
};

// The colours of pixels [x, x + n) of row y; buffer has room for n pixels.
inline Source shade(const Layer& layer, int x, int y, int n, std::uint32_t* buffer) {
  if (layer.kind == Paint::Kind::solid) return {nullptr, layer.color};
  const Pattern& pattern = layer.pattern;
  if (layer.direct && x - pattern.ix >= 0 && x - pattern.ix + n <= int(pattern.image->width())) {
    int v = std::clamp(y - pattern.iy, 0, int(pattern.image->height()) - 1);
    return {pattern.image->row(std::uint32_t(v)) + (x - pattern.ix) * 4, 0};
  }
  if (layer.kind == Paint::Kind::radial)
    shade_radial(layer.radial, x, y, n, buffer);
  else
    shade_pattern(pattern, x, y, n, buffer);
  return {reinterpret_cast<const std::uint8_t*>(buffer), 0};
}

}  // namespace raster::detail
