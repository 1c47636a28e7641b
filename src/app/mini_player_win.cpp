/*
 * Places and shows the reader window as the mini-player, using the rectangle kept in the UI
 * record. That optional rectangle marks the mini state: functions that move or show the window do
 * nothing without it. Where the window is moved here, the values are copied out and the borrow
 * ends first, because SetWindowPos can enter a window procedure that needs the record.
 */
#include "app/mini_player_win.h"

#include <windows.h>

#include <memory>

#include "app/app_state.h"
#include "app/mini_player.h"
#include "app/reader_phase_win.h"
#include "core/page_calls.h"
#include "reader/reader_window.h"

ScreenRect mini_rect_beside(ScreenPoint pos, std::uint32_t side, float scale) {
  return mini_rect_on(pos, side, scale, work_area_near(avatar_centre(pos, side)));
}

void enter_mini_look() {
  StateRead state = read_state();
  if (!state || !state->reader) return;
  HWND reader = state->reader->window;
  set_corner_preference(reader, CORNERS_ROUND);
  set_accent(reader, ACCENT_ACRYLIC);
  run_window_script(state->reader.get(), page_call::mini(true));
}

bool show_mini_player() {
  std::shared_ptr<ReaderWindow> reader;
  ScreenRect rect;
  {
    StateRead state = read_state();
    if (!state || !state->reader || !state->mini_rect) return false;
    // The shared pointer keeps the reader alive after the borrow has ended.
    reader = state->reader;
    rect = *state->mini_rect;
  }
  SetWindowPos(reader->window, HWND_TOPMOST, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  run_window_script(reader.get(), page_call::MINI_SHOWN);
  return true;
}

std::optional<MiniMove> place_mini_player(std::int32_t left, std::int32_t top) {
  // A record already borrowed gives an empty result instead of a fault, so this move is skipped.
  StateWrite state = try_write_state();
  if (!state || !state->mini_rect) return std::nullopt;
  state->mini_rect = mini_rect_beside({left, top}, state->side, state->scale);
  if (!state->reader) return std::nullopt;
  return MiniMove{state->reader->window, *state->mini_rect};
}

void replace_mini_player() {
  HWND reader = nullptr;
  ScreenRect rect;
  {
    StateWrite state = write_state();
    if (!state || !state->mini_rect) return;
    state->mini_rect = mini_rect_beside(state->bubble_pos, state->side, state->scale);
    // While the card shrinks, the hidden window is placed when the mini-player is shown.
    if (state->phase != Phase::Idle || !state->reader) return;
    reader = state->reader->window;
    rect = *state->mini_rect;
  }
  // The size stays: mini_size depends on the scale alone, so a new avatar side only shifts the
  // rectangle.
  SetWindowPos(reader, nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool mini_player_shown() {
  StateRead state = read_state();
  // The rectangle alone is not enough, since it is already set while the card is still shrinking.
  return state && state->phase == Phase::Idle && state->mini_rect && state->reader;
}
