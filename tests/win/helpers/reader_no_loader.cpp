// Builds the reader window in a process whose folder holds no WebView2Loader.dll. Prints the error
// text; exits 0 when the build failed and no reader window remains, 1 when it succeeded, 2 when a
// window was left behind.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "reader/reader_window.h"

int wmain() {
  Result<ReaderWindow> made = create_reader_window(RECT{0, 0, 300, 200}, ReaderHooks{});
  if (made) return 1;
  std::printf("%s\n", made.error().c_str());
  std::fflush(stdout);
  // Only this process's windows: tests running beside it have reader windows of their own.
  bool left = false;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) {
        wchar_t name[64];
        if (GetClassNameW(window, name, 64) && std::wcscmp(name, READER_CLASS) == 0) *reinterpret_cast<bool*>(found) = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&left));
  return left ? 2 : 0;
}
