// Lirelle: start-up of the program.
#include <windows.h>

#include "app/fault.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  install_fault_hook();
  return 0;
}
