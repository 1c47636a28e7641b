// Lirelle.exe started as a whole with the stand-in WebView2 runtime beside it: the reader window
// made at start-up, page messages reaching the dispatcher, and a whole open and close on real timers.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/mini_player_win.h"
#include "common/win_text.h"
#include "stand-ins/webview2/fake_control.h"
#include "win/program_child.h"

namespace {
using namespace program_test;

// The stand-in's message-only window in the child.
HWND fake_runtime_window(DWORD pid) {
  // Each search resumes after the window found last, so windows of this class owned by other
  // processes are passed over. The loop ends when FindWindowExW returns null.
  for (HWND found = nullptr; (found = FindWindowExW(HWND_MESSAGE, found, FAKE_DELIVERY_CLASS, nullptr));) {
    DWORD owner = 0;
    GetWindowThreadProcessId(found, &owner);
    if (owner == pid) return found;
  }
  return nullptr;
}

// Inside this namespace, this function and fake_runtime_window hide the ones of the same name that
// the using directive brings in from program_test.
bool post_page_message(DWORD pid, const std::wstring& text) {
  HWND runtime = fake_runtime_window(pid);
  if (!runtime) return false;
  // The size counts bytes and leaves out the terminator: L"close" is 5 characters of 2 bytes, so
  // 10.
  COPYDATASTRUCT data{FAKE_COPYDATA_PAGE_MESSAGE, static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                      const_cast<wchar_t*>(text.data())};
  // WM_COPYDATA has to be sent, not posted: the text only lives as long as this call, and the
  // window's answer comes back with it.
  return SendMessageW(runtime, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == TRUE;
}

// Hidden windows count too, since the reader exists before it is shown. Two windows of the class
// give null just as none does, so a duplicate makes the waits for it time out.
HWND reader_of(DWORD pid) {
  std::vector<HWND> found = windows_of_class(L"LirelleReader", pid, false);
  return found.size() == 1 ? found.front() : nullptr;
}

// The turn is declared first, so it is taken before appdata is made and released after appdata is
// destroyed. The Child is a local of each test body, so its destructor runs before both.
class WholeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps Google Test from running the test body, so no program is
    // started without the turn.
    ASSERT_TRUE(turn.held()) << "another test kept the program for too long";
    put_file(appdata.app_folder() / "settings.json", "{\"onboarded\": true}");
  }
  // The started program's bubble and reader window, made, and the bubble's place.
  void wait_for_windows(Child& lirelle) {
    // A fatal assertion leaves only this helper, not the test, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(lirelle.started);
    pid = lirelle.info.dwProcessId;
    bubble = wait_for_bubble(pid);
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(eventually([&] { return reader_of(pid) != nullptr && fake_runtime_window(pid) != nullptr; }));
    reader = reader_of(pid);
    // Taken before the reader is first opened; the tests later compare the bubble's place with it.
    GetWindowRect(bubble, &home);
  }
  ProgramTurn turn;
  TempAppData appdata;
  DWORD pid = 0;
  HWND bubble = nullptr, reader = nullptr;
  RECT home{};
};

TEST_F(WholeProgram, MakesItsReaderAtStartUpAndHandsPageMessagesToTheDispatcher) {
  Child lirelle(beside_tests(L"Lirelle.exe"));
  ASSERT_TRUE(lirelle.started);
  DWORD pid = lirelle.info.dwProcessId;
  HWND bubble = wait_for_bubble(pid);
  ASSERT_NE(bubble, nullptr);
  ASSERT_TRUE(eventually([&] { return reader_of(pid) != nullptr; }));
  EXPECT_FALSE(IsWindowVisible(reader_of(pid))) << "made hidden";
  ASSERT_TRUE(eventually([&] { return fake_runtime_window(pid) != nullptr; }));

  // The dispatcher logs what it receives, so each message's line shows it arrived.
  ASSERT_TRUE(post_page_message(pid, L"log:la page est prête"));
  ASSERT_TRUE(post_page_message(pid, L"settings-rate:4"));
  EXPECT_TRUE(log_holds(appdata, "INFO  [page] la page est prête"));
  EXPECT_TRUE(log_holds(appdata, "INFO  [ipc] settings-rate:4"));
  // Polled on its own, as the log line does not prove that the file has been written yet.
  EXPECT_TRUE(eventually([&] { return file_text(appdata.app_folder() / "settings.json").find("\"rate\": 4") != std::string::npos; }));

  // True only once the process has ended, so the exit code is ready and the child adds nothing
  // more to the log read below.
  ASSERT_TRUE(choose_quit(bubble, lirelle));
  EXPECT_EQ(lirelle.wait_exit(), 0u);
  std::vector<std::string> lines = todays_log_lines(appdata);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "INFO  [app] Fin de l'application.");
  for (const std::string& line : lines) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

TEST_F(WholeProgram, OpensAndClosesTheReaderOnItsOwnTimers) {
  Child lirelle(beside_tests(L"Lirelle.exe"));
  ASSERT_NO_FATAL_FAILURE(wait_for_windows(lirelle));

  ASSERT_TRUE(PostMessageW(bubble, WM_SHOW_READER, 0, 0));
  ASSERT_TRUE(log_holds(appdata, "INFO  [app] Lecteur ouvert."));
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(reader) != FALSE; })) << "shown after the line";
  EXPECT_TRUE(eventually([&] { return !IsWindowVisible(bubble); })) << "hidden once the reader shows";
  RECT shown{};
  GetWindowRect(reader, &shown);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // The bubble is hidden by now, but a hidden window keeps its rectangle, so its monitor can still
  // be found.
  GetMonitorInfoW(MonitorFromWindow(bubble, MONITOR_DEFAULTTONEAREST), &monitor);
  EXPECT_EQ(shown.left, monitor.rcWork.left);
  EXPECT_EQ(shown.top, monitor.rcWork.top);
  EXPECT_EQ(shown.right, monitor.rcWork.right);
  EXPECT_EQ(shown.bottom, monitor.rcWork.bottom);

  ASSERT_TRUE(post_page_message(pid, L"close"));
  ASSERT_TRUE(log_holds(appdata, "INFO  [app] Lecteur fermé."));
  // The card shrinks back, then the bubble stands alone at its place again.
  EXPECT_TRUE(eventually([&] {
    // The three conditions are tested in one poll because each may hold by itself for a moment
    // during the closing.
    RECT now{};
    GetWindowRect(bubble, &now);
    return IsWindowVisible(bubble) && !IsWindowVisible(reader) && EqualRect(&now, &home);
  }));

  ASSERT_TRUE(choose_quit(bubble, lirelle));
  EXPECT_EQ(lirelle.wait_exit(), 0u);
  std::vector<std::string> lines = todays_log_lines(appdata);
  // log_holds has already seen both lines, so neither search gives end(). Each finds the first
  // occurrence, hence the separate count below.
  auto opened = std::find(lines.begin(), lines.end(), "INFO  [app] Lecteur ouvert.");
  auto closed = std::find(lines.begin(), lines.end(), "INFO  [app] Lecteur fermé.");
  EXPECT_LT(opened, closed);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO  [app] Lecteur ouvert."), 1);
}

TEST_F(WholeProgram, MinimisesIntoTheMiniPlayerBesideTheBubbleWithARealCaptureAndOpensAgain) {
  // The stand-in answers every capture with a real picture of the page.
  std::wstring capture = L"Z:" + win::wide(LIRELLE_SOURCE_DIR "/tests/fixtures/page-capture.png");
  // Wine maps Z: to the Unix root by default, so a source folder /src gives
  // Z:\src\tests\fixtures\page-capture.png.
  std::replace(capture.begin(), capture.end(), L'/', L'\\');
  Child lirelle(beside_tests(L"Lirelle.exe"), L"LIRELLE_FAKE_CAPTURE_PNG", capture.c_str());
  ASSERT_NO_FATAL_FAILURE(wait_for_windows(lirelle));
  // Worked out from the bubble's place before anything moves, with its width as the size: edges at
  // 300 and 360 would pass 60.
  ScreenRect expected = mini_rect_beside({home.left, home.top}, std::uint32_t(home.right - home.left), 1.0f);

  ASSERT_TRUE(PostMessageW(bubble, WM_SHOW_READER, 0, 0));
  ASSERT_TRUE(log_holds(appdata, "INFO  [app] Lecteur ouvert."));
  ASSERT_TRUE(post_page_message(pid, L"minimize"));
  ASSERT_TRUE(log_holds(appdata, "INFO  [app] Lecteur réduit en mini-lecteur."));
  // Needs both visibility and the exact rectangle. It is polled while the window gets there, then
  // called once after WM_CLOSE.
  auto at_mini = [&] {
    RECT now{};
    GetWindowRect(reader, &now);
    return IsWindowVisible(reader) && ScreenRect{now.left, now.top, now.right, now.bottom} == expected;
  };
  ASSERT_TRUE(eventually(at_mini)) << "the mini-player beside the bubble";
  EXPECT_TRUE(GetWindowLongW(reader, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(eventually([&] {
    RECT now{};
    GetWindowRect(bubble, &now);
    return IsWindowVisible(bubble) && EqualRect(&now, &home);
  })) << "the bubble alone at its place beside it";

  // The system close of the mini-player: nothing happens, and nothing is said.
  DWORD_PTR ignored = 0;
  // Sent rather than posted, so the message has been handled when the call returns and the next
  // check needs no polling. A program that hangs fails here after WAIT_MS.
  ASSERT_TRUE(SendMessageTimeoutW(reader, WM_CLOSE, 0, 0, SMTO_BLOCK, WAIT_MS, &ignored));
  EXPECT_TRUE(at_mini());

  ASSERT_TRUE(post_page_message(pid, L"expand"));
  // log_holds would be satisfied by the line of the first opening, so the lines are counted until
  // there are two.
  EXPECT_TRUE(eventually([&] {
    std::vector<std::string> lines = todays_log_lines(appdata);
    return std::count(lines.begin(), lines.end(), "INFO  [app] Lecteur ouvert.") == 2;
  }));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(bubble, MONITOR_DEFAULTTONEAREST), &monitor);
  EXPECT_TRUE(eventually([&] {
    RECT now{};
    GetWindowRect(reader, &now);
    return IsWindowVisible(reader) && EqualRect(&now, &monitor.rcWork);
  })) << "the full reader again";

  ASSERT_TRUE(choose_quit(bubble, lirelle));
  EXPECT_EQ(lirelle.wait_exit(), 0u);
  std::vector<std::string> lines = todays_log_lines(appdata);
  // Minimising, the ignored WM_CLOSE, expanding and quitting must none of them log a close.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO  [app] Lecteur fermé."), 0);
  for (const std::string& line : lines) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

}  // namespace
