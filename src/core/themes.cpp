/*
 * Holds the two themes, looks them up by code and packs a theme's panel colour into one number.
 */
#include "core/themes.h"

#include "core/settings.h"

const Theme THEMES[2] = {
    {"braise", 0x1c, 0x14, 0x12},
    {"foret", 0x0f, 0x1a, 0x14},
};

std::uint32_t PANEL_RGB = 0x001C1412;

const Theme* find_theme(std::string_view code) {
  for (const Theme& theme : THEMES)
    if (theme.code == code) return &theme;
  return nullptr;
}

const Theme& stored_theme() {
  Json theme = get_setting("theme");
  return theme.is_string() && theme.get<std::string>() == "foret" ? THEMES[1] : THEMES[0];
}

std::uint32_t panel_rgb() { return PANEL_RGB; }

std::uint32_t theme_panel_rgb(const Theme& theme) {
  // For the first row, 0x1c, 0x14 and 0x12 give 0x001C1412, the value PANEL_RGB starts with.
  return (std::uint32_t(theme.r) << 16) | (std::uint32_t(theme.g) << 8) | theme.b;
}
