// Under Wine: the whole program as a person meets it, timed from outside through its windows.
// - start-up: from CreateProcess to the bubble window shown, against a trivial program that only
//   creates and shows one window (this program started with --trivial-window);
// - close: from the page's "close" to the bubble window back at its own size and place.
// The program and the stand-in web runtime are taken from the Windows build folder. Runs are
// interleaved; medians and worst printed.
// Usage: bubble_windows_bench_win.exe [RUNS]      (the program must not be running already)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/win_text.h"
#include "stand-ins/webview2/fake_control.h"
#include "unit/temp_appdata.h"
#include "win/program_child.h"

namespace {
using namespace program_test;

const wchar_t* const TRIVIAL_CLASS = L"LirelleBenchTrivial";

int trivial_window() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = TRIVIAL_CLASS;
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TRIVIAL_CLASS, L"", WS_POPUP, 0, 0, 144, 144,
                                nullptr, nullptr, window_class.hInstance, nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  SetTimer(window, 1, 3000, nullptr);  // ends by itself
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != WM_TIMER) DispatchMessageW(&message);
  return 0;
}

double ms_since(LARGE_INTEGER start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return double(now.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

LARGE_INTEGER clock_now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now;
}

// Polls every millisecond, up to 10 s.
template <typename Condition>
bool soon(Condition condition) {
  LARGE_INTEGER start = clock_now();
  while (!condition()) {
    if (ms_since(start) > 10000) return false;
    Sleep(1);
  }
  return true;
}

bool shown_window_of(const wchar_t* class_name, DWORD pid) { return !windows_of_class(class_name, pid, true).empty(); }

struct Figures {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  void print(const char* what) {
    if (values.empty()) return (void)std::printf("%-44s no run\n", what);
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-44s median %7.1f ms, worst %7.1f ms, %zu runs\n", what, sorted[sorted.size() / 2], sorted.back(),
                sorted.size());
  }
};

PROCESS_INFORMATION start_process(const std::wstring& program, const std::wstring& arguments) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring command = L"\"" + program + L"\" " + arguments;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    info.hProcess = nullptr;
  return info;
}

void end_process(PROCESS_INFORMATION& info) {
  if (!info.hProcess) return;
  if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
  WaitForSingleObject(info.hProcess, WAIT_MS);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

std::wstring build_file(const char* name) {
  std::wstring path = L"Z:" + win::wide(std::string(LIRELLE_BINARY_DIR "/") + name);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--trivial-window") return trivial_window();
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::wstring lirelle = build_file("Lirelle.exe");
  wchar_t own[MAX_PATH];
  std::wstring self(own, GetModuleFileNameW(nullptr, own, MAX_PATH));

  Figures trivial_start, bubble_start, close_to_shrink, close_to_bubble;
  for (int run = 0; run < runs; ++run) {
    LARGE_INTEGER start = clock_now();
    PROCESS_INFORMATION trivial = start_process(self, L"--trivial-window");
    if (trivial.hProcess && soon([&] { return shown_window_of(TRIVIAL_CLASS, trivial.dwProcessId); }))
      trivial_start.add(ms_since(start));
    end_process(trivial);

    TempAppData appdata;
    put_file(appdata.app_folder() / "settings.json", "{\"onboarded\": true}");
    start = clock_now();
    PROCESS_INFORMATION program = start_process(lirelle, L"");
    if (!program.hProcess) return std::fprintf(stderr, "Lirelle.exe did not start\n"), 1;
    DWORD pid = program.dwProcessId;
    if (soon([&] { return shown_window_of(BUBBLE_CLASS, pid); })) bubble_start.add(ms_since(start));
    HWND bubble = wait_for_bubble(pid);
    if (!bubble || !eventually([&] { return fake_runtime_window(pid) != nullptr; }))
      return end_process(program), std::fprintf(stderr, "no bubble or no reader\n"), 1;
    RECT home{};
    GetWindowRect(bubble, &home);

    PostMessageW(bubble, WM_SHOW_READER, 0, 0);
    // Open: the bubble window is hidden once the reader shows.
    bool opened = soon([&] { return !IsWindowVisible(bubble); });
    Sleep(300);
    start = clock_now();
    bool closing = opened && post_page_message(pid, L"close");
    // The shrink's first frame shows the bubble window again, over the box.
    if (closing && soon([&] { return IsWindowVisible(bubble) != FALSE; })) close_to_shrink.add(ms_since(start));
    if (closing && soon([&] {
          RECT now{};
          GetWindowRect(bubble, &now);
          return IsWindowVisible(bubble) && EqualRect(&now, &home);
        }))
      close_to_bubble.add(ms_since(start));
    end_process(program);
  }
  trivial_start.print("start-up to a trivial window shown");
  bubble_start.print("start-up to the bubble shown");
  close_to_shrink.print("\"close\" to the shrink's first frame shown");
  close_to_bubble.print("\"close\" to the bubble back at its size");
  return 0;
}
