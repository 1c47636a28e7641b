#pragma once
// The portable half of the bubble window's frame: the frame image, the placeholder drawing used
// until the avatar is connected, and the window's geometry.
#include <cstdint>

#include "app/app_state.h"
#include "bubble/style.h"

// A transparent width x height frame holding its pixels; internal fault "surface size" for a zero or
// excessive size.
FrameImage make_frame(std::int32_t width, std::int32_t height);
// The same over a DIB section's width x height x 4 bytes, cleared here; the DIB must outlive it.
FrameImage make_frame_over(std::int32_t width, std::int32_t height, std::uint8_t* dib);

// A plain anti-aliased disc in the theme's colour, centred, transparent around it.
void draw_placeholder_frame(FrameImage& frame, const AvatarStyle& style);

// 144 x size% x scale, rounded half away from zero, saturating: the avatar's canvas side.
std::uint32_t canvas_side(float scale, std::uint32_t percent);

// The bubble's top-left corner: a quarter of a side away from the work area's bottom-right corner.
ScreenPoint bubble_position(const ScreenRect& work_area, std::uint32_t side);
