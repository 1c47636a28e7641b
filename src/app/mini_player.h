#pragma once
// The mini-player's place: the reader window made small beside the bubble, on the side of the
// avatar that faces the middle of the screen, inside the work area.
#include <cstdint>

#include "common/geometry.h"

struct MiniSize {
  std::int32_t width = 0, height = 0;
};

// 500 × 132 points in physical pixels, truncated.
MiniSize mini_size(float scale);
// From the avatar's centre to the mini-player's near edge: 14 points beyond the avatar's resting
// outline, whose radius is side × 30 / 144 (taken as a real number, the sum truncated once).
std::int32_t mini_gap(float scale, std::uint32_t side);
// The mini-player's rectangle for a bubble whose top-left corner is pos, on the given work area.
ScreenRect mini_rect_on(ScreenPoint pos, std::uint32_t side, float scale, const ScreenRect& work);
