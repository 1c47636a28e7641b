// The frame reaches the layered window through the DIB section in blue-green-red-alpha order.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/surface_win.h"

namespace {

// Owns a hidden 10 × 10 popup at (100, 100) for as long as one test needs it. The tests present
// other sizes and positions, so a changed rectangle can only come from present_surface.
struct LayeredWindow {
  HWND window = nullptr;
  LayeredWindow() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"LirelleSurfaceTest";
    // The result is ignored on purpose: a second registration in the same process fails because
    // the class already exists, and CreateWindowExW then finds the earlier one by name.
    RegisterClassExW(&window_class);
    window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"LirelleSurfaceTest", L"", WS_POPUP,
                             100, 100, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~LayeredWindow() { DestroyWindow(window); }
};

class Surface : public ::testing::Test {
 protected:
  // The DC has to exist before the first resize_surface, because the tests set nothing else in the
  // state.
  void SetUp() override { state.memory_dc = CreateCompatibleDC(nullptr); }
  void TearDown() override {
    if (state.dib) DeleteObject(static_cast<HBITMAP>(state.dib));
    DeleteDC(static_cast<HDC>(state.memory_dc));
  }
  AppState state;
};

TEST_F(Surface, TheFrameIsTheDibsPixelsAndPresentSizesTheWindow) {
  resize_surface(state, 3, 2);
  ASSERT_NE(state.dib, nullptr);
  ASSERT_NE(state.dib_bits, nullptr);
  EXPECT_EQ(state.frame.bgra(), state.dib_bits) << "drawn where the window takes it from";
  // The bytes run blue, green, red, alpha. No colour byte exceeds its alpha (30 ≤ 40, 200 ≤ 255),
  // as premultiplied pixels require.
  const std::uint8_t first[] = {30, 20, 10, 40};
  const std::uint8_t last[] = {100, 0, 200, 255};
  std::copy(std::begin(first), std::end(first), state.frame.bgra());
  // The frame holds 3 × 2 × 4 = 24 bytes, so the last pixel starts at byte 20, the offset read
  // back below.
  std::copy(std::begin(last), std::end(last), state.frame.bgra() + state.frame.bytes() - 4);

  LayeredWindow layered;
  ASSERT_NE(layered.window, nullptr);
  EXPECT_TRUE(present_surface(state, layered.window, ScreenPoint{120, 140}));

  const std::uint8_t* dib = state.dib_bits;
  EXPECT_EQ(std::vector<std::uint8_t>(dib, dib + 4), (std::vector<std::uint8_t>{30, 20, 10, 40}));
  EXPECT_EQ(std::vector<std::uint8_t>(dib + 20, dib + 24), (std::vector<std::uint8_t>{100, 0, 200, 255}));
  // The four pixels between, bytes 4 to 19, were never drawn and must still be zero.
  EXPECT_EQ(std::vector<std::uint8_t>(dib + 4, dib + 20), std::vector<std::uint8_t>(16, 0));
  // The DIB is top-down: its first row is the frame's first row.
  BITMAP bitmap{};
  ASSERT_TRUE(GetObjectW(static_cast<HBITMAP>(state.dib), sizeof(bitmap), &bitmap));
  EXPECT_EQ(bitmap.bmWidth, 3);
  EXPECT_EQ(bitmap.bmBitsPixel, 32);

  RECT placed{};
  GetWindowRect(layered.window, &placed);
  EXPECT_EQ(placed.left, 120);
  EXPECT_EQ(placed.top, 140);
  EXPECT_EQ(placed.right - placed.left, 3);
  EXPECT_EQ(placed.bottom - placed.top, 2);
}

TEST_F(Surface, ResizingToTheSameSizeMakesANewTransparentSurface) {
  resize_surface(state, 4, 4);
  void* old_dib = state.dib;
  // Every byte is set to 255, so anything carried over into the second surface would show in its 4
  // × 4 × 4 = 64 bytes, which must all be zero.
  std::fill(state.frame.bgra(), state.frame.bgra() + state.frame.bytes(), std::uint8_t(255));
  resize_surface(state, 4, 4);
  EXPECT_NE(state.dib, old_dib);
  EXPECT_EQ(state.frame.bgra(), state.dib_bits);
  EXPECT_EQ(std::vector<std::uint8_t>(state.dib_bits, state.dib_bits + 64), std::vector<std::uint8_t>(64, 0));
  // The old DIB section was deleted once the new one was selected.
  BITMAP bitmap{};
  // GetObjectW returns 0 for a handle that no longer names a GDI object.
  EXPECT_EQ(GetObjectW(static_cast<HBITMAP>(old_dib), sizeof(bitmap), &bitmap), 0);
}

TEST_F(Surface, APresentWithoutAMoveKeepsTheWindowInPlace) {
  resize_surface(state, 5, 5);
  LayeredWindow layered;
  // This position differs from the creation point (100, 100), so the second present can be seen
  // neither to move the window nor to send it back.
  ASSERT_TRUE(present_surface(state, layered.window, ScreenPoint{300, 200}));
  ASSERT_TRUE(present_surface(state, layered.window, std::nullopt));
  RECT placed{};
  GetWindowRect(layered.window, &placed);
  EXPECT_EQ(placed.left, 300);
  EXPECT_EQ(placed.top, 200);
}

}  // namespace
