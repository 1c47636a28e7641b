// Windows side of the end-to-end run.
//   e2e_helper run APPDATA PROGRAM [ARGS...]  takes the test programs' turn, starts PROGRAM with its
//       own APPDATA, and ends it when its own standard input closes (the run's clean-up); exits with
//       the program's code.
//   e2e_helper bubble SECONDS                 waits for the visible bubble and prints its centre "X Y".
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/windows_win.h"

namespace {

HANDLE child = nullptr;

DWORD WINAPI end_on_closed_input(void*) {
  char buffer[256];
  DWORD read = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
  TerminateProcess(child, 3);
  return 0;
}

std::wstring quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

int run(int argc, wchar_t** argv) {
  HANDLE turn = CreateMutexW(nullptr, FALSE, L"LirelleTestProgramTurn");
  DWORD waited = WaitForSingleObject(turn, 600000);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return 90;
  SetEnvironmentVariableW(L"APPDATA", argv[2]);
  std::wstring line = quoted(argv[3]);
  for (int i = 4; i < argc; ++i) line += L" " + quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[3], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return 91;
  child = process.hProcess;
  CloseHandle(CreateThread(nullptr, 0, end_on_closed_input, nullptr, 0, nullptr));
  WaitForSingleObject(child, INFINITE);
  DWORD code = 92;
  GetExitCodeProcess(child, &code);
  ReleaseMutex(turn);
  return static_cast<int>(code);
}

int bubble(int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    HWND window = FindWindowW(BUBBLE_CLASS, nullptr);
    RECT r;
    if (window && IsWindowVisible(window) && GetWindowRect(window, &r)) {
      std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return 0;
    }
    Sleep(50);
  }
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"run" && argc >= 4) return run(argc, argv);
  if (mode == L"bubble" && argc == 3) return bubble(_wtoi(argv[2]));
  return 2;
}
