/*
 * Sets up a bubble window, an application state and a fake browser runtime on the test's own
 * thread, and drives them without real waiting. SetUp resets the runtime, replaces the clock and
 * installs the state before the first tick. A test then calls make_reader, opens the reader with
 * open_fully if it needs to, and moves time with tick_after, which advances the clock and runs one
 * tick. The fake runtime's record of calls, the daily log and the state show what happened.
 * TearDown undoes the process-wide changes, since the state, hooks and clock outlive a single
 * test.
 */
#pragma once
// The reader's open and close on a bubble window of the test's thread, with the real reader window
// over the stand-in WebView2 runtime and a clock that the test moves by hand.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/animation_step.h"
#include "app/page_messages.h"
#include "app/reader_phase_win.h"
#include "app/shell_hooks.h"
#include "app/surface_win.h"
#include "app/windows_win.h"
#include "app/wiring_win.h"
#include "reader/reader_window.h"
#include "stand-ins/webview2/fake_access.h"
#include "win/reader_thread.h"
#include "unit/log_reading.h"
#include "unit/temp_appdata.h"

namespace phase_fixture {

// One variable shared by every file that includes this header, and no test sets it back. It only
// grows, so tests must reason in elapsed seconds and not in absolute times.
inline double NOW = 1000.0;
inline double fake_now() { return NOW; }

inline const ScreenRect HOME{300, 200, 444, 344};  // the bubble alone, 144 x 144

// Keeps the script, focus and capture calls, in the order they were made, so that other calls to
// the runtime do not disturb exact comparisons.
inline std::vector<std::wstring> scripts() {
  std::vector<std::wstring> found;
  for (const std::wstring& call : fake_calls())
    if (call.rfind(L"script ", 0) == 0 || call.rfind(L"focus", 0) == 0 || call.rfind(L"capture", 0) == 0)
      found.push_back(call);
  return found;
}

inline ScreenRect rect_of(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.left, r.top, r.right, r.bottom};
}

class PhaseMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(webview2_loader()) << "the stand-in WebView2Loader.dll is not beside the test program";
    fake_function<FakeReset>("fake_reset")();
    set_ui_clock(fake_now);
    connect_pieces();
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = bubble_wnd_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"LirellePhaseBubble";
    // The class stays registered after a test, so in a longer run later registrations fail. The
    // result is ignored because the existing class is just as good.
    RegisterClassExW(&window_class);
    // Click-through: the full-grown card covers the screen, and parallel tests drag files over it.
    bubble = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT,
                             L"LirellePhaseBubble",
                             L"Lirelle", WS_POPUP, HOME.left, HOME.top, 144, 144, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(bubble, nullptr);
    auto state = std::make_unique<AppState>();
    state->bubble_window = bubble;
    state->memory_dc = CreateCompatibleDC(nullptr);
    state->side = 144;
    state->bubble_pos = {HOME.left, HOME.top};
    state->last_tick = NOW;
    resize_surface(*state, 144, 144);
    install_app_state(std::move(state));
    // A layered window shows nothing until it has been given its pixels, so one tick runs before
    // the window is shown.
    on_tick(bubble);
    ShowWindow(bubble, SW_SHOWNOACTIVATE);
    work = work_area_near({HOME.left + 72, HOME.top + 72});
  }
  void TearDown() override {
    // The handle has to be read before the state goes, because reader_window finds it through the
    // state.
    HWND reader = reader_window();
    install_app_state(nullptr);
    if (reader) DestroyWindow(reader);
    pump();
    if (IsWindow(bubble)) {
      // The default procedure takes over before the window is destroyed, so the program's own
      // handler does not run its end-of-life steps in the test process.
      SetWindowLongPtrW(bubble, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
      DestroyWindow(bubble);
    }
    // Tests replace single hooks, some with lambdas that refer to their local variables, so the
    // defaults must be back before the next test.
    shell_hooks() = ShellHooks{};
    set_ui_clock(nullptr);
  }

  void make_reader() {
    ReaderCreation made = create_and_install_reader(work);
    ASSERT_EQ(made.outcome, ReaderCreation::Outcome::created) << made.error;
    pump();
  }
  HWND reader_window() {
    // The state is held only inside this function. Keeping it longer would stand in the way of
    // code that has to write it.
    StateRead state = read_state();
    return state && state->reader ? state->reader->window : nullptr;
  }
  Phase phase() { return read_state()->phase; }
  void tick_after(double seconds) {
    NOW += seconds;
    on_tick(bubble);
  }
  void open_fully() {
    open_reader(bubble);
    tick_after(0.6);
    ASSERT_EQ(phase(), Phase::Open);
  }
  size_t log_count(const std::string& line) {
    // Lines are compared whole, so the level and category have to match as well as the text.
    std::vector<std::string> lines = todays_log_lines(appdata);
    return std::count(lines.begin(), lines.end(), line);
  }

  TempAppData appdata;
  HWND bubble = nullptr;
  ScreenRect work;
};

}  // namespace phase_fixture
