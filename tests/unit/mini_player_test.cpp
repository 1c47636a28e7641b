// Where the mini-player goes beside the bubble.
#include <gtest/gtest.h>

#include "app/mini_player.h"

namespace {

// The size is 500 by 132 times the scale: at 1.25 the height is 165.
TEST(MiniPlayer, ItsSizeAndItsGapFromTheAvatarsCentre) {
  EXPECT_EQ(mini_size(1.0f).width, 500);
  EXPECT_EQ(mini_size(1.0f).height, 132);
  EXPECT_EQ(mini_size(1.5f).width, 750);
  EXPECT_EQ(mini_size(1.5f).height, 198);
  EXPECT_EQ(mini_size(1.25f).height, 165);
  // The values fit 14 times the scale plus 30/144 of the bubble's side: 14 + 30 = 44.
  EXPECT_EQ(mini_gap(1.0f, 144), 44);
  // 17.5 + 37.5: the avatar's radius taken whole (37) would give 54.
  EXPECT_EQ(mini_gap(1.25f, 180), 55);
  // 14 + 36.04, brought to 50.
  EXPECT_EQ(mini_gap(1.0f, 173), 50);
}

TEST(MiniPlayer, GoesOnTheSideFacingTheMiddleAndStaysInsideTheWorkArea) {
  const ScreenRect work{0, 0, 1920, 1040};
  // The bubble is given by its top left corner. In the first case its centre is (1812, 932), right
  // of the middle at 960, so the player's right edge is 1812 - 44 = 1768 and its top 932 - 66 =
  // 866. The result is then moved into the work area, with left and top winning when it does not
  // fit.
  struct Case {
    const char* what;
    ScreenPoint bubble;
    std::uint32_t side;
    float scale;
    ScreenRect work;
    ScreenRect expected;
  } cases[] = {
      {"right half: to the avatar's left", {1740, 860}, 144, 1.0f, work, {1268, 866, 1768, 998}},
      {"left half: to the avatar's right", {100, 400}, 144, 1.0f, work, {216, 406, 716, 538}},
      {"centre exactly on the middle: to the right", {888, 400}, 144, 1.0f, work, {1004, 406, 1504, 538}},
      {"one pixel right of the middle: to the left", {889, 400}, 144, 1.0f, work, {417, 406, 917, 538}},
      {"near the top: its top is kept in", {1740, 0}, 144, 1.0f, work, {1268, 6, 1768, 138}},
      {"bubble above the work area", {1740, -200}, 144, 1.0f, work, {1268, 0, 1768, 132}},
      {"near the bottom: its bottom is kept in", {1740, 960}, 144, 1.0f, work, {1268, 908, 1768, 1040}},
      {"left edge: kept in", {-100, 400}, 144, 1.0f, work, {16, 406, 516, 538}},
      {"right edge of a narrow area: kept in", {300, 400}, 144, 1.0f, {0, 0, 800, 600}, {300, 406, 800, 538}},
      {"an area narrower than the player: its left edge wins", {100, 100}, 144, 1.0f, {0, 0, 300, 100}, {0, 0, 500, 132}},
      {"a second monitor to the left", {-300, 500}, 144, 1.0f, {-1920, 0, 0, 1040}, {-772, 506, -272, 638}},
      {"scale 1.5, side 216", {2600, 1300}, 216, 1.5f, {0, 0, 2880, 1560}, {1892, 1309, 2642, 1507}},
  };
  for (const Case& c : cases) {
    // Names the failing case, since all of them share one assertion.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mini_rect_on(c.bubble, c.side, c.scale, c.work), c.expected);
  }
}

}  // namespace
