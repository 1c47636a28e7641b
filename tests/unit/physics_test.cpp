/*
 * Drives step_bubble with chosen ticks, pointer positions and window positions, then reads the
 * bubble's fields to check its motion. The window position is the input that sets things moving:
 * the bubble remembers the last one, and the change over a tick becomes a velocity that displaces
 * the offset and the ring. Tests therefore depend on call order, since a bubble with no remembered
 * position sees no motion on its first step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "bubble/physics.h"

namespace {

Bubble fresh() { return new_bubble_with_style(1, 100, BRAISE_STYLE); }

float ring_mean(const std::array<float, RING_POINTS>& values) {
  float sum = 0;
  for (float v : values) sum += v;
  return sum / RING_POINTS;
}

// Takes absolute values, so inward dents count like outward bulges. A NaN entry is skipped,
// because std::max keeps peak when the comparison is false.
float ring_peak(const std::array<float, RING_POINTS>& values) {
  float peak = 0;
  for (float v : values) peak = std::max(peak, std::fabs(v));
  return peak;
}

// Drags the bubble right then left, a tick of 10 ms at a time.
void drag(Bubble& b, int ticks, float speed) {
  Vec2 pos{500, 500};
  for (int i = 0; i < ticks; ++i) {
    // Twenty ticks each way: at speed 3000 the window moves 30 px a tick, 600 px out and 600 px
    // back.
    pos.x += (i % 40 < 20 ? speed : -speed) * 0.01f;
    step_bubble(b, 0.01f, {200, 200}, pos);
  }
}

}  // namespace

TEST(Physics, FixedStepsWhateverTheTick) {
  // The remainder tells how many steps ran: 0.1 s is 23 steps of the (slightly long) float step.
  struct Case {
    float dt;
    float rest_min, rest_max;
  } cases[] = {{0.1f, 0.00416f, PHYSICS_STEP}, {0.004f, 0.004f, 0.004f}, {0.01f, 0.01f - 2 * PHYSICS_STEP - 1e-6f, 0.01f - 2 * PHYSICS_STEP + 1e-6f}};
  // 0.004 s is shorter than a step, so none runs and all of it is carried over. 0.01 s runs two
  // steps and leaves about 0.00167 s.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    Bubble b = fresh();
    step_bubble(b, c.dt, {500, 500}, {0, 0});
    EXPECT_GE(b.step_rest, c.rest_min);
    EXPECT_LE(b.step_rest, c.rest_max);
    EXPECT_LT(b.step_rest, PHYSICS_STEP);
  }
  // The count of steps also shows in the velocity filter: each step closes 1/12 of the gap.
  Bubble b = fresh();
  // The zero tick only gives the bubble a position to measure from; without it the next call would
  // be a first step and show no velocity.
  step_bubble(b, 0, {0, 0}, {0, 0});
  step_bubble(b, 0.1f, {0, 0}, {100, 0});  // a sample of 1000 px/s for 23 steps
  // About 865 px/s: 1000 * (1 - (11/12)^23).
  float expected = 1000.0f * (1.0f - std::pow(1.0f - PHYSICS_STEP / 0.05f, 23.0f));
  EXPECT_NEAR(b.velocity.x, expected, 0.5f);
}

TEST(Physics, ZeroTickChangesNothing) {
  Bubble b = fresh();
  b.hover = 0.4f;
  b.drop_level = 0.3f;
  b.press_level = 0.2f;
  b.drop_hover = true;
  b.pressed = true;
  step_bubble(b, 0, {0, 0}, {10, 10});
  // A jump of 890 px in no time: a division by the tick would give infinity or NaN, which the
  // equality checks below would catch.
  step_bubble(b, 0, {0, 0}, {900, 10});
  EXPECT_EQ(b.hover, 0.4f);
  EXPECT_EQ(b.drop_level, 0.3f);
  EXPECT_EQ(b.press_level, 0.2f);
  EXPECT_EQ(b.velocity.x, 0);
  EXPECT_EQ(b.offset.x, 0);
}

TEST(Physics, FirstStepSeesNoMotion) {
  for (bool emptied : {false, true}) {
    Bubble b = fresh();
    if (emptied) {
      drag(b, 50, 3000);
      b = fresh();
      b.last_window_pos.reset();
    }
    step_bubble(b, 0.01f, {300, 300}, {1800, -900});
    EXPECT_EQ(b.velocity.x, 0);
    EXPECT_EQ(b.velocity.y, 0);
    EXPECT_EQ(b.offset.x, 0);
    EXPECT_EQ(ring_peak(b.ring), 0);
  }
}

TEST(Physics, DragMovesTheRingWithoutDriftAndItComesToRest) {
  Bubble b = fresh();
  drag(b, 60, 2500);
  float moved = ring_peak(b.ring);
  float offset = std::hypot(b.offset.x, b.offset.y);
  EXPECT_GT(moved, 0.01f);
  EXPECT_GT(offset, 0.5f);
  // Bulges and dents must cancel out, or the mean radius would creep during a drag.
  EXPECT_NEAR(ring_mean(b.ring), 0, 1e-6f);
  EXPECT_NEAR(ring_mean(b.ring_velocity), 0, 1e-4f);
  // A window that stays put: everything decays, the avatar only breathes.
  Vec2 still = *b.last_window_pos;
  // Five seconds at the position the drag ended on; any other would count as one more jump.
  for (int i = 0; i < 500; ++i) step_bubble(b, 0.01f, {200, 200}, still);
  EXPECT_LT(ring_peak(b.ring), moved * 1e-3f);
  EXPECT_LT(std::hypot(b.offset.x, b.offset.y), offset * 1e-3f);
  EXPECT_LT(std::hypot(b.velocity.x, b.velocity.y), 1e-3f);
}

TEST(Physics, ViolentDragsStayFiniteAndBounded) {
  // The fixed seed repeats the same sequence on every run.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> jump(-8000, 8000), tick(0, 0.1f);
  Bubble b = fresh();
  for (int i = 0; i < 3000; ++i) {
    step_bubble(b, tick(random), {jump(random), jump(random)}, {jump(random), jump(random)});
    Vec2 lim = offset_limited(b);
    ASSERT_LT(std::hypot(lim.x, lim.y), 9.0f * b.unit + 1e-3f);
  }
  auto finite = [](float v) { return std::isfinite(v); };
  EXPECT_TRUE(finite(b.velocity.x) && finite(b.velocity.y) && finite(b.offset.x) && finite(b.offset.y) &&
              finite(b.offset_velocity.x) && finite(b.offset_velocity.y));
  for (int i = 0; i < RING_POINTS; ++i) ASSERT_TRUE(finite(b.ring[i]) && finite(b.ring_velocity[i])) << i;
  EXPECT_TRUE(finite(breathing_radius(b)));
  EXPECT_NEAR(ring_mean(b.ring), 0, 1e-4f);
}

TEST(Physics, LevelsFollowTheirTargets) {
  struct Case {
    bool drop_hover, pressed;
    bool drop_rises, press_rises;
  } cases[] = {{true, false, true, true}, {false, true, false, true}, {false, false, false, false}};
  for (const Case& c : cases) {
    Bubble b = fresh();
    b.drop_hover = c.drop_hover;
    b.pressed = c.pressed;
    step_bubble(b, 0.05f, {1000, 1000}, {0, 0});
    EXPECT_EQ(b.drop_level > 0, c.drop_rises);
    EXPECT_EQ(b.press_level > 0, c.press_rises);
    if (c.drop_rises) {
      // About 0.362, the exact exponential over the whole 0.05 s tick, not just over the fixed
      // steps that fit in it.
      EXPECT_NEAR(b.drop_level, 1 - std::exp(-9 * 0.05f), 1e-6f);
    }
    if (c.press_rises) {
      EXPECT_NEAR(b.press_level, 1 - std::exp(-10 * 0.05f), 1e-6f);
    }
  }
}

TEST(Physics, HoverWithinATenthBeyondTheRadiusOfTheLimitedOffset) {
  Bubble b = fresh();
  b.offset = {20, 0};  // limited to about 7.9 px, so the test tells it from the canvas centre
  // A probe with the pointer far away gives the limited offset and the radius the step compares with.
  Bubble probe = b;
  // The step itself moves the offset, so the values to compare with must be read after an
  // identical step, not from b.
  step_bubble(probe, 0.01f, {1e6f, 0}, {0, 0});
  Vec2 lim = offset_limited(probe);
  float r = breathing_radius(probe);
  ASSERT_GT(lim.x, 7.0f);
  for (float factor : {1.09f, 1.11f}) {
    Bubble real = b;
    step_bubble(real, 0.01f, {lim.x + factor * r, lim.y}, {0, 0});
    // The two factors straddle the limit of 1.1 radii. Inside it, one 0.01 s tick raises hover
    // from 0 to about 0.077.
    if (factor < 1.1f)
      EXPECT_NEAR(real.hover, 1 - std::exp(-0.08f), 1e-6f);
    else
      EXPECT_EQ(real.hover, 0);
  }
}
