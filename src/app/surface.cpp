/*
 * Makes the cleared pixel frames the bubble is drawn into and works out the window's size and
 * corner. Both frame makers put their size through the same check, then give transparent pixels,
 * either in memory the frame owns or in a DIB's. The placeholder disc is painted over such a
 * frame.
 */
#include "app/surface.h"

#include <algorithm>
#include <cmath>

#include "core/fault.h"

namespace {
// Far more than any screen; keeps width x height x 4 well inside memory and 32 bits.
constexpr std::int64_t MAX_FRAME_PIXELS = std::int64_t(1) << 27;
}

namespace {
// The product is taken in 64 bits because 65536 x 65536 would overflow 32. At the limit of 2^27
// pixels a frame takes 2^29 bytes.
void check_size(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0 || std::int64_t(width) * height > MAX_FRAME_PIXELS) fault("surface size");
}
}  // namespace

FrameImage make_frame(std::int32_t width, std::int32_t height) {
  check_size(width, height);
  FrameImage frame;
  frame.width = static_cast<std::uint32_t>(width);
  frame.height = static_cast<std::uint32_t>(height);
  frame.owned.assign(frame.bytes(), 0);
  return frame;
}

FrameImage make_frame_over(std::int32_t width, std::int32_t height, std::uint8_t* dib) {
  check_size(width, height);
  if (!dib) fault("surface size");
  FrameImage frame;
  frame.width = static_cast<std::uint32_t>(width);
  frame.height = static_cast<std::uint32_t>(height);
  frame.dib = dib;
  std::fill(dib, dib + frame.bytes(), std::uint8_t(0));
  return frame;
}

void draw_placeholder_frame(FrameImage& frame, const AvatarStyle& style) {
  std::fill(frame.bgra(), frame.bgra() + frame.bytes(), std::uint8_t(0));
  float cx = frame.width * 0.5f, cy = frame.height * 0.5f;
  float radius = std::min(frame.width, frame.height) * 0.3f;
  const Rgb& colour = style.body_middle;
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      // Measured from the pixel's centre. With radius 30, a centre at distance 30 gets coverage
      // 0.5, and one at 30.5 or beyond gets 0 and stays transparent.
      float distance = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      // One pixel of soft edge.
      float coverage = std::clamp(radius - distance + 0.5f, 0.0f, 1.0f);
      if (coverage <= 0) continue;
      std::uint8_t* pixel = frame.bgra() + (size_t(y) * frame.width + x) * 4;
      // Colour is scaled by coverage as alpha is: at 0.5 a channel of 200 becomes 100 and alpha
      // becomes 128.
      auto premultiplied = [&](std::uint8_t channel) {
        return static_cast<std::uint8_t>(std::lround(channel * coverage));
      };
      pixel[0] = premultiplied(colour.b);
      pixel[1] = premultiplied(colour.g);
      pixel[2] = premultiplied(colour.r);
      pixel[3] = premultiplied(255);
    }
  }
}

std::uint32_t canvas_side(float scale, std::uint32_t percent) {
  float unit = static_cast<float>(percent) * scale / 100.0f;
  float side = std::round(144.0f * unit);
  // The negated test also sends NaN to 0, which a plain side <= 0 would let through to the cast.
  if (!(side > 0)) return 0;
  if (side >= 4294967295.0f) return 4294967295u;
  return static_cast<std::uint32_t>(side);
}

// A side of 144 gives a margin of 144 + 36 = 180, so a work area ending at x 1920 puts the left
// edge at 1740.
ScreenPoint bubble_position(const ScreenRect& work_area, std::uint32_t side) {
  std::int64_t margin = std::int64_t(side) + side / 4;
  return {static_cast<std::int32_t>(work_area.right - margin), static_cast<std::int32_t>(work_area.bottom - margin)};
}
