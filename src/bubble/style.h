#pragma once
// The avatar's look for one colour theme.
#include <cstdint>

struct Theme;

struct Rgb {
  std::uint8_t r, g, b;
};

struct AvatarStyle {
  float light_opacity;
  Rgb body_centre;
  Rgb body_middle;
  Rgb body_edge;
  Rgb light_1;
  Rgb light_2;
  Rgb light_3;
  Rgb halo;
};

extern const AvatarStyle BRAISE_STYLE;
extern const AvatarStyle FORET_STYLE;

// The avatar's look in a theme of THEMES.
const AvatarStyle& theme_style(const Theme& theme);
