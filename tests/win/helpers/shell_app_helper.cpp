// Runs the program's start-up with test doubles for the pieces not under test. They write what
// they were asked to do into the log (category "test"), which the tests read.
//   LIRELLE_TEST_WORK_AREA=l,t,r,b   the primary work area this process sees
//   LIRELLE_TEST_READER_WAIT=1       the reader's creation waits for ever in a nested message loop
//                                    that swallows WM_QUIT
//   LIRELLE_TEST_CLICK_WHILE_CREATING=1  the bubble is clicked while the reader is being created,
//                                    and the creation then fails
#include <windows.h>

#include <cstdio>

#include "app/app_state.h"
#include "app/shell_hooks.h"
#include "app/startup_win.h"
#include "common/platform.h"
#include "core/log.h"
#include "core/script_queue.h"

namespace {

void record_open_reader() {
  log_info("test", "open_reader");
  if (StateWrite state = write_state()) state->phase = Phase::Opening;  // as the real opening does
  // What waits for the page at this moment, in order.
  flush_script_queue(true, [](const std::string& script) { log_info("test", "queued " + script); });
}

Result<std::shared_ptr<ReaderWindow>> wait_for_ever(ScreenRect, PageMessageHandler, DocumentHandler) {
  log_info("test", "reader creation waits");
  MSG message;
  for (;;) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) continue;  // a careless wait that drops WM_QUIT
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

Result<std::shared_ptr<ReaderWindow>> clicked_while_creating(ScreenRect, PageMessageHandler, DocumentHandler) {
  shell_hooks().open_reader();  // what the bubble's click does in phase Idle
  return Failure{"no reader here"};
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (std::optional<std::string> area = platform::get_env("LIRELLE_TEST_WORK_AREA")) {
    RECT work{};
    if (std::sscanf(area->c_str(), "%ld,%ld,%ld,%ld", &work.left, &work.top, &work.right, &work.bottom) == 4)
      SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0);
  }
  ShellHooks& hooks = shell_hooks();
  hooks.open_reader = record_open_reader;
  if (platform::get_env("LIRELLE_TEST_READER_WAIT")) hooks.create_reader_window = wait_for_ever;
  if (platform::get_env("LIRELLE_TEST_CLICK_WHILE_CREATING")) hooks.create_reader_window = clicked_while_creating;
  return run_application();
}
