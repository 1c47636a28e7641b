// The mini-player on this test's thread: its place on the monitor's work area, the reader window
// that follows the dragged bubble, and what the system close and a new avatar size do to it.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/mini_player_win.h"
#include "win/phase_fixture.h"

namespace {

using namespace phase_fixture;

TEST(MiniRectBeside, PlacesThePlayerOnTheWorkAreaOfTheBubblesMonitor) {
  ScreenRect work = work_area_near({200, 200});
  // The player is 500 x 132 at scale 1 and centred on the avatar's height. In the first case the
  // avatar's centre is at right - 108 and top + 372, so the player ends 44 pixels before it, at
  // right - 152, and spans top + 306 to top + 438. For the bottom edge, the centre at bottom - 28
  // would give bottom - 94 to bottom + 38, so the player moves up to bottom - 132.
  struct Case {
    const char* what;
    ScreenPoint bubble;
    ScreenRect expected;
  } cases[] = {
      // The centre (x + 72, y + 72) lies 44 pixels from the player's near edge at scale 1.
      {"right half: to the left of the avatar", {work.right - 180, work.top + 300},
       {work.right - 108 - 44 - 500, work.top + 306, work.right - 108 - 44, work.top + 438}},
      {"left half: to its right", {work.left + 40, work.top + 300},
       {work.left + 156, work.top + 306, work.left + 656, work.top + 438}},
      {"bottom edge: kept in", {work.left + 40, work.bottom - 100},
       {work.left + 156, work.bottom - 132, work.left + 656, work.bottom}},
      {"top edge: kept in", {work.right - 180, work.top - 50},
       {work.right - 652, work.top, work.right - 152, work.top + 132}},
      {"past the left edge: kept in", {work.left - 300, work.top + 300},
       {work.left, work.top + 306, work.left + 500, work.top + 438}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mini_rect_beside(c.bubble, 144, 1.0f), c.expected);
  }
}

class MiniPlayer : public PhaseMachine {
 protected:
  void SetUp() override {
    PhaseMachine::SetUp();
    ASSERT_NO_FATAL_FAILURE(make_reader());
    // With a capture that reports it cannot start, the minimise has no picture to wait for, so the
    // phases depend on the hand-moved clock alone.
    shell_hooks().capture_snapshot_for_close = [](ReaderWindow&) { return false; };
    ASSERT_NO_FATAL_FAILURE(open_fully());
    handle_page_message("minimize");
    // The card shrinks into the player in 0.55 s, and only then is the phase Idle with the reader
    // window visible.
    tick_after(0.55);
    ASSERT_EQ(phase(), Phase::Idle);
    ASSERT_TRUE(IsWindowVisible(reader_window()));
  }
  // An absent player gives an empty rectangle, which then fails the comparison instead of reading
  // an empty optional.
  ScreenRect mini() { return read_state()->mini_rect.value_or(ScreenRect{}); }
  // The bubble's move loop proposes a new place.
  void move_bubble_to(std::int32_t left, std::int32_t top) {
    RECT proposed{left, top, left + 144, top + 144};
    // The message is sent and not posted, so the window procedure has finished, and the player has
    // moved, when this returns.
    SendMessageW(bubble, WM_MOVING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&proposed));
  }
};

TEST_F(MiniPlayer, TheReaderWindowFollowsTheDraggedBubbleAndJumpsSidesAtTheMiddle) {
  move_bubble_to(HOME.left + 50, HOME.top + 40);
  ScreenRect followed = mini_rect_beside({HOME.left + 50, HOME.top + 40}, 144, 1.0f);
  EXPECT_EQ(mini(), followed);
  EXPECT_EQ(rect_of(reader_window()), followed);

  // The avatar's centre is 228 pixels from the right edge of the work area, so the player has to
  // end 44 pixels further left, before right_half + 72.
  std::int32_t right_half = work.right - 300;
  move_bubble_to(right_half, HOME.top);
  EXPECT_LT(mini().right, right_half + 72) << "now to the avatar's left";
  EXPECT_EQ(rect_of(reader_window()), mini());

  // While the record is taken further up the stack, the player stays where it is.
  ScreenRect before = mini();
  {
    // Holding the record for reading stands for a caller further up the same thread. The move
    // handler cannot wait for it there without blocking itself for ever, so it has to skip this
    // step. The inner scope gives the record back before the checks.
    StateRead busy = read_state();
    move_bubble_to(HOME.left, HOME.top);
  }
  EXPECT_EQ(mini(), before);
  EXPECT_EQ(rect_of(reader_window()), before);
}

TEST_F(MiniPlayer, TheSystemCloseThereChangesNothingAndSaysNothing) {
  size_t calls = scripts().size();
  // WM_CLOSE would by default destroy the window. Here it must be swallowed without a log line, a
  // script or a change of phase.
  SendMessageW(reader_window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(log_count("INFO  [app] Lecteur fermé."), 0u);
  EXPECT_EQ(phase(), Phase::Idle);
  EXPECT_TRUE(IsWindowVisible(reader_window()));
  EXPECT_TRUE(read_state()->mini_rect);
  EXPECT_EQ(scripts().size(), calls) << "no pause: the reading goes on";
}

TEST_F(MiniPlayer, ALargerAvatarMovesThePlayerClearOfIt) {
  ScreenRect before = mini();
  resize_avatar(200);
  std::uint32_t side = read_state()->side;
  ASSERT_GT(side, 144u);
  ScreenPoint pos = read_state()->bubble_pos;
  ScreenRect after = mini_rect_beside(pos, side, 1.0f);
  EXPECT_EQ(mini(), after);
  EXPECT_EQ(rect_of(reader_window()), after);
  EXPECT_NE(after, before);
  // At side 288 the limit is 144 for half the window plus 60, so the player must start beyond
  // pos.x + 204. At side 144 the same sum is 72 + 30 = 102.
  EXPECT_GT(after.left, pos.x + std::int32_t(side / 2 + side * 30 / 144)) << "clear of the larger avatar";
}

TEST_F(MiniPlayer, ExpandingGivesTheFullReaderBack) {
  handle_page_message("expand");
  EXPECT_EQ(phase(), Phase::Opening);
  // The player's rectangle is dropped as soon as the expansion begins, so a bubble that moves from
  // now on has no player to take along.
  EXPECT_FALSE(read_state()->mini_rect);
  // The window is hidden while the card grows, and comes back at full size when the opening ends.
  EXPECT_FALSE(IsWindowVisible(reader_window()));
  std::vector<std::wstring> calls = scripts();
  ASSERT_GE(calls.size(), 2u);
  // The page leaves its small layout before it hears of the opening, so the order of these two
  // calls matters.
  EXPECT_EQ(calls[calls.size() - 2], L"script lirelle.mini(false)");
  EXPECT_EQ(calls.back(), L"script lirelle.opening()");
  tick_after(0.6);
  EXPECT_EQ(phase(), Phase::Open);
  EXPECT_EQ(rect_of(reader_window()), work);
  // The player floats above other windows, but the full reader must not, so the topmost style has
  // to be gone again.
  EXPECT_FALSE(GetWindowLongW(reader_window(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

}  // namespace
