#pragma once
// The bubble window's pixels: a 32-bit top-down DIB section selected into the memory DC, whose bits
// are the frame image's own (drawn there, never copied), handed to the layered window with
// per-pixel alpha. UI thread only.
#include <windows.h>

#include <optional>

#include "app/app_state.h"

// Makes the DIB section and the frame image exactly width x height (both new and transparent,
// also for the same size). A DIB section that cannot be made is fatal ("CreateDIBSection failed").
void resize_surface(AppState& state, std::int32_t width, std::int32_t height);

// Shows the frame in the layered window, moving its top-left corner to the point when one is
// given; the window takes the frame's size. The result is UpdateLayeredWindow's; callers ignore it.
bool present_surface(AppState& state, HWND window, std::optional<ScreenPoint> to);
// Shows only part of the frame (frame coordinates, within it; the rest is transparent): the window
// is sized and moved to it, its top-left corner at to + the part's corner. Under Wine handing a
// layered window its pixels costs in proportion to its size.
bool present_part(AppState& state, HWND window, ScreenPoint to, const ScreenRect& part);
