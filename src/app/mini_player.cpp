#include "app/mini_player.h"

#include <algorithm>

#include "app/reader_phase.h"

namespace {
// An edge between low and high − length; the low edge wins when the area is too small.
std::int32_t kept_between(std::int64_t at, std::int32_t low, std::int32_t high, std::int32_t length) {
  if (at < low) return low;
  return static_cast<std::int32_t>(std::min<std::int64_t>(at, std::max<std::int64_t>(low, std::int64_t(high) - length)));
}
}  // namespace

MiniSize mini_size(float scale) { return {whole_pixels_of(500.0f * scale), whole_pixels_of(132.0f * scale)}; }

std::int32_t mini_gap(float scale, std::uint32_t side) {
  return whole_pixels_of(14.0f * scale + static_cast<float>(side) * 30.0f / 144.0f);
}

ScreenRect mini_rect_on(ScreenPoint pos, std::uint32_t side, float scale, const ScreenRect& work) {
  ScreenPoint c = avatar_centre(pos, side);
  MiniSize size = mini_size(scale);
  std::int64_t gap = mini_gap(scale, side);
  std::int64_t mid = (std::int64_t(work.left) + work.right) / 2;
  // Right of the middle, the mini-player goes to the avatar's left; otherwise to its right.
  std::int64_t left = c.x > mid ? std::int64_t(c.x) - gap - size.width : std::int64_t(c.x) + gap;
  std::int64_t top = std::int64_t(c.y) - size.height / 2;
  ScreenRect rect;
  rect.left = kept_between(left, work.left, work.right, size.width);
  rect.top = kept_between(top, work.top, work.bottom, size.height);
  rect.right = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(rect.left) + size.width, INT32_MAX));
  rect.bottom = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(rect.top) + size.height, INT32_MAX));
  return rect;
}
