#pragma once
// The reader's open and close on the UI thread: the operations that start and end the phases of
// the state record, the snapshots they keep, and the two changes of the avatar that the settings
// make. The reader window is created once and then only shown, hidden or moved. Windows builds only.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/reader_phase.h"
#include "bubble/style.h"

enum class OpenStart { no_state, reader_exists, reader_missing };

struct ShrinkPlan {
  HWND bubble_window = nullptr;
  HWND reader_window = nullptr;
  std::optional<ScreenRect> mini_rect;  // present for a minimise
};

// The bubble window of the state record, or null without one.
HWND state_bubble_window();

// Starts an opening; called only in phase Idle. Creates the reader window when it is missing.
void open_reader(HWND bubble_window);
OpenStart prepare_open(HWND bubble_window);
void set_transition_box(AppState& state);
// The TICK_TIMER handler: one animation step, then the end of the phase it reports finished.
void on_tick(HWND bubble_window);
void announce_opened();
// true: nothing more to do; false: the close snapshot could not be started, shrink now.
bool request_close(bool to_mini);
std::optional<ShrinkPlan> prepare_shrink();
void start_shrink();
void keep_in_work_area(AppState& state);
void restore_bubble(HWND bubble_window);
void on_page_ready();
void resize_avatar(std::uint32_t percent);
bool set_avatar_theme(const AvatarStyle& style);
// The completions of the page captures; null when the capture or its decoding failed. A capture
// started in another snapshot epoch (taken_in) than the present one shows an older page: ignored.
void store_close_snapshot(std::shared_ptr<PageSnapshot> snapshot, std::optional<std::uint64_t> taken_in = std::nullopt);
void store_first_snapshot(std::shared_ptr<PageSnapshot> snapshot, std::optional<std::uint64_t> taken_in = std::nullopt);

// The work area of the monitor nearest to the point.
ScreenRect work_area_near(ScreenPoint point);

// Creates the reader window through the connected hook and stores it in the state record. The
// creation dispatches messages while it waits, so a click can ask for a second one meanwhile:
// that one is refused ("busy") and the opening it belongs to waits for the first, or fails with it.
struct ReaderCreation {
  enum class Outcome { created, failed, busy } outcome;
  std::string error;
};
ReaderCreation create_and_install_reader(const ScreenRect& rect);

// The box of a reader that could not be created.
inline constexpr const char* READER_OPEN_FAILED = "Impossible d'ouvrir le lecteur (WebView2).";
