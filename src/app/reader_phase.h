#pragma once
// The reader's open and close: the geometry that the phases share, portable so it can be checked
// alone. The phase operations themselves are in reader_phase_win.h.
#include <cstdint>
#include <optional>

#include "app/app_state.h"

// Longest wait for the close snapshot, counted from the close request.
inline constexpr double CLOSE_SNAPSHOT_WAIT_SECONDS = 0.4;
// The first snapshot is taken this long after "reader-ready".
inline constexpr unsigned FIRST_SNAPSHOT_DELAY_MS = 900;

// A float of pixels truncated toward zero, saturated to the 32-bit range (0 for an undefined value).
std::int32_t whole_pixels_of(float value);

// The avatar's centre for a bubble whose top-left corner is pos: pos + trunc(side / 2).
ScreenPoint avatar_centre(ScreenPoint pos, std::uint32_t side);

// The screen area that the bubble window covers during an animation: the reader rectangle grown
// by trunc(32 x scale), the bubble and the mini-player rectangle, when there is one.
ScreenRect transition_box_for(const ScreenRect& reader, ScreenPoint bubble, std::uint32_t side, float scale,
                              const std::optional<ScreenRect>& mini);

// The bubble's top-left corner moved inside the work area; the left and top edges win when the
// work area is narrower than the bubble.
ScreenPoint kept_in_work_area(ScreenPoint pos, std::uint32_t side, const ScreenRect& work);

// The top-left corner that keeps the avatar's centre in place when its side changes.
ScreenPoint recentred(ScreenPoint pos, std::uint32_t old_side, std::uint32_t new_side);
