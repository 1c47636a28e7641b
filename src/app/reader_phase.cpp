/*
 * Computes window positions for the reader's transitions in physical pixels. Sums are made in 64
 * bits and saturated on return, so coordinates near the 32-bit limits stop there instead of
 * wrapping.
 */
#include "app/reader_phase.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}
}  // namespace

// Truncates toward zero: 45.9 gives 45 and -2.7 gives -2. NaN and out-of-range values are caught
// before the cast, which would be undefined for them.
std::int32_t whole_pixels_of(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

ScreenPoint avatar_centre(ScreenPoint pos, std::uint32_t side) {
  std::int64_t half = side / 2;
  return {saturate(pos.x + half), saturate(pos.y + half)};
}

ScreenRect transition_box_for(const ScreenRect& reader, ScreenPoint bubble, std::uint32_t side, float scale,
                              const std::optional<ScreenRect>& mini) {
  // The margin surrounds the reader only; at scale 1.5 it is 48 pixels. The box then grows to hold
  // the bubble and any mini-player.
  std::int64_t m = whole_pixels_of(32.0f * scale);
  std::int64_t left = std::min<std::int64_t>(reader.left - m, bubble.x);
  std::int64_t top = std::min<std::int64_t>(reader.top - m, bubble.y);
  std::int64_t right = std::max<std::int64_t>(reader.right + m, std::int64_t(bubble.x) + side);
  std::int64_t bottom = std::max<std::int64_t>(reader.bottom + m, std::int64_t(bubble.y) + side);
  if (mini) {
    left = std::min<std::int64_t>(left, mini->left);
    top = std::min<std::int64_t>(top, mini->top);
    right = std::max<std::int64_t>(right, mini->right);
    bottom = std::max<std::int64_t>(bottom, mini->bottom);
  }
  return {saturate(left), saturate(top), saturate(right), saturate(bottom)};
}

ScreenPoint kept_in_work_area(ScreenPoint pos, std::uint32_t side, const ScreenRect& work) {
  auto keep = [side](std::int32_t at, std::int32_t low, std::int32_t high) {
    if (at < low) return low;
    // When the area is smaller than the side, the low edge wins. With an area from 0 to 1920 and a
    // side of 144, 1900 becomes 1776.
    std::int64_t last = std::max<std::int64_t>(low, std::int64_t(high) - side);
    return saturate(std::min<std::int64_t>(at, last));
  };
  return {keep(pos.x, work.left, work.right), keep(pos.y, work.top, work.bottom)};
}

ScreenPoint recentred(ScreenPoint pos, std::uint32_t old_side, std::uint32_t new_side) {
  // Each side is halved separately, as in avatar_centre, so the centre stays exact. From 145 to
  // 200 the shift is 72 - 100 = -28: a position of 10 becomes -18, and the centre remains 82.
  std::int64_t shift = std::int64_t(old_side / 2) - std::int64_t(new_side / 2);
  return {saturate(pos.x + shift), saturate(pos.y + shift)};
}
