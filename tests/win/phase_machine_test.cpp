// The reader's open and close on a bubble window of this test's thread, with the real reader
// window over the stand-in WebView2 runtime and a clock that the test moves by hand.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "app/animation_step.h"
#include "app/mini_player_win.h"
#include "app/page_messages.h"
#include "app/reader_phase_win.h"
#include "app/shell_hooks.h"
#include "app/surface_win.h"
#include "app/windows_win.h"
#include "app/wiring_win.h"
#include "bubble/bubble.h"
#include "bubble/style.h"
#include "common/win_text.h"
#include "reader/snapshot.h"
#include "win/phase_fixture.h"

namespace {

using namespace phase_fixture;

// A picture of the page; the shell only holds it here.
std::shared_ptr<PageSnapshot> picture() { return std::make_shared<PageSnapshot>(PageSnapshot{1, 1, {1, 2, 3, 255}}); }

TEST_F(PhaseMachine, AnOpeningAnnouncesGrowsForSixTenthsThenShowsTheReaderAndHidesTheBubble) {
  ASSERT_NO_FATAL_FAILURE(make_reader());
  open_reader(bubble);
  EXPECT_EQ(scripts(), std::vector<std::wstring>{L"script lirelle.opening()"});
  EXPECT_EQ(phase(), Phase::Opening);
  ScreenRect box = read_state()->transition_box;
  // No player rectangle is passed, because this opening starts from the bubble alone.
  EXPECT_EQ(box, transition_box_for(work, {HOME.left, HOME.top}, 144, 1.0f, std::nullopt));
  EXPECT_EQ(rect_of(bubble), box) << "the bubble window covers the box at once";

  // The step to 0.59 s and the one to 0.60 s enclose the end of the opening, so a duration that is
  // off by a hundredth shows.
  tick_after(0.59);
  EXPECT_EQ(phase(), Phase::Opening);
  EXPECT_FALSE(IsWindowVisible(reader_window()));
  tick_after(0.01);
  EXPECT_EQ(phase(), Phase::Open);
  EXPECT_EQ(log_count("INFO  [app] Lecteur ouvert."), 1u);
  EXPECT_TRUE(IsWindowVisible(reader_window()));
  EXPECT_EQ(rect_of(reader_window()), work);
  // The page gets the focus before it hears that it is open, so whatever it does in answer already
  // has the keyboard.
  EXPECT_EQ(scripts(), (std::vector<std::wstring>{L"script lirelle.opening()", L"focus 0", L"script lirelle.opened()"}));

  // The bubble stays on screen for a moment after the reader appears, which covers the time the
  // reader needs for its first paint. The limit is strict: at 0.15 s it is still there, just after
  // it is gone.
  tick_after(0.15);
  EXPECT_TRUE(IsWindowVisible(bubble)) << "not more than 0.15 s yet";
  tick_after(0.001);
  EXPECT_FALSE(IsWindowVisible(bubble));
}

TEST_F(PhaseMachine, ACloseShrinksWhenItsCaptureAnswersAndASecondCloseChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(make_reader());
  ASSERT_NO_FATAL_FAILURE(open_fully());
  // The number of calls so far is kept so that only what the close adds is compared, without the
  // calls of the opening.
  size_t before = scripts().size();
  handle_page_message("close");
  std::vector<std::wstring> calls = scripts();
  EXPECT_EQ(std::vector<std::wstring>(calls.begin() + before, calls.end()),
            (std::vector<std::wstring>{L"script lirelle.pause()", L"capture 0"}));
  EXPECT_EQ(phase(), Phase::Open) << "waiting for the capture";
  handle_page_message("close");
  EXPECT_EQ(scripts().size(), calls.size()) << "no second pause, no second capture";

  // The capture succeeds but brings no image. The close must go on all the same, since the answer
  // and not the picture is what it waits for.
  ASSERT_EQ(fake_function<FakeCompleteCapture>("fake_complete_capture")(S_OK, nullptr, 0), 1);
  EXPECT_EQ(phase(), Phase::Closing);
  EXPECT_FALSE(IsWindowVisible(reader_window()));
  EXPECT_TRUE(IsWindowVisible(bubble));
  // The bubble has to come back above the other windows, because the shrinking card is drawn in
  // it.
  EXPECT_TRUE(GetWindowLongW(bubble, GWL_EXSTYLE) & WS_EX_TOPMOST);
  handle_page_message("close");  // during the shrink: nothing
  EXPECT_EQ(phase(), Phase::Closing);

  tick_after(0.44);
  EXPECT_EQ(phase(), Phase::Closing);
  tick_after(0.01);
  EXPECT_EQ(phase(), Phase::Idle);
  EXPECT_EQ(rect_of(bubble), HOME);
  // Each of the three close messages writes its line, although only the first one led to a shrink.
  EXPECT_EQ(log_count("INFO  [app] Lecteur fermé."), 3u);
}

TEST_F(PhaseMachine, ACloseWhoseCaptureNeverAnswersShrinksAfterFourTenths) {
  ASSERT_NO_FATAL_FAILURE(make_reader());
  int captures = 0;
  // The comma counts the request and then answers true, meaning a capture has started. Nothing
  // ever completes it, so only the time limit can move the close on.
  shell_hooks().capture_snapshot_for_close = [&](ReaderWindow&) { return ++captures, true; };
  ASSERT_NO_FATAL_FAILURE(open_fully());
  std::shared_ptr<PageSnapshot> held = picture();
  store_first_snapshot(held);
  handle_page_message("close");
  tick_after(0.4);
  EXPECT_EQ(phase(), Phase::Open) << "not more than 0.4 s yet";
  tick_after(0.01);
  EXPECT_EQ(phase(), Phase::Closing);
  // The start time is the proof used below: a second shrink would set it anew and make the
  // animation jump back.
  double shrink_started = read_state()->phase_start;
  EXPECT_EQ(read_state()->snapshot, held) << "the shrink shows the snapshot held before";

  // The late capture still replaces the picture, but starts no second shrink.
  std::shared_ptr<PageSnapshot> late = picture();
  store_close_snapshot(late);
  // This is the call a late capture makes once its picture is stored. In phase Closing it must do
  // nothing.
  start_shrink();
  EXPECT_EQ(read_state()->snapshot, late);
  EXPECT_EQ(read_state()->phase_start, shrink_started);
  EXPECT_EQ(captures, 1);
  // A first snapshot arriving now is dropped: one is held.
  store_first_snapshot(held);
  EXPECT_EQ(read_state()->snapshot, late);
}

TEST_F(PhaseMachine, ACaptureThatCannotStartShrinksAtOnceAndAMinimiseShrinksIntoTheMiniPlayer) {
  ASSERT_NO_FATAL_FAILURE(make_reader());
  // Answering false means no capture was started, so no answer will come and waiting for one would
  // only delay the close.
  shell_hooks().capture_snapshot_for_close = [](ReaderWindow&) { return false; };
  ASSERT_NO_FATAL_FAILURE(open_fully());
  handle_page_message("close");
  EXPECT_EQ(phase(), Phase::Closing);
  tick_after(0.45);
  EXPECT_EQ(phase(), Phase::Idle);

  open_reader(bubble);
  tick_after(0.6);
  size_t before = scripts().size();
  handle_page_message("minimize");
  EXPECT_EQ(log_count("INFO  [app] Lecteur réduit en mini-lecteur."), 1u);
  std::vector<std::wstring> calls = scripts();
  EXPECT_EQ(std::vector<std::wstring>(calls.begin() + before, calls.end()),
            std::vector<std::wstring>{L"script lirelle.mini(true)"})
      << "the reading goes on: no pause";
  EXPECT_EQ(phase(), Phase::Minimizing);
  ASSERT_TRUE(read_state()->mini_rect);
  ScreenRect mini = *read_state()->mini_rect;
  // The player's place is worked out from the bubble's home and not from the window's present
  // size, since the window covers the whole card during the animation.
  EXPECT_EQ(mini, mini_rect_beside({HOME.left, HOME.top}, 144, 1.0f));
  EXPECT_FALSE(IsWindowVisible(reader_window())) << "shown only when the card has shrunk";
  // The hidden window is moved first, so it never appears at its old full size when it is shown.
  EXPECT_EQ(rect_of(reader_window()), mini) << "already in place";
  tick_after(0.55);
  EXPECT_EQ(phase(), Phase::Idle);
  EXPECT_TRUE(IsWindowVisible(reader_window()));
  EXPECT_TRUE(GetWindowLongW(reader_window(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(rect_of(reader_window()), mini);
  // The page hears that the player is visible only after the shrink. The earlier mini(true) told
  // it to change its layout while it was hidden.
  EXPECT_EQ(scripts().back(), L"script lirelle.miniShown()");
  EXPECT_EQ(rect_of(bubble), HOME);
}

TEST_F(PhaseMachine, ReaderReadyReannouncesAnOpenReaderAndAReaderCloseOutsideOpenOnlyLogs) {
  ASSERT_NO_FATAL_FAILURE(make_reader());
  handle_page_message("reader-ready");
  EXPECT_TRUE(scripts().empty()) << "the bubble is alone";
  // KillTimer succeeds only if the timer exists, so it serves as the check. It also removes the
  // timer, which keeps it from firing later in the test.
  EXPECT_TRUE(KillTimer(bubble, SNAPSHOT_TIMER)) << "the first snapshot is asked for";

  // The reader window is kept for the next opening, so closing it from the system must not destroy
  // it, even when no reader is open.
  SendMessageW(reader_window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(log_count("INFO  [app] Lecteur fermé."), 1u);
  EXPECT_EQ(phase(), Phase::Idle);
  EXPECT_TRUE(IsWindow(reader_window()));

  ASSERT_NO_FATAL_FAILURE(open_fully());
  size_t before = scripts().size();
  store_first_snapshot(picture());
  handle_page_message("reader-ready");
  std::vector<std::wstring> calls = scripts();
  EXPECT_EQ(std::vector<std::wstring>(calls.begin() + before, calls.end()),
            std::vector<std::wstring>{L"script lirelle.opened()"});
  EXPECT_FALSE(KillTimer(bubble, SNAPSHOT_TIMER)) << "a snapshot is held: no timer";
}

// Closes the error box from another thread once it shows; reports what it saw.
struct BoxWatcher {
  // The flags are atomic because two threads use them. The text is a plain string, so it may be
  // read only after the thread has been joined.
  std::atomic<bool> seen{false}, topmost{false}, foreground{false};
  std::wstring text;
  std::thread thread;
  explicit BoxWatcher(DWORD pid) {
    thread = std::thread([this, pid] {
      // The unsigned difference stays right when the tick counter wraps round to zero. After 20
      // seconds the watcher gives up, and seen stays false.
      for (DWORD start = GetTickCount(); GetTickCount() - start < 20000;) {
        // #32770 is the window class of standard Windows dialogs. The title alone is not enough,
        // since another test process may show the same box, so the owning process is compared too.
        HWND box = FindWindowW(L"#32770", L"Lirelle");
        DWORD owner = 0;
        if (box) GetWindowThreadProcessId(box, &owner);
        if (box && owner == pid && IsWindowVisible(box)) {
          // Both may come a moment after the box is shown: bounded waits.
          for (int i = 0; i < 100 && !(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST); ++i) Sleep(10);
          topmost = (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
          for (int i = 0; i < 100 && GetForegroundWindow() != box; ++i) Sleep(10);
          foreground = GetForegroundWindow() == box;
          wchar_t words[512] = {};
          // 0xFFFF is the control number a message box gives its text.
          GetDlgItemTextW(box, 0xFFFF, words, 512);
          text = words;
          seen = true;
          // The message is posted, so this thread does not wait for the box to close. Everything
          // has been read by then, because the box may vanish at once.
          PostMessageW(box, WM_COMMAND, IDOK, 0);
          return;
        }
        Sleep(10);
      }
    });
  }
  ~BoxWatcher() {
    // Destroying a std::thread that can still be joined ends the whole program, so a test that
    // stops early must pass through here as well.
    if (thread.joinable()) thread.join();
  }
};

TEST_F(PhaseMachine, AMissingRuntimeShowsTheCardGrowingATopmostBoxThenTheShrink) {
  fake_function<FakeFail>("fake_fail")(0, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // The watcher has to run before the opening, because the error box blocks this thread inside
  // open_reader until somebody closes it.
  BoxWatcher watcher(GetCurrentProcessId());
  open_reader(bubble);
  watcher.thread.join();
  ASSERT_TRUE(watcher.seen);
  EXPECT_TRUE(watcher.topmost);
  EXPECT_TRUE(watcher.foreground);
  EXPECT_EQ(watcher.text.rfind(L"Impossible d'ouvrir le lecteur (WebView2).\n\n", 0), 0u) << watcher.text;
  // The shrink has begun but not moved, since the clock stands still while the box is open.
  EXPECT_EQ(phase(), Phase::Closing);
  EXPECT_EQ(reader_window(), nullptr);
  std::vector<std::string> lines = todays_log_lines(appdata);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("ERROR [app] Lecteur (WebView2) non créé : CreateCoreWebView2EnvironmentWithOptions", 0), 0u)
      << lines[0];
  // The log line without its fixed beginning has to stand in the box, so the user and the log give
  // the same cause.
  EXPECT_NE(watcher.text.find(win::wide(lines[0].substr(std::string("ERROR [app] Lecteur (WebView2) non créé : ").size()))),
            std::wstring::npos);
  tick_after(0.45);
  EXPECT_EQ(phase(), Phase::Idle);
  EXPECT_EQ(rect_of(bubble), HOME);

  // The next opening tries again, and the runtime is there now.
  open_reader(bubble);
  // A failed creation must leave no mark that stops later ones, so the same click now succeeds
  // without a restart.
  EXPECT_NE(reader_window(), nullptr);
  tick_after(0.6);
  EXPECT_EQ(phase(), Phase::Open);
}

TEST_F(PhaseMachine, AClickDuringTheStartUpCreationWaitsForItInsteadOfMakingASecondReader) {
  // The runtime keeps its answer back until released, which leaves the creation waiting in its
  // message loop.
  fake_function<FakeHold>("fake_hold")(1);
  // A timer callback is a plain function pointer, so the lambda cannot capture the bubble. A
  // static variable is the way to hand it over.
  static HWND clicked_bubble;
  clicked_bubble = bubble;
  // While the creation waits: a click on the bubble, then the runtime answers.
  SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    // The timer is removed first, so it cannot fire again while the click is being handled.
    KillTimer(nullptr, id);
    open_reader(clicked_bubble);
    fake_function<FakeHold>("fake_hold")(0);
    // The click has to return before the runtime answers. Had it waited for the reader, this line
    // would not be reached and the creation would never end.
    fake_function<FakeRelease>("fake_release")();
  });
  // The timer runs inside this call, which dispatches messages while it waits, so the click really
  // arrives in the middle of the creation.
  ReaderCreation made = create_and_install_reader(work);
  EXPECT_EQ(made.outcome, ReaderCreation::Outcome::created) << made.error;
  pump();
  EXPECT_EQ(reader_windows_of_this_thread(), 1);
  // One window could still hide two browser views, so the runtime's own count is checked as well.
  EXPECT_EQ(fake_function<FakeOpenViews>("fake_open_views")(), 1);
  EXPECT_EQ(phase(), Phase::Opening);
  tick_after(0.6);
  EXPECT_EQ(phase(), Phase::Open) << "the opening ends once the window exists";
}

TEST_F(PhaseMachine, ANewAvatarSizeKeepsTheDraggedBubblesCentre) {
  // A drag moved the window; the saved place is the old one.
  SetWindowPos(bubble, nullptr, 500, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The size is scaled by 1.44, so 120 gives 172.8, rounded to 173. The window's centre is 500 +
  // 72 = 572 and 400 + 72 = 472. Taking off 86, half the new side rounded down, gives 486 and 386.
  resize_avatar(120);  // side 173
  EXPECT_EQ(rect_of(bubble), (ScreenRect{486, 386, 659, 559}));
  EXPECT_EQ(read_state()->side, 173u);
  // Past the work area's corner, it comes back inside.
  SetWindowPos(bubble, nullptr, work.right - 173, work.bottom - 173, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The centre is 87 pixels from each edge, but half of 288 is 144, so the window would stick out
  // by 57. It is moved back until its edges meet the work area's corner.
  resize_avatar(200);  // side 288
  EXPECT_EQ(rect_of(bubble), (ScreenRect{work.right - 288, work.bottom - 288, work.right, work.bottom}));
}

TEST_F(PhaseMachine, ANewAvatarSizeKeepsTheThemeInForceEvenWhenItsSaveFailed) {
  resize_avatar(120);
  ASSERT_EQ(read_state()->bubble->style, &BRAISE_STYLE);  // the settings file holds no theme
  // The page chose "foret" and its save failed: the settings file still says nothing.
  ASSERT_TRUE(set_avatar_theme(FORET_STYLE));
  // The resize builds the bubble anew, so it has to take the style from the one on screen. Reading
  // the settings again would bring the default back.
  resize_avatar(150);
  EXPECT_EQ(read_state()->bubble->style, &FORET_STYLE);
}

}  // namespace

TEST_F(PhaseMachine, TheGrownCardWaitingForTheReaderIsShownOnceUntilThePictureComes) {
  write_state()->bubble = shell_hooks().new_bubble(1.0f, 100);
  // Only the first half of an opening runs here, so the card grows while no reader exists and
  // nothing tries to create one.
  ASSERT_EQ(prepare_open(bubble), OpenStart::reader_missing);
  tick_after(0.01);
  ScreenRect box = read_state()->transition_box;
  // Early in the growth the window covers only the part of the frame that has something to show,
  // so fewer pixels are passed on at each tick.
  EXPECT_LT(rect_of(bubble).right - rect_of(bubble).left, box.right - box.left) << "a small part early on";
  tick_after(0.6);
  ASSERT_EQ(phase(), Phase::Opening) << "no reader yet: the card holds";
  EXPECT_EQ(rect_of(bubble), box) << "the grown card shows the whole frame";

  // A pixel of the card, marked: a tick that drew the frame again would put the card back there.
  auto card_pixel = [&] {
    StateWrite state = write_state();
    // The frame's first pixel is the top left corner of the transition box, so the box's origin is
    // taken off the screen coordinates.
    std::int32_t x = (state->reader_rect.left + state->reader_rect.right) / 2 - box.left;
    std::int32_t y = (state->reader_rect.top + state->reader_rect.bottom) / 2 - box.top;
    // Four bytes stand for one pixel, and the rows follow each other without a gap. The address is
    // asked for again at each use, because a tick may change the frame.
    return state->frame.bgra() + (std::size_t(y) * state->frame.width + std::size_t(x)) * 4;
  };
  const std::uint8_t MARK[4] = {9, 8, 7, 6};
  std::memcpy(card_pixel(), MARK, 4);
  tick_after(0.01);
  tick_after(0.01);
  EXPECT_EQ(std::memcmp(card_pixel(), MARK, 4), 0) << "the same frame is not drawn again";

  // The picture is a single pixel stretched over the card, so the card's centre must take exactly
  // its four bytes. It also has to end the reuse of the old frame, although neither time nor size
  // has changed the card.
  write_state()->snapshot = picture();
  tick_after(0.01);
  const std::uint8_t PICTURE[4] = {1, 2, 3, 255};
  EXPECT_EQ(std::memcmp(card_pixel(), PICTURE, 4), 0) << "the page's picture is drawn once it comes";
}
