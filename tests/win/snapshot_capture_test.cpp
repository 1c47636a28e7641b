// The page's pictures taken through the stand-in runtime's captures: what each outcome of a
// capture does to the held picture and to the close that waits for it.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/snapshots_win.h"
#include "reader/snapshot.h"
#include "unit/png_bytes.h"
#include "win/phase_fixture.h"

namespace {

using namespace phase_fixture;
using Bytes = std::vector<std::uint8_t>;

// An opaque picture of the given size, one colour.
Bytes page_png(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  Bytes pixels;
  for (std::uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {shade, shade, shade, 255});
  return png_bytes::encode(width, height, 4, pixels);
}

// Finishes the waiting capture at this index, with the oldest at 0, and the tests expect 1 in
// return. A finished capture leaves the list, so those after it move down by one. Without a
// picture, the byte count is 0.
int complete(int index, HRESULT result, const Bytes& png = {}) {
  return fake_function<FakeCompleteCaptureAt>("fake_complete_capture_at")(index, result, png.data(), png.size());
}
int pending() { return fake_function<FakePendingCaptures>("fake_pending_captures")(); }

class Captures : public PhaseMachine {
 protected:
  // Returns 0 when no picture is held, which cannot be mistaken for one because every test picture
  // has a width above zero.
  std::uint32_t held_width() {
    StateRead state = read_state();
    return state->snapshot ? state->snapshot->width : 0;
  }
  // The first picture, as the bubble's timer asks for it after "reader-ready".
  void ask_first_snapshot() { SendMessageW(bubble, WM_TIMER, SNAPSHOT_TIMER, 0); }
};

TEST_F(Captures, ACloseWhoseCaptureGivesAPictureShrinksWithIt) {
  ASSERT_NO_FATAL_FAILURE(make_reader());
  ASSERT_NO_FATAL_FAILURE(open_fully());
  handle_page_message("close");
  ASSERT_EQ(pending(), 1);
  EXPECT_EQ(phase(), Phase::Open) << "the shrink waits for the picture";
  ASSERT_EQ(complete(0, S_OK, page_png(40, 30, 90)), 1);
  EXPECT_EQ(phase(), Phase::Closing);
  ASSERT_EQ(held_width(), 40u);
  // The picture is an opaque grey, so its first byte is the shade itself, whatever the channel
  // order or premultiplication.
  EXPECT_EQ(read_state()->snapshot->bgra[0], 90);
}

TEST_F(Captures, ACaptureThatFailsToStartOrInItsCompletionStillShrinksAndKeepsTheHeldPicture) {
  ASSERT_NO_FATAL_FAILURE(make_reader());
  ASSERT_NO_FATAL_FAILURE(open_fully());
  fake_function<FakeFail>("fake_fail")(5, E_OUTOFMEMORY);
  EXPECT_FALSE(capture_snapshot_for_close(*read_state()->reader)) << "a refused start is told";
  EXPECT_EQ(pending(), 0);

  // The failure is armed again because the direct call above used it up. The closes further down
  // get their captures without any disarming, so one arming serves one refused start.
  fake_function<FakeFail>("fake_fail")(5, E_OUTOFMEMORY);
  handle_page_message("close");
  EXPECT_EQ(phase(), Phase::Closing) << "no capture: the shrink starts at once";
  // Lets the shrink run out, so the reader can be opened again for the next close.
  tick_after(0.45);
  ASSERT_NO_FATAL_FAILURE(open_fully());
  // One row of 3 pixels, 12 bytes. Its width differs from the 8 of the failed completion's
  // picture, so the width alone tells which one is held.
  store_first_snapshot(std::make_shared<PageSnapshot>(PageSnapshot{3, 1, Bytes(12, 7)}));

  struct Case {
    const char* what;
    HRESULT result;
    Bytes png;
  } cases[] = {{"failed completion", E_FAIL, page_png(8, 8, 1)}, {"not a PNG", S_OK, Bytes(64, 0xEE)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handle_page_message("close");
    ASSERT_EQ(complete(0, c.result, c.png), 1);
    EXPECT_EQ(phase(), Phase::Closing);
    EXPECT_EQ(held_width(), 3u) << "the held picture stays";
    tick_after(0.45);
    ASSERT_NO_FATAL_FAILURE(open_fully());
  }
}

TEST_F(Captures, ALateFirstCaptureKeepsTheCloseImage) {
  ASSERT_NO_FATAL_FAILURE(make_reader());
  handle_page_message("reader-ready");
  ask_first_snapshot();
  ASSERT_EQ(pending(), 1);
  ASSERT_NO_FATAL_FAILURE(open_fully());
  handle_page_message("close");
  ASSERT_EQ(pending(), 2);
  // The two captures finish in reverse order. The first picture is still at index 0 afterwards,
  // since only the entry behind it has gone.
  ASSERT_EQ(complete(1, S_OK, page_png(20, 10, 200)), 1);  // the close's
  EXPECT_EQ(held_width(), 20u);
  ASSERT_EQ(complete(0, S_OK, page_png(30, 10, 50)), 1);  // the first, late
  // The widths 20 and 30 and the shades 200 and 50 differ, so either check would show the late
  // picture replacing the newer one.
  EXPECT_EQ(held_width(), 20u);
  EXPECT_EQ(read_state()->snapshot->bgra[0], 200);
}

TEST_F(Captures, ACloseCaptureAnsweringAfterTheWaitStoresItsPictureButStartsNoSecondShrink) {
  ASSERT_NO_FATAL_FAILURE(make_reader());
  ASSERT_NO_FATAL_FAILURE(open_fully());
  // The stand-in answers on its own, a fifth of a second later, on a real timer.
  Bytes png = page_png(16, 9, 60);
  fake_function<FakeCaptureReply>("fake_capture_reply")(png.data(), png.size(), 200);
  handle_page_message("close");
  // Advances the phase clock without waiting for real time, so the 200 ms answer is still
  // outstanding when the shrink begins.
  tick_after(0.41);  // the shrink's clock runs out first
  ASSERT_EQ(phase(), Phase::Closing);
  EXPECT_EQ(held_width(), 0u) << "no picture held yet: the card is the panel colour";
  // Kept to be compared after the late answer: a second shrink would set a new start, so exact
  // equality is the right test.
  double shrink_started = read_state()->phase_start;
  // Waits at most ten seconds. Each turn sleeps until input or for 50 ms, then dispatches, because
  // the answer arrives through this thread's messages.
  for (DWORD start = GetTickCount(); pending() > 0 && GetTickCount() - start < 10000;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    pump();
  }
  ASSERT_EQ(pending(), 0) << "the late answer came";
  EXPECT_EQ(held_width(), 16u);
  EXPECT_EQ(phase(), Phase::Closing);
  EXPECT_EQ(read_state()->phase_start, shrink_started);
}

TEST_F(Captures, APictureOfTheOldPageArrivingAfterTheMiniPlayerOpensAgainIsDropped) {
  ASSERT_NO_FATAL_FAILURE(make_reader());
  ASSERT_NO_FATAL_FAILURE(open_fully());
  handle_page_message("minimize");
  tick_after(0.41);  // the capture is late: the card shrinks into the mini-player without it
  ASSERT_EQ(phase(), Phase::Minimizing);
  tick_after(0.55);
  ASSERT_EQ(phase(), Phase::Idle);
  handle_page_message("expand");
  ASSERT_EQ(phase(), Phase::Opening);
  // This is still the capture that "minimize" asked for; it finishes only now, during the next
  // opening.
  ASSERT_EQ(complete(0, S_OK, page_png(12, 12, 30)), 1);
  EXPECT_EQ(read_state()->snapshot, nullptr) << "it shows the page as it was before the mini-player";

  // A capture of this opening's page is kept.
  tick_after(0.6);
  handle_page_message("close");
  // The index is 0 again because the stale capture has been completed, which leaves the one just
  // asked for.
  ASSERT_EQ(complete(0, S_OK, page_png(12, 12, 30)), 1);
  EXPECT_EQ(held_width(), 12u);
}

TEST_F(Captures, TheStandInAnswersOnItsOwnWithItsPicture) {
  ASSERT_NO_FATAL_FAILURE(make_reader());
  ASSERT_NO_FATAL_FAILURE(open_fully());
  Bytes png = page_png(24, 12, 120);
  fake_function<FakeCaptureReply>("fake_capture_reply")(png.data(), png.size(), 0);
  handle_page_message("close");
  // Even with a delay of 0, the answer does not arrive inside the call that asks for the capture,
  // so the phase changes only after pump().
  EXPECT_EQ(phase(), Phase::Open) << "the answer comes through the message loop";
  pump();
  EXPECT_EQ(phase(), Phase::Closing);
  EXPECT_EQ(held_width(), 24u);
}

}  // namespace
