#pragma once
// One frame of the avatar, layer by layer, in the target's own coordinates, so that a band of a
// large frame draws exactly its rows of the whole.
#include <array>
#include <optional>
#include <vector>

#include "bubble/bubble.h"
#include "bubble/card.h"
#include "common/geometry.h"

struct GradientStop {
  float position;
  float r, g, b, a;  // 0..1, alpha not premultiplied
};

// A circle and the radial gradient from its centre to its edge; no paint for a radius that is not
// above 0.
struct RadialCircle {
  raster::Outline outline;
  std::optional<raster::Paint> paint;
};

constexpr int GLOW_RINGS = 8;

// What a frame's layers are made of, worked out once from the model and shared by every band of
// the frame: the outlines, the body and its lights, and the numbers they come from.
struct BubbleScene {
  const CardOverlay* overlay = nullptr;
  Vec2 lim, cc, p, c;
  float r0 = 0, rm = 0, rr = 0, y_vis = 0, drop_vis = 0;
  bool card_only = false;
  std::array<raster::Outline, GLOW_RINGS> glow;  // only while the body shows
  raster::Outline body;
  // Only while the body shows:
  raster::Outline rim;
  std::array<RadialCircle, 3> lights;
  RadialCircle highlight;
  // Every pixel the scene draws lies in this box of the frame (not clamped to it).
  ScreenRect drawn;
};

// (dx, dy): the canvas's top-left corner in the frame. overlay and progress only during the
// reader's opening and closing; the overlay must outlive the scene.
BubbleScene bubble_scene(const Bubble& bubble, float dx, float dy, const CardOverlay* overlay, float progress);
// The scene's layers in the target's rows (a band of the frame, or the whole). mask: scratch of
// the target's size.
void paint_bubble(const Bubble& bubble, const BubbleScene& scene, raster::Surface& target, raster::Mask& mask);
// Both at once.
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
RadialCircle radial_circle(float cx, float cy, float r, const GradientStop* stops, int count);
void fill_radial_circle(raster::Surface& target, const RadialCircle& circle, const raster::Mask* mask);
void fill_radial_circle(raster::Surface& target, float cx, float cy, float r, const GradientStop* stops, int count,
                        const raster::Mask* mask);
// A colour as the rasteriser receives it: the alpha quantised to 8 bits first.
raster::Color rgba(Rgb color, float alpha);
