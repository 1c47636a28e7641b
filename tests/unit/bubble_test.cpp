/*
 * Checks how a bubble gets its size and style, and which changes restart its pop. No drawing is
 * involved; the style test goes through the stored settings, the others build or change a bubble
 * directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bubble/bubble.h"
#include "core/settings.h"
#include "temp_appdata.h"

// The side is 144 times the unit, rounded: 60 percent at scale 1 gives 0.6 and 86.4, hence 86.
TEST(Bubble, SizesFromPercentAndScale) {
  struct Case {
    float scale;
    std::uint32_t percent;
    float unit;
    std::uint32_t side;
  } cases[] = {{1, 100, 1, 144}, {1, 60, 0.6f, 86}, {1.5f, 200, 3, 432}, {2.25f, 200, 4.5f, 648}};
  for (const Case& c : cases) {
    Bubble b = new_bubble_with_style(c.scale, c.percent, BRAISE_STYLE);
    EXPECT_FLOAT_EQ(b.unit, c.unit);
    EXPECT_EQ(b.side, c.side);
    EXPECT_FALSE(b.last_window_pos);
    EXPECT_EQ(b.t, 0);
    EXPECT_EQ(b.pop, 0);
  }
}

TEST(Bubble, CanvasSideRoundsAndSaturates) {
  EXPECT_EQ(canvas_side(0.5f / 144.0f), 1u);  // 0.5 rounds away from zero
  EXPECT_EQ(canvas_side(-3), 0u);
  EXPECT_EQ(canvas_side(NAN), 0u);
  EXPECT_EQ(canvas_side(1e30f), UINT32_MAX);
}

TEST(Bubble, StyleComesFromTheSettingsFile) {
  struct Case {
    Json theme;
    const AvatarStyle* style;
  } cases[] = {{"foret", &FORET_STYLE}, {"Foret", &BRAISE_STYLE}, {"foret ", &BRAISE_STYLE},
               {5, &BRAISE_STYLE},      {nullptr, &BRAISE_STYLE}, {"braise", &BRAISE_STYLE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme.dump());
    TempAppData appdata;
    // A null theme means a setting never written. As with an unknown name or a number, the bubble
    // must fall back to BRAISE_STYLE.
    if (!c.theme.is_null()) {
      ASSERT_TRUE(set_setting("theme", c.theme).ok());
    }
    EXPECT_EQ(new_bubble(1, 100).style, c.style);
  }
}

TEST(Bubble, ThemeChangeAndDropHoverRestartThePopOnlyWhenTheyChangeSomething) {
  Bubble b = new_bubble_with_style(1, 100, BRAISE_STYLE);
  b.pop = 3;
  bubble_set_style(b, BRAISE_STYLE);
  EXPECT_EQ(b.pop, 3);
  bubble_set_style(b, FORET_STYLE);
  EXPECT_EQ(b.pop, 0);
  EXPECT_EQ(b.style, &FORET_STYLE);

  b.pop = 2;
  bubble_set_drop_hover(b, true);
  EXPECT_EQ(b.pop, 0);
  // Set again by hand, so that a restart by the repeated call below would show.
  b.pop = 2;
  bubble_set_drop_hover(b, true);  // a second drag-enter
  EXPECT_EQ(b.pop, 2);
  bubble_set_drop_hover(b, false);
  EXPECT_EQ(b.pop, 2);
  EXPECT_FALSE(b.drop_hover);
}
