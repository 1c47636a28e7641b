// Lirelle: the program's entry point. The pieces connect their hooks here, then the UI thread runs.
#include <windows.h>

#include "app/startup_win.h"
#include "app/wiring_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  connect_pieces();
  return run_application();
}
