// The arithmetic of the reader's phases: transition box, work-area limits, progress, time step,
// press disc, what a step reports, and the plain card drawn until the avatar's morph comes.
#include <gtest/gtest.h>

#include <cmath>

#include "app/animation_step.h"
#include "app/reader_phase.h"
#include "app/surface.h"

namespace {

// Each expected box is the union of the reader grown on all four sides, the bubble's square and
// the mini-player if there is one. The margin is 32 units times the scale, cut to whole pixels: 32
// at 1.0, 48 at 1.5, and 41 rather than 41.6 at 1.3, which gives 100 - 41 = 59. Only the reader
// gets the margin. In the last row the bubble sets the left edge at exactly 1800 and the bottom at
// 1000 + 144 = 1144, beyond the reader's 1888 and 1072.
TEST(TransitionBox, CoversTheGrownReaderTheBubbleAndTheMiniPlayer) {
  struct Row {
    const char* name;
    ScreenRect reader;
    ScreenPoint bubble;
    std::uint32_t side;
    float scale;
    std::optional<ScreenRect> mini;
    ScreenRect box;
  } const ROWS[] = {
      {"the bubble inside the grown reader", {0, 0, 1920, 1040}, {1740, 860}, 144, 1.0f, std::nullopt,
       {-32, -32, 1952, 1072}},
      {"a mini-player inside changes nothing", {0, 0, 1920, 1040}, {1740, 860}, 144, 1.0f,
       ScreenRect{1268, 866, 1768, 998}, {-32, -32, 1952, 1072}},
      {"a mini-player reaching out", {0, 0, 1920, 1040}, {1740, 860}, 144, 1.0f, ScreenRect{-50, 1000, 450, 1132},
       {-50, -32, 1952, 1132}},
      {"margin at scale 1.5", {0, 0, 1920, 1040}, {1740, 860}, 216, 1.5f, std::nullopt,
       {-48, -48, 1968, 1088}},
      {"margin 41.6 truncated to 41", {100, 100, 900, 700}, {500, 300}, 180, 1.3f, std::nullopt,
       {59, 59, 941, 741}},
      {"a bubble left of and below the reader", {1920, 0, 3840, 1040}, {1800, 1000}, 144, 1.0f, std::nullopt,
       {1800, -32, 3872, 1144}},
  };
  for (const Row& row : ROWS) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(transition_box_for(row.reader, row.bubble, row.side, row.scale, row.mini), row.box);
  }
  // The first row again, as a size: the margin counts on both sides, so 1920 + 2 * 32 = 1984 and
  // 1040 + 2 * 32 = 1104.
  ScreenRect box = transition_box_for({0, 0, 1920, 1040}, {1740, 860}, 144, 1.0f, std::nullopt);
  EXPECT_EQ(box.right - box.left, 1984);
  EXPECT_EQ(box.bottom - box.top, 1104);
}

// The position is the bubble's top left corner, so the furthest it may go is the far edge less the
// side: 1920 - 144 = 1776 and 1040 - 144 = 896. The left and top limits must be applied last: in
// the 100 by 100 area the far limit is -44, and only the later limit brings it back to 0.
TEST(WorkArea, TheBubbleComesBackFullyInside) {
  const ScreenRect WORK{0, 0, 1920, 1040};
  struct Row {
    ScreenPoint at;
    std::uint32_t side;
    ScreenRect work;
    ScreenPoint kept;
  } const ROWS[] = {
      {{1740, 860}, 144, WORK, {1740, 860}},       // inside: unchanged
      {{1800, 950}, 144, WORK, {1776, 896}},       // past the right and bottom edges
      {{-40, -5}, 144, WORK, {0, 0}},              // past the left and top edges
      {{1776, 896}, 144, WORK, {1776, 896}},       // touching the far edges exactly
      {{50, 50}, 144, {0, 0, 100, 100}, {0, 0}},   // narrower than the bubble: left and top win
      {{2000, 10}, 144, {1920, 0, 3840, 1040}, {2000, 10}},  // a second monitor's work area
  };
  for (const Row& row : ROWS) {
    SCOPED_TRACE(std::to_string(row.at.x) + "," + std::to_string(row.at.y));
    EXPECT_EQ(kept_in_work_area(row.at, row.side, row.work), row.kept);
  }
}

// Halves are whole-number divisions, so an odd side loses half a pixel: 173 / 2 is 86. From 144 to
// 173 the centre x stays 1740 + 72 = 1812 and the corner becomes 1812 - 86 = 1726. The second line
// goes back to 1740, so changing the size and undoing it does not make the bubble drift.
TEST(WorkArea, ANewSideKeepsTheAvatarsCentre) {
  EXPECT_EQ(recentred({1740, 860}, 144, 173), (ScreenPoint{1726, 846}));
  EXPECT_EQ(recentred({1726, 846}, 173, 144), (ScreenPoint{1740, 860}));
  EXPECT_EQ(recentred({100, 100}, 144, 288), (ScreenPoint{28, 28}));
  EXPECT_EQ(avatar_centre({1740, 860}, 144), (ScreenPoint{1812, 932}));
  EXPECT_EQ(avatar_centre({0, 0}, 173), (ScreenPoint{86, 86}));
}

// Opening runs from 0 to 1 in 0.6 s and Minimizing in 0.55 s, while Closing runs backwards from 1
// to 0 in 0.45 s, so at 0.3 s it stands at 1 - 0.3 / 0.45 = 1/3. Times past the end stay at the
// last value. Idle and Open have no progress and give 0.
TEST(AnimationStep, ProgressOfEachPhase) {
  struct Row {
    Phase phase;
    float elapsed;
    float progress;
  } const ROWS[] = {
      {Phase::Opening, 0.0f, 0.0f},    {Phase::Opening, 0.3f, 0.5f},       {Phase::Opening, 0.6f, 1.0f},
      {Phase::Opening, 5.0f, 1.0f},    {Phase::Closing, 0.0f, 1.0f},       {Phase::Closing, 0.3f, 1.0f / 3.0f},
      {Phase::Closing, 0.45f, 0.0f},   {Phase::Closing, 5.0f, 0.0f},       {Phase::Minimizing, 0.3f, 0.3f / 0.55f},
      {Phase::Minimizing, 9.0f, 1.0f}, {Phase::Idle, 0.3f, 0.0f},          {Phase::Open, 0.3f, 0.0f},
  };
  for (const Row& row : ROWS) {
    SCOPED_TRACE(std::to_string(static_cast<int>(row.phase)) + " at " + std::to_string(row.elapsed));
    EXPECT_NEAR(phase_progress(row.phase, row.elapsed), row.progress, 1e-6f);
  }
  // The table computes this value with the same division the code may use; a written decimal
  // checks it independently.
  EXPECT_NEAR(phase_progress(Phase::Minimizing, 0.3f), 0.545f, 0.001f);
}

// The cap stops a long gap between ticks from reaching the physics as one huge step: 30 s counts
// as 0.1 s. Clock readings that go backwards count as no time at all.
TEST(AnimationStep, ALateTickAdvancesThePhysicsByAtMostATenthOfASecond) {
  EXPECT_FLOAT_EQ(physics_step_seconds(0.01f), 0.01f);
  EXPECT_FLOAT_EQ(physics_step_seconds(0.1f), 0.1f);
  EXPECT_FLOAT_EQ(physics_step_seconds(30.0f), 0.1f);  // after the system slept
  EXPECT_FLOAT_EQ(seconds_between(10.0, 10.25), 0.25f);
  EXPECT_FLOAT_EQ(seconds_between(10.25, 10.0), 0.0f) << "never negative";
}

// The radius is half the side less 3 units times the scale: 144 / 2 - 3 = 69, and 288 / 2 - 6 =
// 138. The rim itself is outside, so 69 fails where 68.9 passes. The diagonal rows show that true
// distance counts: 48.7 on both axes is about 68.87 away, 48.9 about 69.15.
TEST(AnimationStep, ThePressDiscLiesThreeUnitsInsideTheCanvasHalf) {
  EXPECT_FLOAT_EQ(press_radius(144, 1.0f), 69.0f);
  EXPECT_FLOAT_EQ(press_radius(288, 2.0f), 138.0f);
  struct Row {
    float dx, dy;
    bool inside;
  } const ROWS[] = {{0, 0, true}, {68.9f, 0, true}, {69, 0, false}, {0, -68.9f, true}, {48.7f, 48.7f, true},
                    {48.9f, 48.9f, false}, {-100, 0, false}};
  for (const Row& row : ROWS)
    EXPECT_EQ(inside_press_disc(row.dx, row.dy, 144, 1.0f), row.inside) << row.dx << "," << row.dy;
}

// An ending is reported when progress reaches the phase's last value, which is 1 for Opening and
// Minimizing but 0 for Closing. Opened also needs the reader to exist, so a finished opening keeps
// reporting Running until it does. Closed is reported without a reader.
TEST(AnimationStep, WhatAStepReports) {
  struct Row {
    Phase phase;
    float t;
    bool reader;
    StepOutcome outcome;
  } const ROWS[] = {
      {Phase::Opening, 0.99f, true, StepOutcome::Running},
      {Phase::Opening, 1.0f, true, StepOutcome::Opened},
      {Phase::Opening, 1.0f, false, StepOutcome::Running},  // the window is still being created
      {Phase::Closing, 0.01f, true, StepOutcome::Running},
      {Phase::Closing, 0.0f, false, StepOutcome::Closed},
      {Phase::Minimizing, 1.0f, true, StepOutcome::Minimized},
      {Phase::Minimizing, 0.5f, true, StepOutcome::Running},
      {Phase::Idle, 1.0f, true, StepOutcome::Running},
  };
  for (const Row& row : ROWS)
    EXPECT_EQ(animated_outcome(row.phase, row.t, row.reader), row.outcome)
        << static_cast<int>(row.phase) << " t=" << row.t << " reader=" << row.reader;
}

// Two timers run on different starting points. Hiding the bubble counts 0.15 s from phase_start
// and is asked for only while the bubble is visible, even when a close is pending. The close wait
// counts from close_requested and ends between 0.39 and 0.41 s after it; without a request it is
// not over.
TEST(AnimationStep, TheOpenPhaseWatchesTheCloseWaitAndHidesTheBubble) {
  struct Row {
    const char* name;
    double phase_start;
    std::optional<double> close_requested;
    double now;
    bool visible;
    bool over, hide;
  } const ROWS[] = {
      {"just opened", 100.0, std::nullopt, 100.1, true, false, false},
      {"0.15 s passed", 100.0, std::nullopt, 100.16, true, false, true},
      {"hidden already", 100.0, std::nullopt, 100.16, false, false, false},
      {"a close waits", 100.0, 101.0, 101.39, true, false, true},
      {"the wait is over", 100.0, 101.0, 101.41, false, true, false},
  };
  for (const Row& row : ROWS) {
    SCOPED_TRACE(row.name);
    AppState state;
    state.phase = Phase::Open;
    state.phase_start = row.phase_start;
    state.close_requested = row.close_requested;
    OpenWatch watch = watch_open(state, row.now, row.visible);
    EXPECT_EQ(watch.close_wait_over, row.over);
    EXPECT_EQ(watch.hide_bubble, row.hide);
  }
}

// The limit is half the frame's area: 2000 * 1200 / 2 = 1,200,000 pixels. A 1000 by 1000 part is
// below it and is returned unchanged, while 1000 by 1200 meets it exactly and already gives the
// whole frame.
TEST(AnimationStep, ALargeDrawnPartShowsTheWholeFrame) {
  struct Row {
    const char* name;
    ScreenRect drawn, shown;
  } const ROWS[] = {
      {"the bubble at the start", {1800, 1000, 1944, 1144}, {1800, 1000, 1944, 1144}},
      {"just under half", {0, 0, 1000, 1000}, {0, 0, 1000, 1000}},
      {"half the frame", {0, 0, 1000, 1200}, {0, 0, 2000, 1200}},
      {"the grown card", {40, 40, 1960, 1080}, {0, 0, 2000, 1200}},
  };
  for (const Row& row : ROWS) EXPECT_EQ(shown_part(row.drawn, 2000, 1200), row.shown) << row.name;
}

// At 0.5 each edge lies midway between the two rectangles, which gives {2, 2, 6, 6}. Right and
// bottom are exclusive, so pixel 5 is painted and pixel 6 is not.
TEST(AnimationStep, ThePlainCardMovesBetweenItsTwoRectangles) {
  FrameImage frame = make_frame(10, 10);
  draw_placeholder_card(frame, {0, 0, 2, 2}, {4, 4, 10, 10}, 0.5f, 0x1C1412);
  // Captures the frame by reference, so the same helper also sees the second card drawn further
  // down.
  auto alpha = [&](int x, int y) { return frame.owned[(size_t(y) * 10 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(1, 1), 0);
  EXPECT_EQ(alpha(2, 2), 255);
  EXPECT_EQ(alpha(5, 5), 255);
  EXPECT_EQ(alpha(6, 6), 0);
  EXPECT_EQ(frame.owned[(2 * 10 + 2) * 4 + 2], 0x1C);  // red, in blue-green-red-alpha order
  EXPECT_EQ(frame.owned[(2 * 10 + 2) * 4 + 0], 0x12);
  // A card larger than the frame is cut at its edges.
  draw_placeholder_card(frame, {-40, -40, 60, 60}, {-40, -40, 60, 60}, 1.0f, 0x0F1A14);
  // This corner was transparent after the first card, so its alpha proves that the cut card was
  // painted here.
  EXPECT_EQ(alpha(0, 0), 255);
  EXPECT_EQ(alpha(9, 9), 255);
}

}  // namespace
