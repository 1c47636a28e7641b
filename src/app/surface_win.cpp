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
  SelectObject(memory_dc, dib);
  if (state.dib) DeleteObject(static_cast<HBITMAP>(state.dib));
  state.dib = dib;
  state.dib_bits = static_cast<std::uint8_t*>(bits);
  state.frame = make_frame(width, height);
}

bool present_surface(AppState& state, HWND window, std::optional<ScreenPoint> to) {
  if (!state.dib_bits) return false;
  // The copy below must never run past the DIB's pixels.
  BITMAP bitmap{};
  if (!GetObjectW(static_cast<HBITMAP>(state.dib), sizeof(bitmap), &bitmap) ||
      bitmap.bmWidth != static_cast<LONG>(state.frame.width) || std::labs(bitmap.bmHeight) != static_cast<LONG>(state.frame.height))
    fault("surface size");
  copy_frame_to_bgra(state.frame, state.dib_bits);
  GdiFlush();  // the DIB's bits are read by the system below
  POINT destination{};
  if (to) destination = {to->x, to->y};
  SIZE size{static_cast<LONG>(state.frame.width), static_cast<LONG>(state.frame.height)};
  POINT source{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return UpdateLayeredWindow(window, nullptr, to ? &destination : nullptr, &size, static_cast<HDC>(state.memory_dc),
                             &source, 0, &blend, ULW_ALPHA) != FALSE;
}
