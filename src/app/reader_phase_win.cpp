/*
 * Moves the reader between bubble, full card and mini-player by changing the phase in the shared
 * state record. An opening goes from open_reader through prepare_open; on_tick then runs one
 * animation step per call and hands a finished phase to the function that ends it. A close goes
 * from request_close to start_shrink, either when the snapshot is done or when its wait runs out,
 * and ends in restore_bubble or end_minimize. Functions give the state back before they call
 * others that take it again or that dispatch messages.
 */
#include "app/reader_phase_win.h"

#include <utility>

#include "app/animation_step_win.h"
#include "app/mini_player_win.h"
#include "app/page_messages.h"
#include "app/shell_hooks.h"
#include "app/startup_win.h"
#include "app/surface_win.h"
#include "app/windows_win.h"
#include "bubble/bubble.h"
#include "common/win_text.h"
#include "core/fault.h"
#include "core/log.h"
#include "core/page_calls.h"
#include "reader/reader_window.h"

namespace {

// One creation at a time; an opening asked for meanwhile waits for it.
bool CREATING_READER = false;
// Set by open_reader during a running creation, then read and cleared by create_and_install_reader
// when that creation returns.
bool OPENING_WAITS_FOR_READER = false;

HWND reader_handle(const AppState& state) { return state.reader ? state.reader->window : nullptr; }

ScreenRect window_rect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return {rect.left, rect.top, rect.right, rect.bottom};
}

// The rectangle holds edges but SetWindowPos wants a size: {100, 50, 500, 350} becomes position
// 100, 50 and size 400 x 300. With SWP_NOZORDER the after window is ignored.
void place(HWND window, HWND after, const ScreenRect& rect, UINT flags) {
  SetWindowPos(window, after, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, flags);
}

// The box is shown above everything, the topmost bubble and its full-grown card included, so a
// user with low vision finds it.
// MB_TOPMOST is not honoured everywhere (Wine ignores it): the box is also put on top when it is
// first activated.
HHOOK BOX_HOOK = nullptr;
// The hook sees every window of this thread about to be activated, so the class name of system
// dialog boxes picks out the message box. The result of the next hook is passed on because a
// nonzero value would stop the activation.
LRESULT CALLBACK raise_box(int code, WPARAM wparam, LPARAM lparam) {
  wchar_t name[16] = {};
  if (code == HCBT_ACTIVATE && GetClassNameW(reinterpret_cast<HWND>(wparam), name, 16) && std::wstring(name) == L"#32770")
    SetWindowPos(reinterpret_cast<HWND>(wparam), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return CallNextHookEx(BOX_HOOK, code, wparam, lparam);
}

void show_open_failure(const std::string& error) {
  NestedWait waiting;  // the box dispatches the UI thread's messages until it is closed
  std::wstring text = win::wide(std::string(READER_OPEN_FAILED) + "\n\n" + error);
  HHOOK hook = SetWindowsHookExW(WH_CBT, raise_box, nullptr, GetCurrentThreadId());
  // A second box can open while the first dispatches messages, so the outer hook handle is kept
  // and put back afterwards.
  HHOOK outer = std::exchange(BOX_HOOK, hook);
  MessageBoxW(nullptr, text.c_str(), L"Lirelle", MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
  BOX_HOOK = outer;
  if (hook) UnhookWindowsHookEx(hook);
}

// The opening goes on as a close: the card shrinks back into the bubble.
void fail_opening(const std::string& error) {
  log_error("app", "Lecteur (WebView2) non créé : " + error);
  show_open_failure(error);
  // The state is taken only once the box is closed: ticks that the box dispatches take it too.
  StateWrite state = write_state();
  if (!state) fault("app");
  state->phase = Phase::Closing;
  state->phase_start = ui_now();
}

void end_opening() {
  StateWrite state = write_state();
  if (!state) return;
  log_info("app", "Lecteur ouvert.");
  state->phase = Phase::Open;
  state->phase_start = ui_now();
  HWND reader = reader_handle(*state);
  ScreenRect rect = state->reader_rect;
  // announce_opened takes the state again, and activating a window can run message handlers, so
  // the handle and rectangle are copied and the state released first.
  state.release();
  if (reader) {
    place(reader, HWND_NOTOPMOST, rect, SWP_SHOWWINDOW);
    SetForegroundWindow(reader);
  }
  announce_opened();
}

// mini_rect survives only if the mini-player was really shown. prepare_open later reads it to
// decide whether the reader window must be brought back from its mini look.
void end_minimize(HWND bubble_window) {
  const ShellHooks& hooks = shell_hooks();
  if (!(hooks.show_mini_player && hooks.show_mini_player())) {
    StateWrite state = write_state();
    if (state) state->mini_rect.reset();
  }
  restore_bubble(bubble_window);
}

}  // namespace

HWND state_bubble_window() {
  StateRead state = read_state();
  return state ? static_cast<HWND>(state->bubble_window) : nullptr;
}

ScreenRect work_area_near(ScreenPoint point) {
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is filled in beforehand.
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONEAREST);
  if (!GetMonitorInfoW(monitor, &info)) return {};
  return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

ReaderCreation create_and_install_reader(const ScreenRect& rect) {
  if (CREATING_READER) return {ReaderCreation::Outcome::busy, ""};
  const ShellHooks& hooks = shell_hooks();
  // Starting as a failure lets an unconnected hook take the same path as a creation that failed.
  Result<std::shared_ptr<ReaderWindow>> made = Failure{READER_NOT_CONNECTED};
  if (hooks.create_reader_window) {
    CREATING_READER = true;
    // Clears the flag on leaving the block, also by an exception, and so before fail_opening can
    // show a box whose messages might ask for a new creation.
    struct Done {
      ~Done() { CREATING_READER = false; }
    } done;
    NestedWait waiting;  // the creation dispatches the UI thread's messages while it waits
    made = hooks.create_reader_window(rect, handle_page_message, [](const std::filesystem::path& path) {
      if (shell_hooks().accept_document) shell_hooks().accept_document(path);
    });
  }
  // Read after the creation, because the click that sets it arrives while the creation dispatches
  // messages. It is cleared on success too, or a later failure would end an opening that was not
  // waiting.
  bool opening_waited = std::exchange(OPENING_WAITS_FOR_READER, false);
  if (made) {
    install_reader(std::move(*made));
    return {ReaderCreation::Outcome::created, ""};
  }
  // The caller may be the start-up, which only logs a failure, so the waiting opening is ended
  // here.
  if (opening_waited) fail_opening(made.error());
  return {ReaderCreation::Outcome::failed, made.error()};
}

void open_reader(HWND bubble_window) {
  OpenStart start = prepare_open(bubble_window);
  // Draws the first frame now instead of at the next timer tick, before a creation that may take
  // long.
  on_tick(bubble_window);
  if (start != OpenStart::reader_missing) return;
  ScreenRect rect;
  {
    // The rectangle is copied in a block of its own, so the state is free while the creation
    // dispatches messages.
    StateRead state = read_state();
    if (!state) return;
    rect = state->reader_rect;
  }
  ReaderCreation made = create_and_install_reader(rect);
  if (made.outcome == ReaderCreation::Outcome::busy)
    OPENING_WAITS_FOR_READER = true;  // the card stays full-grown until that creation ends
  else if (made.outcome == ReaderCreation::Outcome::failed)
    fail_opening(made.error);
}

OpenStart prepare_open(HWND bubble_window) {
  StateWrite state = write_state();
  if (!state) return OpenStart::no_state;
  ScreenRect bubble = window_rect(bubble_window);
  state->bubble_pos = {bubble.left, bubble.top};
  // The avatar's centre picks the monitor: a bubble at 1700, 900 with side 121 counts as being at
  // 1760, 960.
  state->reader_rect = work_area_near(avatar_centre(state->bubble_pos, state->side));
  // Noted before the reset, which must itself come before set_transition_box, or the box would
  // still include the old mini-player rectangle.
  bool was_mini = state->mini_rect.has_value();
  state->mini_rect.reset();
  HWND reader = reader_handle(*state);
  if (was_mini && reader) {
    drop_snapshot(*state);  // it shows the page as it was before the mini-player
    // Hidden before it is moved and restyled, so the change from mini-player to full size is not
    // seen.
    ShowWindow(reader, SW_HIDE);
    place(reader, nullptr, state->reader_rect, SWP_NOZORDER | SWP_NOACTIVATE);
    set_corner_preference(reader, CORNERS_SQUARE);
    set_accent(reader, ACCENT_OFF);
    run_window_script(state->reader.get(), page_call::mini(false));
  }
  if (reader) run_window_script(state->reader.get(), page_call::OPENING);
  double now = ui_now();
  set_transition_box(*state);
  state->phase = Phase::Opening;
  state->phase_start = now;
  return reader ? OpenStart::reader_exists : OpenStart::reader_missing;
}

// Callers must first set reader_rect, bubble_pos and mini_rect, since the box is computed from
// them. At scale 1.5 the reader's margin is 48 pixels.
void set_transition_box(AppState& state) {
  ScreenRect box = transition_box_for(state.reader_rect, state.bubble_pos, state.side, state.scale, state.mini_rect);
  resize_surface(state, box.right - box.left, box.bottom - box.top);
  state.transition_box = box;
}

void on_tick(HWND bubble_window) {
  switch (animation_step(bubble_window)) {
    case StepOutcome::Running:
      return;
    case StepOutcome::CloseWaitOver:
      // Shrinks without waiting longer for the picture. If the capture completes later, its own
      // start_shrink finds the request already taken and does nothing.
      return start_shrink();
    case StepOutcome::Opened:
      return end_opening();
    case StepOutcome::Closed:
      return restore_bubble(bubble_window);
    case StepOutcome::Minimized:
      return end_minimize(bubble_window);
  }
}

void announce_opened() {
  StateRead state = read_state();
  if (!state || !state->reader) return;
  if (state->reader->web_view) state->reader->web_view->move_focus();
  run_window_script(state->reader.get(), page_call::OPENED);
}

// A request outside phase Open, or while another is pending, answers true so that the caller does
// not start a shrink for it.
bool request_close(bool to_mini) {
  StateWrite state = write_state();
  if (!state || state->phase != Phase::Open || state->close_requested || !state->reader) return true;
  if (!to_mini) run_window_script(state->reader.get(), page_call::PAUSE);
  state->pending_minimize = to_mini;
  // Starts the clock of the snapshot wait: a request at 10.0 s waits until 10.4 s at the latest.
  state->close_requested = ui_now();
  // The copy keeps the reader alive after the release, which is needed because the capture reads
  // the snapshot epoch from the state.
  std::shared_ptr<ReaderWindow> reader = state->reader;
  state.release();
  const auto& capture = shell_hooks().capture_snapshot_for_close;
  return capture && capture(*reader);
}

std::optional<ShrinkPlan> prepare_shrink() {
  StateWrite state = write_state();
  if (!state || state->phase != Phase::Open) return std::nullopt;
  // Taking the request makes the shrink happen once: the capture's completion and the end of the
  // wait both come here, and the second finds nothing.
  std::optional<double> requested = std::exchange(state->close_requested, std::nullopt);
  HWND reader = reader_handle(*state);
  if (!requested || !reader) return std::nullopt;
  // Done before the mini-player rectangle and the transition box, which are both computed from the
  // bubble's position.
  keep_in_work_area(*state);
  // The shrink starts from where the reader window stands now, which need not be the rectangle it
  // was opened with.
  state->reader_rect = window_rect(reader);
  if (state->bubble) state->bubble->last_window_pos.reset();  // the window's jump is not a drag
  Phase next = Phase::Closing;
  state->mini_rect.reset();
  if (std::exchange(state->pending_minimize, false)) {
    next = Phase::Minimizing;
    if (const auto& beside = shell_hooks().mini_rect_beside) state->mini_rect = beside(state->bubble_pos, state->side, state->scale);
  }
  double now = ui_now();
  set_transition_box(*state);
  state->phase = next;
  state->phase_start = now;
  return ShrinkPlan{static_cast<HWND>(state->bubble_window), reader, state->mini_rect};
}

// The order avoids a gap on screen: the card's first frame is drawn and raised before the reader
// is hidden. For a minimise the hidden window is then moved to its small place, and end_minimize
// shows it when the animation ends.
void start_shrink() {
  std::optional<ShrinkPlan> plan = prepare_shrink();
  if (!plan) return;
  on_tick(plan->bubble_window);  // the first frame of the shrink at once
  SetWindowPos(plan->bubble_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ShowWindow(plan->reader_window, SW_HIDE);
  if (plan->mini_rect) {
    place(plan->reader_window, nullptr, *plan->mini_rect, SWP_NOZORDER | SWP_NOACTIVATE);
    if (shell_hooks().enter_mini_look) shell_hooks().enter_mini_look();
  }
}

void keep_in_work_area(AppState& state) {
  ScreenRect work = work_area_near(avatar_centre(state.bubble_pos, state.side));
  // With a work area from 0 to 1920 and a side of 120, a left edge of 1850 becomes 1800.
  state.bubble_pos = kept_in_work_area(state.bubble_pos, state.side, work);
}

// Ends a close, a minimise or a failed opening: the surface goes back from the transition box to
// the bubble's own square.
void restore_bubble(HWND bubble_window) {
  StateWrite state = write_state();
  if (!state) return;
  state->phase = Phase::Idle;
  auto side = static_cast<std::int32_t>(state->side);
  resize_surface(*state, side, side);
  draw_bubble_alone(*state);
  present_surface(*state, bubble_window, state->bubble_pos);
}

void on_page_ready() {
  StateWrite state = write_state();
  if (!state) return;
  state->page_ready = true;
  // An opening that ended before the page was ready is announced again now.
  if (state->phase == Phase::Open && state->reader) run_window_script(state->reader.get(), page_call::OPENED);
  // Setting a timer with the same window and identifier replaces the running one, so a repeated
  // ready message restarts the delay.
  if (!state->snapshot) SetTimer(static_cast<HWND>(state->bubble_window), SNAPSHOT_TIMER, FIRST_SNAPSHOT_DELAY_MS, nullptr);
}

void resize_avatar(std::uint32_t percent) {
  {
    StateWrite state = write_state();
    if (!state) return;
    HWND bubble_window = static_cast<HWND>(state->bubble_window);
    // A bubble dragged in Idle stands where the user put it, not at the place saved before the drag.
    if (state->phase == Phase::Idle) {
      ScreenRect placed = window_rect(bubble_window);
      state->bubble_pos = {placed.left, placed.top};
    }
    // Kept before replace_bubble changes the side. Going from 120 to 160 moves the corner 20
    // pixels left and up, so the centre stays.
    std::uint32_t old_side = state->side;
    replace_bubble(*state, percent);
    state->bubble_pos = recentred(state->bubble_pos, old_side, state->side);
    keep_in_work_area(*state);
    // In the other phases the next steps and the next shrink use the new size.
    if (state->phase == Phase::Idle) {
      auto side = static_cast<std::int32_t>(state->side);
      resize_surface(*state, side, side);
      draw_bubble_alone(*state);
      present_surface(*state, bubble_window, state->bubble_pos);
    }
  }
  replace_mini_player();  // a larger avatar would cover it
}

bool set_avatar_theme(const AvatarStyle& style) {
  StateWrite state = write_state();
  if (!state) return false;
  set_bubble_style(*state, style);
  return true;
}

namespace {
// A capture without an epoch is accepted; one taken in epoch 3 is dropped once the present epoch
// is 4.
bool from_another_epoch(const AppState& state, std::optional<std::uint64_t> taken_in) {
  return taken_in && *taken_in != state.snapshot_epoch;
}
}  // namespace

// A failed capture leaves the held picture in place, while a good one replaces it.
void store_close_snapshot(std::shared_ptr<PageSnapshot> snapshot, std::optional<std::uint64_t> taken_in) {
  StateWrite state = write_state();
  if (state && snapshot && !from_another_epoch(*state, taken_in)) replace_snapshot(*state, std::move(snapshot));
}

// A picture already held, such as one from an earlier close, wins over this one.
void store_first_snapshot(std::shared_ptr<PageSnapshot> snapshot, std::optional<std::uint64_t> taken_in) {
  StateWrite state = write_state();
  if (state && !state->snapshot && !from_another_epoch(*state, taken_in)) replace_snapshot(*state, std::move(snapshot));
}
