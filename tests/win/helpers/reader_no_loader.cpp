// Builds the reader window in a process whose folder holds no WebView2Loader.dll. Prints the error
// text; exits 0 when the build failed and no reader window remains, 1 when it succeeded, 2 when a
// window was left behind.
#include <windows.h>

#include <cstdio>

#include "reader/reader_window.h"

int wmain() {
  Result<ReaderWindow> made = create_reader_window(RECT{0, 0, 300, 200}, ReaderHooks{});
  if (made) return 1;
  std::printf("%s\n", made.error().c_str());
  std::fflush(stdout);
  return FindWindowW(READER_CLASS, nullptr) ? 2 : 0;
}
