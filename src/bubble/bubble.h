#pragma once
// The avatar model: a ring of 96 points around a breathing radius, a drag spring and the pointer,
// press and drop levels. One lives in the shell's state; band workers only read it.
#include <array>
#include <cstdint>
#include <optional>

#include "bubble/style.h"
#include "raster/raster.h"

struct Vec2 {
  float x, y;
};

constexpr int RING_POINTS = 96;
constexpr float PHYSICS_STEP = 1.0f / 240.0f;

struct Bubble {
  const AvatarStyle* style = nullptr;
  Vec2 velocity{0, 0};         // low-passed window velocity, px/s
  Vec2 offset{0, 0};           // blob displacement from the canvas centre, px
  Vec2 offset_velocity{0, 0};  // px/s
  std::array<float, RING_POINTS> ring{};
  std::array<float, RING_POINTS> ring_velocity{};
  std::optional<Vec2> last_window_pos;
  std::uint32_t side = 0;  // canvas width and height, px
  float unit = 0;          // pixels per design unit
  float t = 0;             // animation clock, s
  float hover = 0;
  float pop = 0;  // time since the last pop, s
  float drop_level = 0;
  float press_level = 0;
  float step_rest = 0;  // time not yet simulated, s
  bool drop_hover = false;
  bool pressed = false;
};

// A new avatar for the DPI scale and size in percent, in the theme of the settings file.
Bubble new_bubble(float scale, std::uint32_t size_percent);
// The same with a given style.
Bubble new_bubble_with_style(float scale, std::uint32_t size_percent, const AvatarStyle& style);
// 144 × unit rounded half away from zero, saturated to 0..UINT32_MAX (0 for an undefined value).
std::uint32_t canvas_side(float unit);

// A theme change: the avatar pops when the style is another one.
void bubble_set_style(Bubble& bubble, const AvatarStyle& style);
// A file held over the bubble or gone; the avatar pops when it arrives.
void bubble_set_drop_hover(Bubble& bubble, bool on);
