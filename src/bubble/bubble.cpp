/*
 * Creates the avatar model and applies the two changes that make it pop: another style, or a file
 * arriving over it. A pop is started by setting its clock back to 0.
 */
#include "bubble/bubble.h"

#include <cmath>

#include "core/fault.h"
#include "core/themes.h"

std::uint32_t canvas_side(float unit) {
  float side = std::round(144.0f * unit);
  // The negated test also turns NaN into 0, which new_bubble_with_style then refuses.
  if (!(side > 0)) return 0;
  if (side >= 4294967296.0f) return UINT32_MAX;
  return std::uint32_t(side);
}

Bubble new_bubble_with_style(float scale, std::uint32_t size_percent, const AvatarStyle& style) {
  Bubble bubble;
  bubble.unit = float(size_percent) * scale / 100.0f;
  bubble.side = canvas_side(bubble.unit);
  // The canvas must be a surface the rasteriser makes.
  if (bubble.side == 0 || std::uint64_t(bubble.side) * bubble.side > raster::MAX_SURFACE_PIXELS) fault("canvas size");
  // Only the address is kept, so the style must outlive the bubble.
  bubble.style = &style;
  // A new avatar pops once, as after a theme change.
  bubble.pop = 0;
  return bubble;
}

Bubble new_bubble(float scale, std::uint32_t size_percent) {
  return new_bubble_with_style(scale, size_percent, theme_style(stored_theme()));
}

void bubble_set_style(Bubble& bubble, const AvatarStyle& style) {
  // Styles are compared by address, not by content.
  if (bubble.style == &style) return;
  bubble.pop = 0;
  bubble.style = &style;
}

void bubble_set_drop_hover(Bubble& bubble, bool on) {
  // Only the change from off to on pops; repeated calls with true do not restart it.
  if (on && !bubble.drop_hover) bubble.pop = 0;
  bubble.drop_hover = on;
}
