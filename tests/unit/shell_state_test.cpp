// The UI state record's checked borrows and the portable half of the bubble window's frame.
#include <gtest/gtest.h>

#include <thread>

#include "app/animation_step.h"
#include "app/app_state.h"
#include "app/surface.h"
#include "core/fault.h"

namespace {

// Installs a fresh record for each test and removes it afterwards, so none carries over on this
// thread. Borrows made in a test body have ended by the time TearDown replaces the record.
class StateRecord : public ::testing::Test {
 protected:
  void SetUp() override { install_app_state(std::make_unique<AppState>()); }
  void TearDown() override { install_app_state(nullptr); }
};

// Any number of readers or a single writer may hold the record. A conflicting borrow throws at
// once instead of waiting, since on one thread waiting would never end; try_write_state gives an
// empty borrow instead.
TEST_F(StateRecord, BorrowsAreCheckedNotSerialised) {
  {
    StateRead first = read_state();
    StateRead second = read_state();  // many readers at once
    EXPECT_TRUE(first && second);
    EXPECT_THROW(write_state(), InternalFault);
    EXPECT_FALSE(try_write_state());
  }
  {
    StateWrite writer = write_state();
    ASSERT_TRUE(writer);
    EXPECT_THROW(read_state(), InternalFault);
    EXPECT_THROW(write_state(), InternalFault);
    EXPECT_FALSE(try_write_state());
    // Ends the borrow before its scope does; without this the read below would throw.
    writer.release();  // released before a call that takes the record again
    EXPECT_TRUE(read_state());
  }
  StateWrite moved = write_state();
  StateWrite owner = std::move(moved);
  // A moved-from borrow holds nothing, so its destructor cannot release the record a second time.
  EXPECT_FALSE(moved);
  owner = StateWrite();  // the move-assigned borrow releases what it held
  // Succeeds only if the assignment above gave the record back, as owner itself is still in scope.
  EXPECT_TRUE(write_state());
}

// Absence is not a conflict, so borrowing yields an empty result that callers must test.
// Installing a reader needs a record to put it in, and throws.
TEST_F(StateRecord, AnAbsentRecordMakesEveryBorrowEmpty) {
  install_app_state(nullptr);
  EXPECT_FALSE(read_state());
  EXPECT_FALSE(write_state());
  EXPECT_FALSE(try_write_state());
  EXPECT_THROW(install_reader(nullptr), InternalFault);
}

// Replacing the record would leave the live borrow pointing at a destroyed one.
TEST_F(StateRecord, InstallingWhileBorrowedIsAFault) {
  StateRead reader = read_state();
  EXPECT_THROW(install_app_state(std::make_unique<AppState>()), InternalFault);
}

TEST(StateSlot, EachThreadHasItsOwnSlotAndItsRecordIsDroppedAtThreadEnd) {
  auto tracker = std::make_shared<int>(0);
  std::weak_ptr<int> watch = tracker;
  // Starts as true so that the check fails if the thread never sets it.
  bool other_thread_saw_a_record = true;
  // The tracker moves into the thread and from there into the snapshot, which leaves the record as
  // its only owner. The lambda must be mutable to give it away. The weak pointer then expires only
  // once the thread's slot has destroyed the record.
  std::thread ui([&, tracker = std::move(tracker)]() mutable {
    other_thread_saw_a_record = bool(read_state());
    auto state = std::make_unique<AppState>();
    // The snapshot shares ownership of the tracker, so its end shows when the record is dropped.
    state->snapshot = std::shared_ptr<PageSnapshot>(std::move(tracker), nullptr);
    install_app_state(std::move(state));
  });
  ui.join();
  EXPECT_FALSE(other_thread_saw_a_record);
  EXPECT_TRUE(watch.expired());
}

TEST(Frame, OverADibDrawsIntoItsBytesAndClearsThemFirst) {
  // Six pixels of four bytes make 24, filled with a nonzero value so that the clearing can be
  // seen.
  std::vector<std::uint8_t> dib(3 * 2 * 4, 0xEE);
  FrameImage frame = make_frame_over(3, 2, dib.data());
  EXPECT_EQ(frame.bgra(), dib.data()) << "the frame is the DIB's pixels, not a copy of them";
  EXPECT_TRUE(frame.owned.empty());
  EXPECT_EQ(dib, std::vector<std::uint8_t>(24, 0));
  draw_placeholder_card(frame, {0, 0, 3, 2}, {0, 0, 3, 2}, 1.0f, 0x102030);
  EXPECT_EQ(std::vector<std::uint8_t>(dib.begin(), dib.begin() + 4), (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 255}));
  // Null memory and a zero side are refused up front. The frame does not own the pixels, so the
  // buffer must outlive it.
  EXPECT_THROW(make_frame_over(3, 2, nullptr), InternalFault);
  EXPECT_THROW(make_frame_over(0, 2, dib.data()), InternalFault);
}

TEST(Frame, IsTransparentAndRefusesZeroOrExcessiveSizes) {
  FrameImage frame = make_frame(3, 2);
  EXPECT_EQ(frame.width, 3u);
  EXPECT_EQ(frame.height, 2u);
  EXPECT_EQ(frame.owned, std::vector<std::uint8_t>(24, 0));
  EXPECT_EQ(frame.bgra(), frame.owned.data());
  // The last pair asks for 2^32 pixels, a count that would wrap to 0 in 32-bit arithmetic and slip
  // past a simple limit.
  for (auto size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, 5}, std::pair{1 << 16, 1 << 16}})
    EXPECT_THROW(make_frame(size.first, size.second), InternalFault) << size.first << " x " << size.second;
}

TEST(Frame, PlaceholderIsAnOpaqueDiscOnATransparentSquare) {
  FrameImage frame = make_frame(144, 144);
  draw_placeholder_frame(frame, FORET_STYLE);
  auto pixel = [&](int x, int y) { return frame.bgra() + (size_t(y) * 144 + x) * 4; };
  const Rgb& colour = FORET_STYLE.body_middle;
  EXPECT_EQ(std::vector<std::uint8_t>(pixel(72, 72), pixel(72, 72) + 4),
            (std::vector<std::uint8_t>{colour.b, colour.g, colour.r, 255}));
  // The corner and the middle of the right edge are both clear, so the disc stops short of the
  // square's border.
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(143, 72)[3], 0);
  // Premultiplied everywhere: no channel above its alpha.
  for (size_t i = 0; i < frame.bytes(); i += 4)
    for (int c = 0; c < 3; ++c) ASSERT_LE(frame.owned[i + c], frame.owned[i + 3]);
}

// The side is 144 times the scale times the percentage: 2.25 * 2 * 144 = 648, and 60 percent gives
// 86.4, kept as 86.
TEST(BubbleGeometry, SideAndPlaceFollowTheSizeTheScaleAndTheWorkArea) {
  struct Row {
    float scale;
    std::uint32_t percent;
    std::uint32_t side;
  } const SIDES[] = {{1, 100, 144}, {1, 60, 86}, {1.5f, 200, 432}, {2.25f, 200, 648}, {1.25f, 100, 180}};
  for (const Row& row : SIDES) EXPECT_EQ(canvas_side(row.scale, row.percent), row.side) << row.scale << " " << row.percent;

  // The gap to the right and bottom edges is a quarter of the side: 1920 - 144 - 36 = 1740. For 86
  // the quarter is cut from 21.5 to 21, hence 107. On a monitor with negative coordinates the same
  // sum gives 0 - 180 - 45 = -225.
  EXPECT_EQ(bubble_position({0, 0, 1920, 1040}, 144), (ScreenPoint{1740, 860}));
  EXPECT_EQ(bubble_position({0, 0, 1920, 1040}, 86), (ScreenPoint{1920 - 107, 1040 - 107}));
  EXPECT_EQ(bubble_position({-1280, 40, 0, 1024}, 180), (ScreenPoint{-225, 799}));
  // A failed work-area query leaves all sides at 0.
  EXPECT_EQ(bubble_position({}, 144), (ScreenPoint{-180, -180}));
}

}  // namespace
