#pragma once
// One frame of the reader shrinking into the mini-player while the avatar fades back in.
#include <cstdint>
#include <optional>

#include "bubble/bubble.h"
#include "bubble/frame_bands.h"

#include "common/geometry.h"

struct MinimizeScene {
  ScreenRect reader;                 // the reader rectangle on the screen
  std::optional<ScreenRect> mini;    // the mini-player rectangle, when one is set
  std::int32_t box_left, box_top;    // the transition box's origin: the frame's (0, 0)
  float dpi_scale;
  const raster::Surface* snapshot;   // the page's picture, when one is held
};

// frame: sized to the transition box. (dx, dy): the bubble's position minus the box's origin.
// t: the phase's progress 0..1. Drawn in bands on the band workers when its work is worth it.
void draw_minimize_frame(raster::Surface& frame, Bubble& bubble, const MinimizeScene& scene, float dx, float dy,
                         float t);
// The same into a frame that holds the last frame drawn into it, its drawn pixels in the kept rows:
// only those and the new frame's rows are drawn, and kept becomes the new rows.
void draw_minimize_frame(raster::Surface& frame, Bubble& bubble, const MinimizeScene& scene, float dx, float dy,
                         float t, DrawnRows& kept);
// The same, every row, drawn whole on this thread when rows_per_band is 0, else in bands of that many rows.
void draw_minimize_frame(raster::Surface& frame, Bubble& bubble, const MinimizeScene& scene, float dx, float dy,
                         float t, std::uint32_t rows_per_band);
// Whole pixels toward zero, saturated to the 32-bit range; 0 for an undefined value.
std::int32_t whole_pixels(float v);
