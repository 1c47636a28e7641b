// Under Wine: the ticks of the reader's opening on a real layered bubble window, as the program runs
// them (step, draw in bands, present of the drawn part), then the same part presented again alone
// after each tick, so the present's share of a tick shows, and the whole transition box presented. No reader window: the card grows over the work area and
// holds at its full size, as when the reader is still being made.
// Usage: opening_tick_bench_win.exe [OPENINGS]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/animation_step_win.h"
#include "app/app_state.h"
#include "app/reader_phase_win.h"
#include "app/shell_hooks.h"
#include "app/surface_win.h"
#include "app/windows_win.h"
#include "app/wiring_win.h"
#include "unit/temp_appdata.h"

namespace {

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

void print(const char* what, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  std::printf("%-40s median %6.1f ms, 90th percentile %6.1f ms, worst %6.1f ms, %zu samples\n", what, ms[ms.size() / 2],
              ms[ms.size() * 9 / 10], ms.back(), ms.size());
}

double median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms.empty() ? 0 : ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int openings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  TempAppData appdata;
  connect_pieces();
  const ShellHooks& hooks = shell_hooks();
  std::shared_ptr<Bubble> bubble = hooks.new_bubble(1.0f, 100);
  std::uint32_t side = hooks.bubble_side(*bubble);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"LirelleTickBench";
  RegisterClassExW(&window_class);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int x = work.right - int(side + side / 4), y = work.bottom - int(side + side / 4);
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT,
                                L"LirelleTickBench", L"Lirelle", WS_POPUP, x, y, int(side), int(side), nullptr,
                                nullptr, window_class.hInstance, nullptr);
  if (!window) return std::fprintf(stderr, "no window\n"), 1;
  auto state = std::make_unique<AppState>();
  state->bubble = bubble;
  state->side = side;
  state->bubble_window = window;
  state->memory_dc = CreateCompatibleDC(nullptr);
  state->bubble_pos = {x, y};
  state->scale = 1.0f;
  resize_surface(*state, std::int32_t(side), std::int32_t(side));
  install_app_state(std::move(state));
  animation_step(window);
  ShowWindow(window, SW_SHOWNOACTIVATE);

  std::vector<double> ticks, presents, part_presents, shares;
  std::uint32_t width = 0, height = 0;
  for (int run = 0; run < openings; ++run) {
    prepare_open(window);
    double start = now_ms();
    while (now_ms() - start < 600) {
      double before = now_ms();
      animation_step(window);
      double tick = now_ms() - before;
      ticks.push_back(tick);
      {
        // The window now covers the part the tick presented.
        StateWrite held = write_state();
        RECT at{};
        GetWindowRect(window, &at);
        ScreenPoint origin{held->transition_box.left, held->transition_box.top};
        ScreenRect part{at.left - origin.x, at.top - origin.y, at.right - origin.x, at.bottom - origin.y};
        double again = now_ms();
        present_part(*held, window, origin, part);
        double present = now_ms() - again;
        part_presents.push_back(present);
        shares.push_back(100.0 * present / std::max(tick, 1e-9));
      }
      pump();
      Sleep(1);
    }
    {
      StateWrite held = write_state();
      width = held->frame.width, height = held->frame.height;
      ScreenPoint origin{held->transition_box.left, held->transition_box.top};
      for (int i = 0; i < 10; ++i) {
        double before = now_ms();
        present_surface(*held, window, origin);
        presents.push_back(now_ms() - before);
      }
    }
    restore_bubble(window);
    pump();
  }
  std::printf("transition box %u x %u, %d openings of 0.6 s\n", width, height, openings);
  print("opening tick (step, draw, present)", ticks);
  print("present of the tick's part again, alone", part_presents);
  std::printf("present's share of a tick: median %.0f %%\n", median(shares));
  print("present of the whole box alone", presents);
  return 0;
}
