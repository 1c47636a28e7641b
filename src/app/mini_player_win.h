#pragma once
// The mini-player: the reader window itself, small, rounded and translucent beside the bubble,
// while the page shows its compact layout and the reading goes on. UI thread only. Windows builds only.
#include <cstdint>
#include <optional>

#include "app/shell_hooks.h"

// The mini-player's rectangle for a bubble whose top-left corner is pos, on the work area of the
// monitor nearest to the avatar's centre.
ScreenRect mini_rect_beside(ScreenPoint pos, std::uint32_t side, float scale);
// The reader window gets the mini-player look, and the page its compact layout.
void enter_mini_look();
// Shows the reader window at the mini-player's rectangle, above other windows, without the focus.
// False without a state, a reader window or a rectangle.
bool show_mini_player();
// The bubble is moving to (left, top): where the reader window must follow, or nothing (no
// mini-player, or the state is busy further up the stack).
std::optional<MiniMove> place_mini_player(std::int32_t left, std::int32_t top);
// After a change of the avatar's size: the mini-player moves so that it stays clear of the avatar.
void replace_mini_player();
// The reader window is the mini-player now.
bool mini_player_shown();
