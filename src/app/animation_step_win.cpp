#include "app/animation_step_win.h"

#include <optional>

#include "app/page_picture.h"
#include "app/shell_hooks.h"
#include "app/surface.h"
#include "app/surface_win.h"
#include "bubble/bubble.h"
#include "bubble/card.h"
#include "bubble/minimize_frame.h"
#include "bubble/physics.h"
#include "core/fault.h"
#include "core/themes.h"

namespace {

// Without the avatar model (a test program that connects none), a placeholder disc in the
// colours of the theme whose panel colour is in use.
const AvatarStyle& current_style() {
  for (const Theme& theme : THEMES)
    if (theme_panel_rgb(theme) == PANEL_RGB) return theme_style(theme);
  return theme_style(THEMES[0]);
}

// The frame image as the rasteriser draws into it.
raster::Surface frame_surface(AppState& state) {
  std::optional<raster::Surface> surface =
      raster::Surface::wrap(state.frame.bgra(), state.frame.width, state.frame.height);
  if (!surface) fault("surface size");
  return std::move(*surface);
}

ScreenRect relative(const ScreenRect& rect, const ScreenRect& box) {
  return {rect.left - box.left, rect.top - box.top, rect.right - box.left, rect.bottom - box.top};
}

// The pointer relative to the avatar's centre, and the press in Idle.
Vec2 pointer_from_centre(const AppState& state, ScreenPoint position) {
  POINT cursor{};
  GetCursorPos(&cursor);
  std::int64_t half = state.side / 2;
  return {static_cast<float>(cursor.x - position.x - half), static_cast<float>(cursor.y - position.y - half)};
}

bool pressed(const AppState& state, Vec2 pointer) {
  bool button = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (GetAsyncKeyState(VK_RBUTTON) & 0x8000);
  // The system's move loop holds the capture while it drags the bubble.
  bool dragged = GetCapture() == static_cast<HWND>(state.bubble_window);
  return button && !dragged && inside_press_disc(pointer.x, pointer.y, state.side, state.bubble->unit);
}

void draw_placeholder(AppState& state, Phase phase, float t, ScreenPoint at) {
  state.frame.drawn_everywhere();
  if (phase == Phase::Idle) return draw_placeholder_frame(state.frame, current_style());
  const ScreenRect& box = state.transition_box;
  ScreenRect reader = relative(state.reader_rect, box);
  auto side = static_cast<std::int32_t>(state.side);
  ScreenRect bubble = relative({at.x, at.y, at.x + side, at.y + side}, box);
  if (phase == Phase::Minimizing)
    draw_placeholder_card(state.frame, reader, relative(state.mini_rect.value_or(state.reader_rect), box), t, PANEL_RGB);
  else
    draw_placeholder_card(state.frame, bubble, reader, t, PANEL_RGB);
}

// The part of the frame that holds the card and the avatar during the opening and the closing;
// nothing for the other phases, whose whole frame is shown.
std::optional<ScreenRect> draw_avatar(AppState& state, Phase phase, float t, ScreenPoint at) {
  raster::Surface frame = frame_surface(state);
  Bubble& bubble = *state.bubble;
  if (phase == Phase::Idle) {
    render_bubble(bubble, frame, 0, 0, nullptr, 0);
    state.frame.drawn_everywhere();
    return std::nullopt;
  }
  // The frame holds the last tick's: only its drawn rows and the new ones are drawn again, and of
  // the card alone only what changed. Until this frame is drawn the rows it holds are not known:
  // the held runs are taken out meanwhile (their memory with them).
  raster::HeldRuns held = std::move(state.frame.held);
  DrawnRows kept{state.frame.drawn_top, state.frame.drawn_bottom, &held};
  state.frame.drawn_everywhere();
  const ScreenRect& box = state.transition_box;
  float dx = static_cast<float>(at.x - box.left), dy = static_cast<float>(at.y - box.top);
  std::optional<raster::Surface> picture = picture_surface(state.snapshot.get());
  const raster::Surface* snapshot = picture ? &*picture : nullptr;
  if (phase == Phase::Minimizing) {
    MinimizeScene scene{state.reader_rect, state.mini_rect, box.left, box.top, state.scale, snapshot};
    kept.held = nullptr;  // the minimise card is scaled and faded: nothing of it is held
    draw_minimize_frame(frame, bubble, scene, dx, dy, t, kept);
    state.frame.drawn_top = kept.top, state.frame.drawn_bottom = kept.bottom;
    return std::nullopt;
  }
  CardOverlay card;
  card.snapshot = snapshot;
  card.x = static_cast<float>(state.reader_rect.left - box.left);
  card.y = static_cast<float>(state.reader_rect.top - box.top);
  card.w = static_cast<float>(state.reader_rect.right - state.reader_rect.left);
  card.h = static_cast<float>(state.reader_rect.bottom - state.reader_rect.top);
  card.radius = 8.0f * state.scale;
  ScreenRect part = render_bubble(bubble, frame, dx, dy, &card, t, &kept);
  state.frame.drawn_top = kept.top, state.frame.drawn_bottom = kept.bottom;
  state.frame.held = std::move(held);
  return part;
}

}  // namespace

void draw_bubble_alone(AppState& state) {
  state.frame.drawn_everywhere();
  if (!state.bubble) return draw_placeholder_frame(state.frame, current_style());
  raster::Surface frame = frame_surface(state);
  render_bubble(*state.bubble, frame, 0, 0, nullptr, 0);
}

void replace_bubble(AppState& state, std::uint32_t percent) {
  const ShellHooks& hooks = shell_hooks();
  // The theme in force is the one applied last, even when its save failed, as the page and the
  // card show it.
  const AvatarStyle* in_force = state.bubble ? state.bubble->style : nullptr;
  state.bubble = hooks.new_bubble ? hooks.new_bubble(state.scale, percent) : nullptr;
  if (state.bubble && in_force) state.bubble->style = in_force;
  state.side = state.bubble && hooks.bubble_side ? hooks.bubble_side(*state.bubble) : canvas_side(state.scale, percent);
}

void set_bubble_style(AppState& state, const AvatarStyle& style) {
  if (state.bubble) bubble_set_style(*state.bubble, style);  // the pop plays again for another style
}

StepOutcome animation_step(HWND bubble_window) {
  StateWrite state = write_state();
  if (!state) return StepOutcome::Running;
  double now = ui_now();
  float raw = seconds_between(state->last_tick, now);
  state->last_tick = now;
  float elapsed = seconds_between(state->phase_start, now);
  Phase phase = state->phase;

  if (phase == Phase::Open) {
    OpenWatch watch = watch_open(*state, now, IsWindowVisible(bubble_window) != FALSE);
    if (watch.close_wait_over) return StepOutcome::CloseWaitOver;
    if (watch.hide_bubble) ShowWindow(bubble_window, SW_HIDE);
    return StepOutcome::Running;
  }

  float t = phase_progress(phase, elapsed);
  ScreenPoint at = state->bubble_pos;
  if (phase == Phase::Idle) {
    RECT placed{};
    GetWindowRect(bubble_window, &placed);
    at = {placed.left, placed.top};
  }
  StepOutcome outcome = animated_outcome(phase, t, state->reader != nullptr);
  if (state->bubble) {
    Vec2 pointer = pointer_from_centre(*state, at);
    state->bubble->pressed = phase == Phase::Idle && pressed(*state, pointer);
    step_bubble(*state->bubble, physics_step_seconds(raw), pointer,
                Vec2{static_cast<float>(at.x), static_cast<float>(at.y)});
  }
  // The close's last frame would be replaced at once by the bubble alone, drawn by the restore;
  // under Wine presenting the whole box costs about 30 ms, which the bubble's return would wait.
  if (outcome == StepOutcome::Closed) return outcome;
  // The grown card holds still while the reader is made (the blob has faded out); it changes
  // only when the page's picture comes.
  bool grown = phase == Phase::Opening && t >= 1.0f && state->bubble;
  if (grown && state->grown_card_shown == state->snapshot.get()) return outcome;
  std::optional<ScreenRect> part;
  if (state->bubble)
    part = draw_avatar(*state, phase, t, at);
  else
    draw_placeholder(*state, phase, t, at);
  const ScreenRect& box = state->transition_box;
  bool shown = part ? present_part(*state, bubble_window, {box.left, box.top},
                                   shown_part(*part, state->frame.width, state->frame.height))
                    : present_surface(*state, bubble_window,
                                      phase == Phase::Idle ? std::nullopt : std::optional(ScreenPoint{box.left, box.top}));
  state->grown_card_shown.reset();
  if (grown && shown) state->grown_card_shown = state->snapshot.get();
  return outcome;
}
