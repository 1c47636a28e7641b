/*
 * Pure timing and geometry for a tick of the bubble window. The tick reads the clock, turns the
 * phase's age into a progress value, and passes that value on to the outcome test and the drawing;
 * phase Open goes through watch_open instead. The replaceable clock is the only state kept here,
 * and the rest works from its arguments.
 */
#include "app/animation_step.h"

#include <algorithm>
#include <cmath>

#include "common/platform.h"

namespace {
double (*CLOCK)() = nullptr;
}

double ui_now() { return CLOCK ? CLOCK() : platform::monotonic_seconds(); }
void set_ui_clock(double (*clock)()) { CLOCK = clock; }

float seconds_between(double earlier, double later) {
  double seconds = later - earlier;
  return seconds > 0 ? static_cast<float>(seconds) : 0.0f;
}

// Closing counts down: 0.09 s into its 0.45 s gives 1 - 0.2 = 0.8. The clamps land exactly on 0
// and 1, which animated_outcome relies on to see the end.
float phase_progress(Phase phase, float elapsed) {
  switch (phase) {
    case Phase::Opening:
      return std::min(elapsed / OPENING_SECONDS, 1.0f);
    case Phase::Closing:
      return std::max(1.0f - elapsed / CLOSING_SECONDS, 0.0f);
    case Phase::Minimizing:
      return std::min(elapsed / MINIMIZING_SECONDS, 1.0f);
    default:
      return 0.0f;
  }
}

float physics_step_seconds(float raw) { return std::min(raw, MAX_PHYSICS_STEP); }

float press_radius(std::uint32_t side, float unit) { return static_cast<float>(side) * 0.5f - 3.0f * unit; }

bool inside_press_disc(float dx, float dy, std::uint32_t side, float unit) {
  return std::hypot(dx, dy) < press_radius(side, unit);
}

StepOutcome animated_outcome(Phase phase, float t, bool reader_exists) {
  // A fully grown card keeps reporting Running until the reader exists.
  if (phase == Phase::Opening && t >= 1.0f && reader_exists) return StepOutcome::Opened;
  if (phase == Phase::Closing && t <= 0.0f) return StepOutcome::Closed;
  if (phase == Phase::Minimizing && t >= 1.0f) return StepOutcome::Minimized;
  return StepOutcome::Running;
}

ScreenRect shown_part(const ScreenRect& drawn, std::uint32_t width, std::uint32_t height) {
  double area = double(drawn.right - drawn.left) * double(drawn.bottom - drawn.top);
  // Doubles keep the products from wrapping at 32 bits. In a 1000 x 800 frame, an 800 x 500 part
  // is exactly half, so the whole frame is returned.
  if (2.0 * area >= double(width) * double(height)) return {0, 0, std::int32_t(width), std::int32_t(height)};
  return drawn;
}

OpenWatch watch_open(const AppState& state, double now, bool bubble_visible) {
  OpenWatch watch;
  if (state.close_requested && seconds_between(*state.close_requested, now) > CLOSE_WAIT_SECONDS) {
    watch.close_wait_over = true;
    return watch;
  }
  watch.hide_bubble = seconds_between(state.phase_start, now) > HIDE_BUBBLE_AFTER && bubble_visible;
  return watch;
}

void draw_placeholder_card(FrameImage& frame, const ScreenRect& from, const ScreenRect& to, float t,
                           std::uint32_t rgb) {
  std::fill(frame.bgra(), frame.bgra() + frame.bytes(), std::uint8_t(0));
  // Rounds to the nearest pixel and clamps into the frame, so the fill below cannot write outside
  // it: 10 toward 110 at t 0.25 gives 35.
  auto edge = [t](std::int32_t a, std::int32_t b, std::uint32_t limit) {
    float at = static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t;
    return static_cast<std::uint32_t>(std::clamp(std::lround(at), 0L, static_cast<long>(limit)));
  };
  std::uint32_t left = edge(from.left, to.left, frame.width), right = edge(from.right, to.right, frame.width);
  std::uint32_t top = edge(from.top, to.top, frame.height), bottom = edge(from.bottom, to.bottom, frame.height);
  // Blue comes first in memory: 0x112233 is stored as 33 22 11 FF, fully opaque.
  const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                                 static_cast<std::uint8_t>(rgb >> 16), 255};
  for (std::uint32_t y = top; y < bottom; ++y)
    for (std::uint32_t x = left; x < right; ++x) std::copy(pixel, pixel + 4, frame.bgra() + (size_t(y) * frame.width + x) * 4);
}
