#pragma once
// The avatar's motion, advanced in fixed steps of 1/240 s whatever the tick rate.
#include "bubble/bubble.h"

// dt: seconds since the previous tick (the shell caps it at 0.1 s); cursor: the pointer minus the
// canvas centre; window: the window's top-left corner on the screen.
void step_bubble(Bubble& bubble, float dt, Vec2 cursor, Vec2 window);
// One step of 1/240 s with the window velocity sample vel.
void physics_step(Bubble& bubble, Vec2 vel);

// The blob's offset, softly limited to less than 9 units.
Vec2 offset_limited(const Bubble& bubble);
// The breathing radius with the bubble's current clock and levels.
float breathing_radius(const Bubble& bubble);
