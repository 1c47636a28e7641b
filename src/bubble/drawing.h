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

// A disc and the radial gradient from its centre to its edge; no paint for a radius that is not
// above 0.
struct RadialCircle {
  raster::Ring disc;
  std::optional<raster::Paint> paint;
};

constexpr int GLOW_RINGS = 8;
// The layers of a frame at most: the glow (its rings as one stack), press ring (halo and two
// strokes), three ripples, card, body, three lights, highlight, rim, arrow.
constexpr int SCENE_LAYERS = 1 + 3 + 3 + 2 + 3 + 1 + 1 + 1;
static_assert(GLOW_RINGS <= raster::MAX_STACK);
static_assert(SCENE_LAYERS <= raster::MAX_FILL_LAYERS);

// What a frame's layers are made of, worked out once from the model and shared by every band of
// the frame: the outlines and their paints, and the numbers they come from. A scene is made again
// in the memory it holds, so that after the first frames a frame allocates nothing; its layers
// point into it, hence it is never copied.
struct BubbleScene {
  BubbleScene() = default;
  BubbleScene(const BubbleScene&) = delete;
  BubbleScene& operator=(const BubbleScene&) = delete;

  const CardOverlay* overlay = nullptr;
  Vec2 lim, cc, p, c;
  float r0 = 0, rm = 0, rr = 0, y_vis = 0, drop_vis = 0;
  bool card_only = false;
  // The blob's outline at its own size; while the body shows, the glow's rings are it scaled, one
  // stack: from the blob's radii, or for a large blob the polygons of glow, innermost first.
  raster::Outline blob, glow;
  std::array<raster::Color, GLOW_RINGS> glow_colors;
  raster::Outline body;
  // Only while the body shows:
  raster::Outline rim;
  std::array<RadialCircle, 3> lights;
  RadialCircle highlight;
  // Only while pressed or while a file is held over it: the halo, and the press ring's dashes, or
  // once their gaps have closed the rings.
  RadialCircle press_halo;
  raster::Outline press_dark, press_light;
  raster::Ring press_dark_ring, press_light_ring;
  std::array<raster::Ring, 3> ripples;
  raster::Outline arrow;
  // The card's paint during the reader's animations.
  std::optional<raster::Paint> card;
  // The layers in the order they are drawn, over a transparent frame.
  std::array<raster::FillLayer, SCENE_LAYERS> layers;
  int layer_count = 0;
  // Every pixel the scene draws lies in this box of the frame (not clamped to it).
  ScreenRect drawn;

  // Working memory of the next scene.
  std::vector<Vec2> points;
  raster::Path body_path, path;
  raster::Stroke stroke;
};

// The scene made again from the model. (dx, dy): the canvas's top-left corner in the frame.
// overlay and progress only during the reader's opening and closing; the overlay must outlive the
// scene's use.
void make_bubble_scene(BubbleScene& scene, const Bubble& bubble, float dx, float dy, const CardOverlay* overlay,
                       float progress);
// The calling thread's scene, kept between its frames.
BubbleScene& thread_scene();
// The scene's layers in the target's rows (a band of the frame, or the whole), every row written
// once. held: only for a card-only scene, the runs of the target's rows that hold its card already
// (made ready by hold() with its paint).
void paint_bubble(const BubbleScene& scene, raster::Surface& target, raster::HeldRuns* held = nullptr);
// Both at once, in the thread's scene.
void draw_bubble(const Bubble& bubble, raster::Surface& target, float dx, float dy, const CardOverlay* overlay,
                 float progress);

// The 96 radii of the blob's outline (breathing radius, ring and slow waves).
std::array<float, RING_POINTS> outline_radii(const Bubble& bubble, float base_radius);
std::vector<Vec2> outline_points(const std::array<float, RING_POINTS>& radii, Vec2 centre, float k);
void outline_points(const std::array<float, RING_POINTS>& radii, Vec2 centre, float k, std::vector<Vec2>& out);
// A smooth closed path through the midpoints of the polygon (internal fault "outline path" when it
// cannot be built); the second form replaces what out held.
raster::Path outline_path(const std::vector<Vec2>& points);
void outline_path(const std::vector<Vec2>& points, raster::Path& out);
// The same path added to what out holds.
void add_outline_path(const std::vector<Vec2>& points, raster::Path& out);
std::vector<float> segment_lengths(const std::vector<Vec2>& points);
// A circle filled with a radial gradient from its centre to its edge; nothing for a radius that is
// not above 0.
void radial_circle(RadialCircle& circle, float cx, float cy, float r, const GradientStop* stops, int count);
// A colour as the rasteriser receives it: the alpha quantised to 8 bits first.
raster::Color rgba(Rgb color, float alpha);
