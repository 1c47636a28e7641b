#include "app/animation_step_win.h"

#include <optional>

#include "app/shell_hooks.h"
#include "app/surface.h"
#include "app/surface_win.h"
#include "app/themes.h"

namespace {

// The placeholder disc takes the colours of the theme whose panel colour is in use.
const AvatarStyle& current_style() {
  for (const Theme& theme : THEMES)
    if (theme_panel_rgb(theme) == PANEL_RGB) return *theme.style;
  return *THEMES[0].style;
}

// What the last Idle frame showed: the panel colour and the DIB section it went through.
std::optional<std::uint32_t> PRESENTED_PANEL;
void* PRESENTED_FRAME = nullptr;

ScreenRect relative(const ScreenRect& rect, const ScreenRect& box) {
  return {rect.left - box.left, rect.top - box.top, rect.right - box.left, rect.bottom - box.top};
}

}  // namespace

void draw_bubble_alone(AppState& state) { draw_placeholder_frame(state.frame, current_style()); }

void replace_bubble(AppState& state, std::uint32_t percent) {
  const ShellHooks& hooks = shell_hooks();
  state.bubble = hooks.new_bubble ? hooks.new_bubble(state.scale, percent) : nullptr;
  state.side = state.bubble && hooks.bubble_side ? hooks.bubble_side(*state.bubble) : canvas_side(state.scale, percent);
}

// The placeholder disc follows the panel colour, which the theme change has set already.
void set_bubble_style(AppState&, const AvatarStyle&) {}

StepOutcome animation_step(HWND bubble_window) {
  StateWrite state = write_state();
  if (!state) return StepOutcome::Running;
  double now = ui_now();
  state->last_tick = now;
  float elapsed = seconds_between(state->phase_start, now);
  Phase phase = state->phase;

  if (phase == Phase::Open) {
    OpenWatch watch = watch_open(*state, now, IsWindowVisible(bubble_window) != FALSE);
    if (watch.close_wait_over) return StepOutcome::CloseWaitOver;
    if (watch.hide_bubble) ShowWindow(bubble_window, SW_HIDE);
    return StepOutcome::Running;
  }
  if (phase == Phase::Idle) {
    // The placeholder disc changes only with the theme; a present at every tick would also make
    // Wine close the bubble's menu unchosen.
    if (PRESENTED_PANEL != PANEL_RGB || PRESENTED_FRAME != state->dib) {
      draw_bubble_alone(*state);
      present_surface(*state, bubble_window, std::nullopt);
      PRESENTED_PANEL = PANEL_RGB;
      PRESENTED_FRAME = state->dib;
    }
    return StepOutcome::Running;
  }

  float t = phase_progress(phase, elapsed);
  const ScreenRect& box = state->transition_box;
  ScreenRect reader = relative(state->reader_rect, box);
  ScreenPoint at = state->bubble_pos;
  ScreenRect bubble = relative({at.x, at.y, at.x + static_cast<std::int32_t>(state->side),
                                at.y + static_cast<std::int32_t>(state->side)},
                               box);
  if (phase == Phase::Minimizing)
    draw_placeholder_card(state->frame, reader, relative(state->mini_rect.value_or(state->reader_rect), box), t,
                          PANEL_RGB);
  else
    draw_placeholder_card(state->frame, bubble, reader, t, PANEL_RGB);
  present_surface(*state, bubble_window, ScreenPoint{box.left, box.top});
  return animated_outcome(phase, t, state->reader != nullptr);
}
