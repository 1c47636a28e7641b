#pragma once
// The body of every 10 ms tick of the bubble window: it measures the time, draws and presents
// one frame of the phase, and reports what has finished; it changes no phase itself (on_tick acts
// on its report). Takes the state record for its whole length. Windows builds only.
#include <windows.h>

#include "app/animation_step.h"
#include "bubble/style.h"

StepOutcome animation_step(HWND bubble_window);

// The avatar as the shell holds it. The bubble alone, side x side, into the frame.
void draw_bubble_alone(AppState& state);
// A new avatar model of this size (its side becomes the state's), and a theme's style for it.
void replace_bubble(AppState& state, std::uint32_t percent);
void set_bubble_style(AppState& state, const AvatarStyle& style);
