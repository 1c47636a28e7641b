#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

struct Theme {
  std::string_view code;
  std::uint8_t r, g, b;  // the reader's panel colour
};

// The first row is the default.
extern const Theme THEMES[2];

// The row whose code has exactly these bytes (no trimming, no case folding).
const Theme* find_theme(std::string_view code);
// The stored theme as the program reads it: "foret" exactly, else "braise".
const Theme& stored_theme();

// The current theme's panel colour 0x00RRGGBB; UI thread only.
extern std::uint32_t PANEL_RGB;
std::uint32_t panel_rgb();
std::uint32_t theme_panel_rgb(const Theme& theme);
