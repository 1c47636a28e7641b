#pragma once
// For tests that make the reader window on their own thread.
#include <windows.h>

#include <string>

#include "reader/reader_window.h"

inline int reader_windows_of_this_thread() {
  int count = 0;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM counter) {
        wchar_t name[64];
        if (GetClassNameW(window, name, 64) && std::wstring(name) == READER_CLASS) ++*reinterpret_cast<int*>(counter);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// Dispatches what is already queued (the stand-in's completions), a bounded number of rounds.
inline void pump() {
  MSG message;
  for (int round = 0; round < 100 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++round) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}
