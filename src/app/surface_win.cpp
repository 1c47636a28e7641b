/*
 * Keeps the bubble's DIB section and its frame image paired, and hands their pixels to the layered
 * window. Resizing replaces both together in AppState; presenting first checks that they still
 * match, then passes the memory DC to the system. Until the first resize has stored the DIB's
 * bits, presenting returns false and shows nothing.
 */
#include "app/surface_win.h"

#include "app/surface.h"
#include "core/fault.h"

#include <cstdlib>

void resize_surface(AppState& state, std::int32_t width, std::int32_t height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory_dc = static_cast<HDC>(state.memory_dc);
  HBITMAP dib = CreateDIBSection(memory_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) fault("CreateDIBSection failed");
  // The new bitmap is selected before the old one is deleted, because GDI does not delete a bitmap
  // that is still selected into a DC.
  SelectObject(memory_dc, dib);
  if (state.dib) DeleteObject(static_cast<HBITMAP>(state.dib));
  state.dib = dib;
  state.dib_bits = static_cast<std::uint8_t*>(bits);
  // A new frame holds nothing yet; the held runs' memory is kept for its ticks.
  raster::HeldRuns held = std::move(state.frame.held);
  held.forget();
  // The old frame pointed into the bitmap just deleted, so it must be replaced before anything
  // draws again.
  state.frame = make_frame_over(width, height, state.dib_bits);
  state.frame.held = std::move(held);
  state.grown_card_shown.reset();
}

namespace {

// The frame is drawn into the DIB's bits: they must be the frame's, of its size.
void check_dib(const AppState& state) {
  // A mismatch is fatal here: the window would otherwise be given a size that its source bitmap
  // does not have.
  BITMAP bitmap{};
  if (state.frame.dib != state.dib_bits || !GetObjectW(static_cast<HBITMAP>(state.dib), sizeof(bitmap), &bitmap) ||
      bitmap.bmWidth != static_cast<LONG>(state.frame.width) || std::labs(bitmap.bmHeight) != static_cast<LONG>(state.frame.height))
    fault("surface size");
}

bool update_window(AppState& state, HWND window, const POINT* destination, SIZE size, POINT source) {
  GdiFlush();  // the DIB's bits are read by the system below
  // The constant alpha of 255 leaves the per-pixel alpha as it is. AC_SRC_ALPHA expects colours
  // already multiplied by that alpha.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return UpdateLayeredWindow(window, nullptr, const_cast<POINT*>(destination), &size,
                             static_cast<HDC>(state.memory_dc), &source, 0, &blend, ULW_ALPHA) != FALSE;
}

}  // namespace

bool present_surface(AppState& state, HWND window, std::optional<ScreenPoint> to) {
  if (!state.dib_bits) return false;
  check_dib(state);
  POINT destination{};
  if (to) destination = {to->x, to->y};
  // Without a point the destination is passed as null, which leaves the window where it is.
  SIZE size{static_cast<LONG>(state.frame.width), static_cast<LONG>(state.frame.height)};
  return update_window(state, window, to ? &destination : nullptr, size, POINT{0, 0});
}

bool present_part(AppState& state, HWND window, ScreenPoint to, const ScreenRect& part) {
  if (!state.dib_bits) return false;
  check_dib(state);
  auto w = static_cast<std::int32_t>(state.frame.width), h = static_cast<std::int32_t>(state.frame.height);
  // An empty part, or one reaching outside the frame, falls back to showing the whole frame.
  if (part.left < 0 || part.top < 0 || part.right > w || part.bottom > h || part.right <= part.left ||
      part.bottom <= part.top)
    return present_surface(state, window, to);
  // With to = (100, 50) and a part from (10, 20) to (60, 80), the window sits at (110, 70),
  // measures 50 x 60 and reads from (10, 20), so the drawing does not shift on screen.
  POINT destination{to.x + part.left, to.y + part.top};
  SIZE size{part.right - part.left, part.bottom - part.top};
  return update_window(state, window, &destination, size, POINT{part.left, part.top});
}
