// The program started as a whole, as a child process with its own APPDATA: the start-up lines, the
// bubble window, one instance only, the first start, and "Quitter".
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/shell_hooks.h"
#include "app/startup_win.h"
#include "app/windows_win.h"
#include "bubble/style.h"
#include "common/win_text.h"
#include "core/system_programs_win.h"
#include "reader/webview2_loader.h"
#include "unit/log_reading.h"
#include "unit/temp_appdata.h"
#include "win/program_child.h"

namespace {
using namespace program_test;

std::string expected_webview_text() {
  // The test runs beside Lirelle.exe, so the loader lookup gives the same answer here.
  Result<std::string> runtime = webview2_runtime_version();
  // The expected text follows whatever the lookup finds, so the start-up line can be checked with
  // or without a runtime installed.
  return runtime ? *runtime : "absent (" + runtime.error() + ")";
}

// The program allows one instance at a time, so tests that start it must not overlap, even across
// test processes. The turn enforces this, and SetUp gives up when it could not be had.
class Program : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(turn.held()) << "another test kept the program for too long"; }
  // Declared before the APPDATA folder, so it is taken first and released last: the folder is
  // removed while the turn is still held.
  ProgramTurn turn;
  // Must come before the child is started, because the program reads its settings during start-up.
  void write_settings(const std::string& json) { put_file(appdata.app_folder() / "settings.json", json); }
  TempAppData appdata;
};

TEST_F(Program, LogsItsStartUpLinesShowsTheBubbleAndQuitsCleanly) {
  // Spread over several lines on purpose: the log must show the same settings compacted onto one
  // line.
  write_settings("{\n  \"onboarded\": true,\n  \"rate\": 3\n}");
  std::filesystem::path program = beside_tests(L"Lirelle.exe");
  Child lirelle(program);
  ASSERT_TRUE(lirelle.started) << "Lirelle.exe is built beside the tests";
  HWND bubble = wait_for_bubble(lirelle.info.dwProcessId);
  ASSERT_NE(bubble, nullptr);
  // With the stand-in runtime beside it, the program makes its hidden reader window at start-up.
  ASSERT_TRUE(eventually([&] { return !windows_of_class(L"LirelleReader", lirelle.info.dwProcessId, false).empty(); }));

  std::vector<std::string> expected = {
      "INFO  [app] Démarrage d'Lirelle 0.1.0 (processus " + std::to_string(lirelle.info.dwProcessId) + ", " +
          win::narrow(program.wstring()) + "). " + system_version_text() + ". WebView2 " + expected_webview_text() +
          ".",
      "INFO  [app] Paramètres : {\"onboarded\":true,\"rate\":3}",
  };
  // The whole log is compared, so an extra line at start-up, such as a warning, fails the test.
  EXPECT_EQ(todays_log_lines(appdata), expected);
  EXPECT_FALSE(system_version_text().empty());

  wchar_t title[32] = {};
  GetWindowTextW(bubble, title, 32);
  EXPECT_EQ(std::wstring(title), L"Lirelle");
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(bubble, GWL_EXSTYLE)), 0x08080098u);
  // The system adds WS_CLIPSIBLINGS to every top-level window.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(bubble, GWL_STYLE)) & ~(WS_VISIBLE | WS_CLIPSIBLINGS),
            static_cast<DWORD>(WS_POPUP));
  RECT work{}, placed{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(bubble, &placed);
  LONG side = placed.right - placed.left;
  EXPECT_EQ(placed.bottom - placed.top, side);
  // The side is 144 pixels at 96 DPI and grows with the system's DPI: at 144 DPI it is 144 * 144 /
  // 96 = 216.
  EXPECT_EQ(side, MulDiv(144, GetDpiForSystem(), 96));
  // The gap to the work area's edge is a quarter of the side. With a side of 144 the bubble starts
  // 144 + 36 = 180 pixels before the right edge, and the same distance above the bottom one.
  EXPECT_EQ(placed.left, work.right - (side + side / 4));
  EXPECT_EQ(placed.top, work.bottom - (side + side / 4));

  ASSERT_TRUE(choose_quit(bubble, lirelle));
  EXPECT_EQ(lirelle.wait_exit(), 0u);
  std::vector<std::string> lines = todays_log_lines(appdata);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "INFO  [app] Fin de l'application.");
  // Quitting adds the closing line and nothing else.
  EXPECT_EQ(lines.size(), expected.size() + 1);
}

TEST_F(Program, PlacesTheBubbleAQuarterSideFromTheWorkAreaCorner) {
  write_settings("{\"onboarded\": true, \"avatar_size\": 120.0}");  // a float: the default 100 %
  // A fixed work area makes the expected position independent of the screen the test runs on.
  Child helper(beside_tests(L"shell_app_helper.exe"), L"LIRELLE_TEST_WORK_AREA", L"0,0,1920,1040");
  ASSERT_TRUE(helper.started);
  HWND bubble = wait_for_bubble(helper.info.dwProcessId);
  ASSERT_NE(bubble, nullptr);
  if (GetDpiForSystem() != 96) GTEST_SKIP() << "the numbers below are for 96 DPI";
  RECT placed{};
  GetWindowRect(bubble, &placed);
  // 1920 - 180 = 1740, and below 1040 - 180 = 860, where 180 is the side of 144 plus its quarter.
  EXPECT_EQ(placed.left, 1740);
  EXPECT_EQ(placed.top, 860);
  EXPECT_EQ(placed.right - placed.left, 144);
  EXPECT_EQ(placed.bottom - placed.top, 144);
}

TEST_F(Program, ReadsTheAvatarSizeAndTheThemeAsStartUpDoes) {
  if (GetDpiForSystem() != 96) GTEST_SKIP() << "the sides below are for 96 DPI";
  // A size counts only as a JSON integer from 60 to 200, both included; 59, 201, 120.5 and "120"
  // fall back to 100 %. A theme name must match exactly, so "Foret" and "foret " give the default
  // style.
  struct Row {
    const char* settings;
    // The size is a percentage of 144, rounded to the nearest pixel: 60 gives 86.4 and so 86, 120
    // gives 172.8 and so 173.
    LONG side;
    const AvatarStyle* style;  // the placeholder disc shows the theme's colour
  } const ROWS[] = {
      {"{\"avatar_size\": 60, \"theme\": \"foret\"}", 86, &FORET_STYLE},
      {"{\"avatar_size\": 200, \"theme\": \"Foret\"}", 288, &BRAISE_STYLE},
      {"{\"avatar_size\": 59, \"theme\": \"foret \"}", 144, &BRAISE_STYLE},
      {"{\"avatar_size\": 201}", 144, &BRAISE_STYLE},
      {"{\"avatar_size\": -100, \"theme\": 1}", 144, &BRAISE_STYLE},
      {"{\"avatar_size\": 120.5}", 144, &BRAISE_STYLE},
      {"{\"avatar_size\": \"120\"}", 144, &BRAISE_STYLE},
      {"{\"avatar_size\": 120}", 173, &BRAISE_STYLE},
  };
  for (const Row& row : ROWS) {
    SCOPED_TRACE(row.settings);
    std::string settings = row.settings;
    // Cuts the closing brace and adds the flag: {"avatar_size": 201} becomes {"avatar_size": 201,
    // "onboarded": true}. Without it each row would be a first start and open the reader.
    write_settings(settings.substr(0, settings.size() - 1) + ", \"onboarded\": true}");
    // The helper runs the same start-up with the placeholder disc, whose centre shows the theme.
    Child lirelle(beside_tests(L"shell_app_helper.exe"));
    ASSERT_TRUE(lirelle.started);
    HWND bubble = wait_for_bubble(lirelle.info.dwProcessId);
    ASSERT_NE(bubble, nullptr);
    RECT placed{};
    GetWindowRect(bubble, &placed);
    EXPECT_EQ(placed.right - placed.left, row.side);
    EXPECT_EQ(placed.bottom - placed.top, row.side);
    // The disc's centre is opaque, so the screen shows its colour as drawn.
    const Rgb& expected = row.style->body_middle;
    COLORREF centre = CLR_INVALID;
    // The result is not checked here. The comparison after the loop repeats the test and, on
    // failure, prints the last colour read.
    eventually([&] {  // the X server shows the window a moment after it is mapped
      HDC screen = GetDC(nullptr);
      centre = GetPixel(screen, (placed.left + placed.right) / 2, (placed.top + placed.bottom) / 2);
      // Released on every round, as each attempt takes a new screen context.
      ReleaseDC(nullptr, screen);
      return centre == RGB(expected.r, expected.g, expected.b);
    }, 5000);
    EXPECT_EQ(centre, RGB(expected.r, expected.g, expected.b));
    // The instance must be gone before the next row starts its own, or that one would count as a
    // second launch and show no bubble.
    ASSERT_TRUE(choose_quit(bubble, lirelle));
    EXPECT_EQ(lirelle.wait_exit(), 0u);
  }
}

TEST_F(Program, ASecondLaunchShowsTheFirstOnesReaderAndEnds) {
  write_settings("{\"onboarded\": true}");
  // The first instance is the helper because its test double logs "open_reader", which makes the
  // effect of the second launch visible in the log.
  Child first(beside_tests(L"shell_app_helper.exe"));
  ASSERT_TRUE(first.started);
  ASSERT_NE(wait_for_bubble(first.info.dwProcessId), nullptr);

  Child second(beside_tests(L"Lirelle.exe"));
  ASSERT_TRUE(second.started);
  // Waiting for the exit ensures that the second process has finished writing before the log is
  // read.
  EXPECT_EQ(second.wait_exit(), 0u);
  // WM_SHOW_READER reached the first instance, whose bubble was alone: it opens the reader.
  EXPECT_TRUE(log_holds(appdata, "INFO  [test] open_reader"));
  std::vector<std::string> lines = todays_log_lines(appdata);
  // Both processes share one APPDATA and so one log. The line must appear once, written by the
  // second launch.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "INFO  [app] Deuxième lancement : la bulle déjà ouverte affiche le lecteur."),
            1);
  EXPECT_EQ(windows_of_class(BUBBLE_CLASS, 0, false).size(), 1u);
  // The second process wrote nothing else: no start-up line of its own.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("Démarrage d'Lirelle") != std::string::npos; }),
            1);
}

TEST_F(Program, ASecondLaunchBeforeTheBubbleExistsFindsNoWindowAndEnds) {
  // The test takes the single-instance mutex itself, imitating a first instance that has started
  // but has no bubble window yet.
  HANDLE held = CreateMutexW(nullptr, FALSE, L"LirelleSingleInstance");
  ASSERT_NE(held, nullptr);
  Child second(beside_tests(L"Lirelle.exe"));
  ASSERT_TRUE(second.started);
  EXPECT_EQ(second.wait_exit(), 0u);
  // Kept until the second process has ended; closing it earlier would let that process become the
  // first instance.
  CloseHandle(held);
  // The launch is logged even though there was no window to notify, and the program does not start
  // up in its place.
  EXPECT_EQ(todays_log_lines(appdata),
            std::vector<std::string>{"INFO  [app] Deuxième lancement : la bulle déjà ouverte affiche le lecteur."});
  EXPECT_TRUE(windows_of_class(BUBBLE_CLASS, second.info.dwProcessId, false).empty());
}

TEST_F(Program, AFirstStartQueuesTheGuidedSetUpAndOpensTheReader) {
  write_settings("{\"onboarded\": \"true\"}");  // only the JSON value true means finished
  Child helper(beside_tests(L"shell_app_helper.exe"));
  ASSERT_TRUE(helper.started);
  ASSERT_NE(wait_for_bubble(helper.info.dwProcessId), nullptr);
  ASSERT_TRUE(log_holds(appdata, "INFO  [test] open_reader"));
  std::vector<std::string> lines = todays_log_lines(appdata);
  auto first_start = std::find(lines.begin(), lines.end(), "INFO  [app] Premier démarrage : configuration guidée.");
  ASSERT_NE(first_start, lines.end());
  // Guards the indexing below, which reads the two lines after the first-start one.
  ASSERT_GE(lines.end() - first_start, 3);
  // The call was queued before the reader was opened (the double logs the queue when it opens).
  EXPECT_EQ(first_start[1], "INFO  [test] open_reader");
  const std::string queued = first_start[2];
  EXPECT_EQ(queued.rfind("INFO  [test] queued reader.onboarding({\"bienvenue\":\"Bienvenue dans Lirelle, ", 0), 0u)
      << queued;
  // Keys in sorted order, compact, one call.
  size_t bienvenue = queued.find("\"bienvenue\":"), cle = queued.find("\"cle\":"),
         refusee = queued.find("\"cle-refusee\":"), vide = queued.find("\"cle-vide\":");
  // The keys are ordered byte by byte, so "cle" comes before the longer names that begin with it.
  EXPECT_TRUE(bienvenue < cle && cle < refusee && refusee < vide) << queued;
  EXPECT_EQ(queued.substr(queued.size() - 3), "\"})");
}

TEST_F(Program, AFirstStartDoesNotRestartAnOpeningClickedDuringTheReadersCreation) {
  write_settings("{}");
  // The variable asks the helper to imitate a click on the bubble while the reader is still being
  // created, so the opening is already under way when the first-start code is reached.
  Child helper(beside_tests(L"shell_app_helper.exe"), L"LIRELLE_TEST_CLICK_WHILE_CREATING", L"1");
  ASSERT_TRUE(helper.started);
  HWND bubble = wait_for_bubble(helper.info.dwProcessId);
  ASSERT_NE(bubble, nullptr);
  ASSERT_TRUE(log_holds(appdata, "INFO  [app] Premier démarrage : configuration guidée."));
  // Answered once the start-up has handed over to the message loop.
  DWORD_PTR answer = 0;
  // WM_NULL does nothing, but a reply can come only when the bubble's thread handles messages
  // again. By then a second opening made by the start-up would be in the log. The limit of 10
  // seconds keeps a stuck helper from blocking the suite.
  ASSERT_NE(SendMessageTimeoutW(bubble, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &answer), 0);
  std::vector<std::string> lines = todays_log_lines(appdata);
  // Two requests to open, the click and the first start, must lead to one opening.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO  [test] open_reader"), 1);
  EXPECT_TRUE(choose_quit(bubble, helper));
}

TEST_F(Program, QuitterEndsTheProgramWhileTheReaderIsBeingCreated) {
  write_settings("{\"onboarded\": true}");
  Child helper(beside_tests(L"shell_app_helper.exe"), L"LIRELLE_TEST_READER_WAIT", L"1");
  ASSERT_TRUE(helper.started);
  HWND bubble = wait_for_bubble(helper.info.dwProcessId);
  ASSERT_NE(bubble, nullptr);
  // Quitting is chosen only after the helper reports that it is waiting, so the command surely
  // lands inside the creation and not before it.
  ASSERT_TRUE(log_holds(appdata, "INFO  [test] reader creation waits"));
  ASSERT_TRUE(choose_quit(bubble, helper));
  EXPECT_EQ(helper.wait_exit(), 0u);
  std::vector<std::string> lines = todays_log_lines(appdata);
  ASSERT_FALSE(lines.empty());
  // The closing line shows that the program left through its normal end even though the reader was
  // never finished.
  EXPECT_EQ(lines.back(), "INFO  [app] Fin de l'application.");
}

}  // namespace
