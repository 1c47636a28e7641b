// The bubble's and the reader's window procedures, on a bubble window of this test's own thread,
// with the other pieces replaced by recorders.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/shell_hooks.h"
#include "app/windows_win.h"
#include "common/win_text.h"
#include "core/page_calls.h"
#include "core/script_queue.h"
#include "unit/log_reading.h"
#include "unit/temp_appdata.h"

namespace {

// Dispatches this thread's messages until the condition holds or the time is up.
bool pump_until(const std::function<bool()>& condition, DWORD timeout_ms = 10000) {
  // The condition is tested before the clock, so one that already holds returns true without
  // dispatching anything. The unsigned subtraction stays right when GetTickCount wraps to zero.
  for (DWORD start = GetTickCount(); !condition();) {
    if (GetTickCount() - start > timeout_ms) return false;
    MSG message;
    // The whole queue is drained before the condition is tested again, so several messages may be
    // handled after it has become true.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // The wait ends at the next input or after 20 ms, so a condition that changes without a
    // message is still noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// Registers the class and creates a hidden 144 × 144 popup. The procedure belongs to the class:
// registering a name again fails unnoticed and keeps the first procedure, so each procedure under
// test needs a class name of its own.
HWND make_window(const wchar_t* class_name, WNDPROC procedure, DWORD ex_style) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  RegisterClassExW(&window_class);
  return CreateWindowExW(ex_style, class_name, L"Lirelle", WS_POPUP, 200, 200, 144, 144, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Messages go straight to bubble_wnd_proc, and the recorders append what it asks for to actions,
// in order. The state, the hooks and the script queue are global, so SetUp and TearDown both reset
// them to keep the tests independent.
class BubbleProcedure : public ::testing::Test {
 protected:
  void SetUp() override {
    bubble = make_window(L"LirelleBubbleUnderTest", bubble_wnd_proc, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
    // A fatal failure here skips the test body, but TearDown still runs, so it has to cope with a
    // null window.
    ASSERT_NE(bubble, nullptr);
    ShellHooks& hooks = shell_hooks();
    // Hooks not set below stay empty; a test that needs another one fills it in through
    // shell_hooks().
    hooks = ShellHooks{};
    hooks.open_reader = [this] { actions.push_back("open_reader"); };
    hooks.on_tick = [this] { actions.push_back("on_tick"); };
    hooks.request_close = [this](bool to_mini) {
      actions.push_back(to_mini ? "request_close true" : "request_close false");
      return true;
    };
    // Reads a real drop handle rather than recording the call, so the drop test checks the path as
    // Windows parses it. DragQueryFileW returns 0 when there is no file at index 0.
    hooks.first_dropped_path = [](void* drop) -> std::optional<std::filesystem::path> {
      wchar_t path[MAX_PATH];
      if (DragQueryFileW(static_cast<HDROP>(drop), 0, path, MAX_PATH) == 0) return std::nullopt;
      return std::filesystem::path(path);
    };
    hooks.accept_document = [this](const std::filesystem::path& path) {
      actions.push_back("accept_document " + win::narrow(path.wstring()));
    };
    install_state(Phase::Idle);
    // The queue outlives a test, so leftover scripts are drained into a function that does
    // nothing.
    flush_script_queue(true, [](const std::string&) {});
  }
  void TearDown() override {
    // The recorders hold this fixture's address, so they must go before it does; a later message
    // would otherwise write into a destroyed vector.
    shell_hooks() = ShellHooks{};
    install_app_state(nullptr);
    // The window may be gone already: the "Quitter" test has the procedure destroy it.
    if (IsWindow(bubble)) {
      // Swapping the procedure first keeps bubble_wnd_proc from seeing the destruction, which
      // would log the end of the application and leave a WM_QUIT in this thread's queue for the
      // next test.
      SetWindowLongPtrW(bubble, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
      DestroyWindow(bubble);
    }
    flush_script_queue(true, [](const std::string&) {});
  }
  // Replaces the whole state, so a reader, a snapshot or a ready page set earlier in the test is
  // gone afterwards; only the bubble's handle is carried over.
  void install_state(Phase phase) {
    auto state = std::make_unique<AppState>();
    state->phase = phase;
    state->bubble_window = bubble;
    install_app_state(std::move(state));
  }
  // Reading empties the queue: a second call returns only what was queued since the first.
  std::vector<std::string> queued() {
    std::vector<std::string> scripts;
    flush_script_queue(true, [&](const std::string& script) { scripts.push_back(script); });
    return scripts;
  }
  TempAppData appdata;
  HWND bubble = nullptr;
  std::vector<std::string> actions;
};

TEST_F(BubbleProcedure, ShowReaderOpensOnlyFromIdle) {
  struct Row {
    Phase phase;
    bool opens;
  } const ROWS[] = {{Phase::Idle, true}, {Phase::Opening, false}, {Phase::Closing, false},
                    {Phase::Minimizing, false}, {Phase::Open, false}};
  for (const Row& row : ROWS) {
    SCOPED_TRACE(static_cast<int>(row.phase));
    install_state(row.phase);
    actions.clear();
    EXPECT_EQ(SendMessageW(bubble, WM_SHOW_READER, 0, 0), 0);
    EXPECT_EQ(actions, row.opens ? std::vector<std::string>{"open_reader"} : std::vector<std::string>{});
  }
  // With no state installed at all, the message must still be survived and open nothing.
  install_app_state(nullptr);
  actions.clear();
  SendMessageW(bubble, WM_SHOW_READER, 0, 0);
  EXPECT_TRUE(actions.empty());
}

// Stand-ins that the shell only hands on, never looks into: non-owning, non-null pointers.
template <class T>
std::shared_ptr<T> stand_in() {
  // Each T gets its own static buffer. The aliasing constructor with an empty owner gives a
  // non-null pointer that has no deleter, so no destructor ever runs on these raw bytes. No T is
  // constructed there, so a hook that receives one must not read it.
  alignas(16) static unsigned char storage[64];
  return std::shared_ptr<T>(std::shared_ptr<void>(), reinterpret_cast<T*>(storage));
}

TEST_F(BubbleProcedure, TheTickTimerStepsAndTheSnapshotTimerCapturesOnce) {
  // The message is sent by hand, with no timer running, so exactly one step is expected.
  SendMessageW(bubble, WM_TIMER, TICK_TIMER, 0);
  EXPECT_EQ(actions, std::vector<std::string>{"on_tick"});

  int captures = 0;
  shell_hooks().capture_first_snapshot = [&](ReaderWindow&) { ++captures; };
  {
    // The inner block ends this write access before the window procedure runs and needs the state
    // itself.
    StateWrite state = write_state();
    state->reader = stand_in<ReaderWindow>();
  }
  // A real timer is needed here, unlike for the tick: KillTimer below fails only if the procedure
  // has already removed it.
  ASSERT_TRUE(SetTimer(bubble, SNAPSHOT_TIMER, 10, nullptr));
  EXPECT_TRUE(pump_until([&] { return captures > 0; }));
  EXPECT_FALSE(KillTimer(bubble, SNAPSHOT_TIMER)) << "a one-shot timer: the procedure kills it when it fires";

  // With a snapshot held already, the timer takes none.
  {
    StateWrite state = write_state();
    state->snapshot = stand_in<PageSnapshot>();
  }
  SendMessageW(bubble, WM_TIMER, SNAPSHOT_TIMER, 0);
  EXPECT_EQ(captures, 1);
}

TEST_F(BubbleProcedure, AClickOpensTheReaderOnlyInIdle) {
  // Press and release without moving: the system's move loop returns at once and nothing moved.
  PostMessageW(bubble, WM_LBUTTONUP, 0, 0);
  SendMessageW(bubble, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_TRUE(pump_until([&] { return !actions.empty(); }));
  EXPECT_EQ(actions, std::vector<std::string>{"open_reader"});

  install_state(Phase::Open);
  actions.clear();
  SendMessageW(bubble, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_TRUE(actions.empty());
}

TEST_F(BubbleProcedure, SettingsFromTheMenuQueueTheScreenAndOpenTheReaderInIdleOnly) {
  SetForegroundWindow(bubble);
  // The menu's own loop takes these keys: the first item, "Paramètres".
  PostMessageW(bubble, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(bubble, WM_KEYDOWN, VK_RETURN, 0);
  // The call returns only once the menu has closed, so the keys must be in the queue beforehand.
  // Down selects the first item and Return picks it.
  SendMessageW(bubble, WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(actions, std::vector<std::string>{"open_reader"});
  // The settings call waits in the queue, because the reader has only just been asked to open and
  // has no ready page.
  EXPECT_EQ(queued(), std::vector<std::string>{page_call::show_settings()});

  install_state(Phase::Open);
  actions.clear();
  PostMessageW(bubble, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(bubble, WM_KEYDOWN, VK_RETURN, 0);
  SendMessageW(bubble, WM_RBUTTONUP, 0, 0);
  EXPECT_TRUE(actions.empty());
  EXPECT_TRUE(queued().empty());
}

TEST_F(BubbleProcedure, QuitterDestroysTheBubbleWhichLogsTheEndAndQuits) {
  // With nothing selected yet, Up wraps round to the end of the menu.
  PostMessageW(bubble, WM_KEYDOWN, VK_UP, 0);  // the last item, "Quitter"
  PostMessageW(bubble, WM_KEYDOWN, VK_RETURN, 0);
  SendMessageW(bubble, WM_RBUTTONUP, 0, 0);
  EXPECT_FALSE(IsWindow(bubble));
  MSG message{};
  // Removing WM_QUIT also keeps it from reaching the message loop of a later test on this thread.
  EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 0u);
  std::vector<std::string> lines = todays_log_lines(appdata);
  // Comparing the whole list also proves that nothing else was logged and that the end was logged
  // once.
  EXPECT_EQ(lines, std::vector<std::string>{"INFO  [app] Fin de l'application."});
}

TEST_F(BubbleProcedure, DroppedFilesGiveTheFirstPathToTheIntake) {
  std::wstring files = L"C:\\docs\\premier.pdf";
  // A drop list ends each path with one null and the list itself with one more, hence the two in a
  // row after the last path.
  files += L'\0';
  files += L"C:\\docs\\second.txt";
  files += L'\0';
  files += L'\0';
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + files.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  // The offset, in bytes from the start of the structure, at which the path list begins; fWide
  // marks the list as UTF-16.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), files.data(), files.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  // An HDROP is a handle to memory laid out like this, so DragQueryFileW can read the block as a
  // real drop.
  SendMessageW(bubble, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  EXPECT_EQ(actions, std::vector<std::string>{"accept_document C:\\docs\\premier.pdf"});
}

TEST_F(BubbleProcedure, RunScriptsHandsTheQueueToTheReadyReaderInOrder) {
  std::vector<std::string> executed;
  shell_hooks().execute_script = [&](ReaderWindow&, const std::string& script) { executed.push_back(script); };
  queue_script("reader.start(\"a.pdf\")");
  queue_script("reader.showSettings()");
  // The scripts must stay queued when they cannot run; the final check, which expects both, would
  // fail if this message had discarded them.
  SendMessageW(bubble, WM_RUN_SCRIPTS, 0, 0);
  EXPECT_TRUE(executed.empty()) << "no reader and no ready page yet";
  {
    StateWrite state = write_state();
    state->reader = stand_in<ReaderWindow>();
    state->page_ready = true;
  }
  SendMessageW(bubble, WM_RUN_SCRIPTS, 0, 0);
  SendMessageW(bubble, WM_RUN_SCRIPTS, 0, 0);  // a later post finds the queue empty
  EXPECT_EQ(executed, (std::vector<std::string>{"reader.start(\"a.pdf\")", "reader.showSettings()"}));
}

TEST_F(BubbleProcedure, ShowReaderRestoresAndRaisesTheOpenReader) {
  HWND reader = make_window(L"LirelleReaderToRestore", DefWindowProcW, 0);
  ASSERT_NE(reader, nullptr);
  // Minimized first, so that IsIconic turning false below proves a restore and not just a show.
  ShowWindow(reader, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(reader));
  install_state(Phase::Open);
  {
    StateWrite state = write_state();
    state->reader = stand_in<ReaderWindow>();
  }
  shell_hooks().reader_window_handle = [reader](const ReaderWindow&) -> void* { return reader; };
  SendMessageW(bubble, WM_SHOW_READER, 0, 0);
  EXPECT_FALSE(IsIconic(reader));
  EXPECT_TRUE(IsWindowVisible(reader));
  EXPECT_TRUE(actions.empty());
  DestroyWindow(reader);
}

TEST_F(BubbleProcedure, MovingTheBubbleTakesTheMiniPlayerAlong) {
  HWND reader = make_window(L"LirelleMiniPlayerToMove", DefWindowProcW, WS_EX_TOOLWINDOW);
  ASSERT_NE(reader, nullptr);
  // The size matches the rectangle the hook answers with: 544 - 44 = 500 wide and 138 - 6 = 132
  // high.
  SetWindowPos(reader, nullptr, 0, 0, 500, 132, SWP_NOZORDER | SWP_NOACTIVATE);
  std::vector<std::pair<int, int>> asked;
  shell_hooks().place_mini_player = [&](std::int32_t left, std::int32_t top) -> std::optional<MiniMove> {
    asked.emplace_back(left, top);
    // For the proposed corner (1740, 860) this gives left 1196, top 866, right 1696 and bottom
    // 998.
    return MiniMove{reader, ScreenRect{left - 544, top + 6, left - 44, top + 138}};
  };
  // WM_MOVING passes the proposed rectangle by pointer, and a procedure may change it to redirect
  // the move; that is why it is checked again afterwards.
  RECT proposed{1740, 860, 1884, 1004};
  SendMessageW(bubble, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&proposed));
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{1740, 860}}));
  RECT placed{};
  GetWindowRect(reader, &placed);
  EXPECT_EQ(placed.left, 1740 - 544);
  EXPECT_EQ(placed.top, 866);
  EXPECT_EQ(placed.right - placed.left, 500) << "the mini-player keeps its size";
  EXPECT_EQ(proposed.left, 1740) << "the bubble's own move is not altered";
  // Nothing to follow: the reader stays where it is.
  shell_hooks().place_mini_player = [](std::int32_t, std::int32_t) -> std::optional<MiniMove> { return std::nullopt; };
  RECT elsewhere{100, 100, 244, 244};
  SendMessageW(bubble, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&elsewhere));
  GetWindowRect(reader, &placed);
  EXPECT_EQ(placed.left, 1740 - 544);
  DestroyWindow(reader);
}

TEST_F(BubbleProcedure, TheReaderWindowsCloseLogsAndNeverDestroysIt) {
  HWND reader = make_window(L"LirelleReaderUnderTest", reader_wnd_proc, WS_EX_TOOLWINDOW);
  ASSERT_NE(reader, nullptr);
  // DefWindowProcW would answer WM_CLOSE by destroying the window, so the reader's procedure has
  // to handle the message itself and return 0.
  EXPECT_EQ(SendMessageW(reader, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(reader));
  EXPECT_EQ(actions, std::vector<std::string>{"request_close false"});
  EXPECT_EQ(todays_log_lines(appdata), std::vector<std::string>{"INFO  [app] Lecteur fermé."});
  // The procedure under test is taken off first, so the clean-up does not run through it.
  SetWindowLongPtrW(reader, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
  DestroyWindow(reader);
}

}  // namespace
