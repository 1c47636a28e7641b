/*
 * Turns the window's movement into a lagging offset and a rippling ring of values, one per angle.
 * step_bubble takes a velocity from two successive window positions, runs the fixed steps that the
 * elapsed time holds, then eases the hover, drop and press levels once per tick. The hover test
 * comes after the steps because it uses the offset they leave. All state between ticks is in the
 * Bubble.
 */
#include "bubble/physics.h"

#include <cmath>

namespace {

constexpr float TWO_PI = 6.2831855f;

struct RingAngles {
  float cos[RING_POINTS], sin[RING_POINTS];
  RingAngles() {
    for (int i = 0; i < RING_POINTS; ++i) {
      // The divisor must equal RING_POINTS for the angles to cover exactly one turn.
      float phi = float(i) / 96.0f * TWO_PI;
      cos[i] = std::cos(phi);
      sin[i] = std::sin(phi);
    }
  }
};
const RingAngles ANGLES;

float length(Vec2 v) { return std::hypot(v.x, v.y); }

}  // namespace

Vec2 offset_limited(const Bubble& b) {
  // At unit 1 the limit is 9: an offset of length 3 comes out near 2.9, one of 18 near 8.7.
  float limit = 30.0f * b.unit * 0.3f;
  float len = length(b.offset);
  if (len < 0.001f) return {0, 0};
  float th = std::tanh(len / limit);
  return {b.offset.x * th * limit / len, b.offset.y * th * limit / len};
}

float breathing_radius(const Bubble& b) {
  return 30.0f * b.unit *
         (1.0f + 0.025f * std::sin(1.7f * b.t) + 0.12f * std::exp(-5.0f * b.pop) * std::sin(16.0f * b.pop) +
          0.08f * b.hover + (0.25f + 0.05f * std::sin(9.0f * b.t)) * b.drop_level);
}

void physics_step(Bubble& b, Vec2 vel) {
  const float h = PHYSICS_STEP;
  // The velocity follows the sample with a time constant of 0.05 s, a twelfth of the gap per step.
  Vec2 f{(vel.x - b.velocity.x) / 0.05f, (vel.y - b.velocity.y) / 0.05f};
  b.velocity.x += f.x * h;
  b.velocity.y += f.y * h;

  Vec2 ao{-0.3f * f.x - 11.0f * b.offset_velocity.x - 484.0f * b.offset.x,
          -0.3f * f.y - 11.0f * b.offset_velocity.y - 484.0f * b.offset.y};
  b.offset_velocity.x += ao.x * h;
  b.offset_velocity.y += ao.y * h;
  b.offset.x += b.offset_velocity.x * h;
  b.offset.y += b.offset_velocity.y * h;

  Vec2 m{(b.offset_velocity.x + b.velocity.x) / b.unit, (b.offset_velocity.y + b.velocity.y) / b.unit};
  float mlen = length(m);
  float k = std::tanh(mlen / 1200.0f);
  Vec2 u = mlen > 1.0f ? Vec2{m.x / mlen, m.y / mlen} : Vec2{0, 0};
  Vec2 a{(ao.x + f.x) / b.unit, (ao.y + f.y) / b.unit};

  // All accelerations are computed before any point moves, so both neighbours are read from the
  // same step.
  float acc[RING_POINTS];
  for (int i = 0; i < RING_POINTS; ++i) {
    float c = ANGLES.cos[i], s = ANGLES.sin[i];
    float d = c * u.x + s * u.y;
    float before = b.ring[(i + RING_POINTS - 1) % RING_POINTS], after = b.ring[(i + 1) % RING_POINTS];
    // 2d² - 1 is 1 along the motion and -1 across it, which stretches the ring both ways; the term
    // in d alone pushes the front in and the back out.
    acc[i] = 600.0f * (before + after - 2.0f * b.ring[i]) - 4.0f * b.ring_velocity[i] - 360.0f * b.ring[i] +
             80.0f * k * (2.0f * d * d - 1.0f) - 40.0f * k * d - 0.006f * (a.x * c + a.y * s);
  }
  for (int i = 0; i < RING_POINTS; ++i) {
    // Velocity goes first: moving the points by the old velocity would make ripples that alternate
    // from point to point grow.
    b.ring_velocity[i] += acc[i] * h;
    b.ring[i] += b.ring_velocity[i] * h;
  }
  float mean = 0;
  for (float v : b.ring) mean += v;
  mean /= float(RING_POINTS);
  for (float& v : b.ring) v -= mean;
  mean = 0;
  for (float v : b.ring_velocity) mean += v;
  mean /= float(RING_POINTS);
  for (float& v : b.ring_velocity) v -= mean;
}

void step_bubble(Bubble& b, float dt, Vec2 cursor, Vec2 window) {
  b.t += dt;
  b.pop += dt;
  Vec2 vel{0, 0};
  // The first tick has no earlier position, so it counts as standing still.
  if (dt > 0 && b.last_window_pos)
    vel = {(window.x - b.last_window_pos->x) / dt, (window.y - b.last_window_pos->y) / dt};
  b.last_window_pos = window;
  b.step_rest += dt;
  // The remainder waits for the next tick: 0.01 s holds 2.4 steps, so two run and 0.4 of a step
  // stays in step_rest.
  while (b.step_rest >= PHYSICS_STEP) {
    b.step_rest -= PHYSICS_STEP;
    physics_step(b, vel);
  }
  Vec2 lim = offset_limited(b);
  float radius = breathing_radius(b);
  float hover_target = length({cursor.x - lim.x, cursor.y - lim.y}) < 1.1f * radius ? 1.0f : 0.0f;
  // The exponential makes the easing independent of the tick rate: two ticks of dt close as much
  // of the gap as one of 2 dt.
  b.hover += (1.0f - std::exp(-8.0f * dt)) * (hover_target - b.hover);
  float d = b.drop_hover ? 1.0f : 0.0f;
  b.drop_level += (1.0f - std::exp(-9.0f * dt)) * (d - b.drop_level);
  float p = b.pressed ? 1.0f : d;
  b.press_level += (1.0f - std::exp(-10.0f * dt)) * (p - b.press_level);
}
