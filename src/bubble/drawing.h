#pragma once
// One frame of the avatar, layer by layer, in the target's own coordinates, so that a band of a
// large frame draws exactly its rows of the whole.
#include <vector>

#include "bubble/bubble.h"
#include "bubble/card.h"

struct GradientStop {
  float position;
  float r, g, b, a;  // 0..1, alpha not premultiplied
};

// (dx, dy): the canvas's top-left corner in the target. mask: scratch of the target's size.
// overlay and progress only during the reader's opening and closing.
void draw_bubble(const Bubble& bubble, raster::Surface& target, raster::Mask& mask, float dx, float dy,
                 const CardOverlay* overlay, float progress);

// The 96 radii of the blob's outline (breathing radius, ring and slow waves).
std::array<float, RING_POINTS> outline_radii(const Bubble& bubble, float base_radius);
std::vector<Vec2> outline_points(const std::array<float, RING_POINTS>& radii, Vec2 centre, float k);
// A smooth closed path through the midpoints of the polygon (internal fault "outline path" when it
// cannot be built).
raster::Path outline_path(const std::vector<Vec2>& points);
std::vector<float> segment_lengths(const std::vector<Vec2>& points);
// A circle filled with a radial gradient from its centre to its edge; nothing for a radius that is
// not above 0.
void fill_radial_circle(raster::Surface& target, float cx, float cy, float r, const GradientStop* stops, int count,
                        const raster::Mask* mask);
// A colour as the rasteriser receives it: the alpha quantised to 8 bits first.
raster::Color rgba(Rgb color, float alpha);
