#pragma once
// Screen coordinates in physical pixels, as the windows and the drawing of the transitions share them.
#include <cstdint>

struct ScreenRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};
