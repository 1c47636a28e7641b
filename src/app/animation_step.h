#pragma once
// The 10 ms step of the bubble window: the portable arithmetic of each phase. The step itself,
// which reads the pointer and draws, is animation_step(bubble window) in animation_step_win.h.
#include <cstdint>

#include "app/app_state.h"

enum class StepOutcome : std::int32_t { Running = 0, CloseWaitOver = 1, Opened = 2, Closed = 3, Minimized = 4 };

inline constexpr float OPENING_SECONDS = 0.6f;
inline constexpr float CLOSING_SECONDS = 0.45f;
inline constexpr float MINIMIZING_SECONDS = 0.55f;
inline constexpr float MAX_PHYSICS_STEP = 0.1f;
inline constexpr float CLOSE_WAIT_SECONDS = 0.4f;
inline constexpr float HIDE_BUBBLE_AFTER = 0.15f;

// The UI thread's monotonic clock in seconds; a test may put its own in place (null: the system's).
double ui_now();
void set_ui_clock(double (*clock)());

// later - earlier in seconds as a float, never negative.
float seconds_between(double earlier, double later);

// The progress of an animated phase after elapsed seconds: Opening grows 0 to 1, Closing falls 1
// to 0, Minimizing grows 0 to 1, each clamped; 0 for Idle and Open.
float phase_progress(Phase phase, float elapsed);

// The time step handed to the physics: a late tick advances it by at most 0.1 s.
float physics_step_seconds(float raw);

// The press disc around the avatar's centre: side x 0.5 - 3 x unit.
float press_radius(std::uint32_t side, float unit);
bool inside_press_disc(float dx, float dy, std::uint32_t side, float unit);

// What a step in an animated phase reports at progress t.
StepOutcome animated_outcome(Phase phase, float t, bool reader_exists);

// Phase Open: the close wait is over once a request has waited more than 0.4 s; otherwise the
// bubble window is hidden once the phase is more than 0.15 s old and the window still shows.
struct OpenWatch {
  bool close_wait_over = false;
  bool hide_bubble = false;
};
OpenWatch watch_open(const AppState& state, double now, bool bubble_visible);

// The part of the frame the bubble window takes during the opening and the closing: the drawn part,
// or the whole frame once the part covers half of it. A layered window that changes size costs
// under Wine about as much again as the pixels it shows (a 1950 x 1118 part: 25 ms at the same
// size, 50 ms when the window is resized to it), so the large parts, every tick's late in the
// opening and early in the closing, keep the window at the frame's size.
ScreenRect shown_part(const ScreenRect& drawn, std::uint32_t width, std::uint32_t height);

// Until the avatar's card morph is built in: a plain panel-coloured card, the rectangle from
// `from` moved toward `to` by t (frame pixels), over a transparent frame.
void draw_placeholder_card(FrameImage& frame, const ScreenRect& from, const ScreenRect& to, float t,
                           std::uint32_t rgb);
