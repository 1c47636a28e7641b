#pragma once
// The avatar's morph into the reader card, and the band-parallel drawing of large frames.
#include <optional>
#include <vector>

#include "bubble/bubble.h"
#include "bubble/frame_bands.h"
#include "common/geometry.h"

struct CardOverlay {
  const raster::Surface* snapshot = nullptr;  // the page's picture, when one is held
  float x = 0, y = 0, w = 0, h = 0;           // the reader rectangle in frame pixels
  float radius = 0;                           // corner radius
};

constexpr int CARD_POINTS = 720;

// Draws the avatar into the frame with the canvas's top-left corner at (dx, dy). A frame with an
// overlay is drawn in bands on the band workers when its work is worth it. Answers the part of the
// frame that holds what was drawn (the rest is transparent), within the frame. kept: the frame holds
// the last frame drawn into it, with its drawn pixels in these rows; only those rows and the new
// frame's are drawn (the others stay transparent), and kept becomes the new frame's rows.
ScreenRect render_bubble(Bubble& bubble, raster::Surface& frame, float dx, float dy, const CardOverlay* overlay,
                         float progress, DrawnRows* kept = nullptr);
// The frame in bands of rows_per_band rows (the last may be shorter), drawn in parallel, every row;
// with kept, only the rows render_bubble would draw, in such bands.
ScreenRect render_bands(const Bubble& bubble, raster::Surface& frame, std::uint32_t rows_per_band, float dx, float dy,
                        const CardOverlay* overlay, float progress, DrawnRows* kept = nullptr);

// The card's rounded rectangle as 70 points, clockwise from the middle of its right edge, last = first.
std::vector<Vec2> card_outline(const CardOverlay& card);
// count points at equal arc length along the polyline.
std::vector<Vec2> resample(const std::vector<Vec2>& polyline, int count);
std::vector<Vec2> morph_points(const std::vector<Vec2>& card, const std::array<float, RING_POINTS>& radii, Vec2 centre,
                               float dmax, float progress);

struct MorphBody {
  raster::Path path;
  Vec2 centre;
  float radius;
};
// The body's path, centre and radius at progress p (0..1) for the blob centred at centre.
MorphBody morph_body(const CardOverlay& card, const std::array<float, RING_POINTS>& radii, Vec2 centre,
                     float base_radius, float p);
// The same with the path made again in the memory path holds, so that a frame allocates nothing once
// it has grown; answers the centre and the radius.
struct MorphCentre {
  Vec2 centre;
  float radius;
};
MorphCentre morph_body_into(raster::Path& path, const CardOverlay& card, const std::array<float, RING_POINTS>& radii,
                            Vec2 centre, float base_radius, float p);
