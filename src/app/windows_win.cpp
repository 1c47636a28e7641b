/*
 * Turns the messages of the bubble and reader windows into calls on the shell's hooks, the script
 * queue and the reader's closing. Each procedure runs its body inside one guard, so an escaping
 * exception ends the process and does not cross into the system. Handlers look at the shared
 * state's phase before acting, and let go of it before opening or showing a window.
 */
#include "app/windows_win.h"

#include <shellapi.h>

#include <exception>

#include "app/app_state.h"
#include "app/mini_player_win.h"
#include "app/page_messages.h"
#include "app/shell_hooks.h"
#include "core/fault.h"
#include "core/log.h"
#include "core/page_calls.h"
#include "core/script_queue.h"

std::atomic<HWND> BUBBLE_HWND{nullptr};

// Posting returns at once, so the thread that queues a script does not wait for the UI thread; the
// scripts are flushed when the message is handled.
void wake_bubble_for_scripts() { PostMessageW(BUBBLE_HWND.load(), WM_RUN_SCRIPTS, 0, 0); }

namespace {

// An internal fault must not unwind into the system: it has been logged, so the process ends here.
template <class Body>
LRESULT guarded(Body&& body) {
  try {
    return body();
  } catch (const InternalFault&) {
  } catch (const std::exception& e) {
    report_fault({"window procedure", e.what()});
  } catch (...) {
    report_fault({"window procedure", "exception inconnue"});
  }
  TerminateProcess(GetCurrentProcess(), 3);
  return 0;
}

// False also when the state cannot be read. The read access ends on return, so callers hold
// nothing when they go on to open the reader.
bool phase_is(Phase phase) {
  StateRead state = read_state();
  return state && state->phase == phase;
}

void open_reader() {
  if (shell_hooks().open_reader) shell_hooks().open_reader();
}

void on_destroy() {
  log_info("app", "Fin de l'application.");
  PostQuitMessage(0);
  // A nested wait (the reader's creation) may never pass WM_QUIT on to the main loop.
  if (NestedWait::active()) ExitProcess(0);
}

void on_timer(HWND window, UINT_PTR id) {
  if (id == SNAPSHOT_TIMER) {
    // A window timer repeats until it is killed, so this is what makes the snapshot timer fire
    // once.
    KillTimer(window, SNAPSHOT_TIMER);
    StateRead state = read_state();
    if (state && !state->snapshot && state->reader && shell_hooks().capture_first_snapshot)
      shell_hooks().capture_first_snapshot(*state->reader);  // only starts an asynchronous capture
    return;
  }
  // Every timer id other than the snapshot's counts as a tick.
  if (shell_hooks().on_tick) shell_hooks().on_tick();
}

// Tells a click from a drag by comparing the window's corner before and after the system's move
// loop: unchanged means a click, which opens the reader. Capture is released first so that the
// move loop can take the mouse.
void on_left_button_down(HWND window) {
  if (!phase_is(Phase::Idle)) return;
  RECT before{}, after{};
  GetWindowRect(window, &before);
  ReleaseCapture();
  // The system's move loop runs until the button is released.
  SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  GetWindowRect(window, &after);
  if (before.left == after.left && before.top == after.top) open_reader();
}

void on_right_button_up(HWND window) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, MENU_SETTINGS, L"Paramètres");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, MENU_QUIT, L"Quitter");
  POINT pointer{};
  GetCursorPos(&pointer);
  // Without the foreground, the menu would not close when the user clicks outside it.
  SetForegroundWindow(window);
  // TPM_RETURNCMD gives the chosen id directly, with no WM_COMMAND; 0 means the menu was
  // dismissed, and then neither branch below runs.
  UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pointer.x, pointer.y, 0, window, nullptr));
  DestroyMenu(menu);
  if (chosen == MENU_SETTINGS) {
    // Checked after the menu closes, because messages keep being handled while it is open and the
    // phase may have changed.
    if (!phase_is(Phase::Idle)) return;
    queue_script(page_call::show_settings());
    open_reader();
  } else if (chosen == MENU_QUIT) {
    DestroyWindow(window);
  }
}

// Moves the mini-player along with the bubble during a drag. The proposed corner is used, not the
// current one, since WM_MOVING arrives before the window moves.
LRESULT on_moving(HWND window, WPARAM wparam, LPARAM lparam) {
  const RECT* proposed = reinterpret_cast<const RECT*>(lparam);
  if (proposed && shell_hooks().place_mini_player) {
    if (std::optional<MiniMove> move = shell_hooks().place_mini_player(proposed->left, proposed->top))
      SetWindowPos(static_cast<HWND>(move->reader_window), nullptr, move->rect.left, move->rect.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return DefWindowProcW(window, WM_MOVING, wparam, lparam);
}

void on_drop_files(HDROP drop) {
  std::optional<std::filesystem::path> path;
  // The path is taken out before DragFinish, which frees the memory behind the drop handle.
  if (shell_hooks().first_dropped_path) path = shell_hooks().first_dropped_path(drop);
  DragFinish(drop);
  if (path && shell_hooks().accept_document) shell_hooks().accept_document(*path);
}

// An idle shell opens the reader and an open one brings it to the front; in other phases the
// request is dropped.
void on_show_reader() {
  StateRead state = read_state();
  if (!state) return;
  if (state->phase == Phase::Idle) {
    state.release();
    open_reader();
  } else if (state->phase == Phase::Open && state->reader && shell_hooks().reader_window_handle) {
    HWND reader = static_cast<HWND>(shell_hooks().reader_window_handle(*state->reader));
    // Released before the window calls, which can run window procedures on this thread at once;
    // those must not find the state still held.
    state.release();
    ShowWindow(reader, SW_RESTORE);
    SetForegroundWindow(reader);
  }
}

}  // namespace

LRESULT CALLBACK bubble_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return guarded([&]() -> LRESULT {
    switch (message) {
      case WM_DESTROY:
        on_destroy();
        return 0;
      case WM_TIMER:
        on_timer(window, wparam);
        return 0;
      case WM_LBUTTONDOWN:
        on_left_button_down(window);
        return 0;
      case WM_RBUTTONUP:
        on_right_button_up(window);
        return 0;
      case WM_MOVING:
        return on_moving(window, wparam, lparam);
      case WM_DROPFILES:
        on_drop_files(reinterpret_cast<HDROP>(wparam));
        return 0;
      case WM_RUN_SCRIPTS:
        flush_scripts();
        return 0;
      case WM_SHOW_READER:
        on_show_reader();
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  });
}

// Answering WM_CLOSE with 0 keeps it from DefWindowProcW, which would destroy the window. Outside
// the mini-player, the close goes to close_reader instead.
LRESULT CALLBACK reader_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return guarded([&]() -> LRESULT {
    // The reader window is never destroyed by its close: it lives until the process ends.
    if (message == WM_CLOSE) {
      // The system close of the mini-player closes nothing, so it says nothing either.
      if (!mini_player_shown()) close_reader();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  });
}
