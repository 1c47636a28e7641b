/*
 * Checks the log from the text of one line to the day's file on disk, then the hook that turns an
 * internal fault into a log entry. Formatting, cleaning and file naming are tested on fixed
 * values. write_log is then tested through the file it leaves in a temporary APPDATA, also with
 * several threads writing at once.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/fault.h"
#include "core/log.h"
#include "core/workers.h"
#include "temp_appdata.h"

// Single-digit parts and 41 ms show the zero padding: 09:05:02.041.
static const platform::LocalTime MARCH_7{2026, 3, 7, 9, 5, 2, 41};

TEST(Log, LineFormatForAFixedLocalTime) {
  // Levels are padded to five letters, so INFO and WARN are followed by two spaces and ERROR by
  // one.
  EXPECT_EQ(format_log_line(MARCH_7, LogLevel::info, "app", "Lecteur ouvert."),
            "2026-03-07 09:05:02.041 INFO  [app] Lecteur ouvert.\n");
  EXPECT_EQ(format_log_line(MARCH_7, LogLevel::warn, "mistral", "x"), "2026-03-07 09:05:02.041 WARN  [mistral] x\n");
  EXPECT_EQ(format_log_line(MARCH_7, LogLevel::error, "panic", ""), "2026-03-07 09:05:02.041 ERROR [panic] \n");
}

TEST(Log, MessageCleaning) {
  // CRLF becomes LF, and each following line gets a tab, even an empty one, so only the first line
  // of an entry starts with a time stamp. White space goes from the end but stays at the front,
  // and a lone \r is kept.
  struct Case {
    std::string message, cleaned;
  } cases[] = {
      {"a\r\nb\n\nc  \r\n", "a\n\tb\n\t\n\tc"},
      {"x\ry", "x\ry"},
      {"  devant", "  devant"},
      {"fin\t \xc2\xa0\xe3\x80\x80", "fin"},  // NBSP and ideographic space are white space too
      {" \n ", ""},
      {"é\u2028", "é"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_log_message(c.message), c.cleaned) << c.message;
}

TEST(Log, DailyFilesAcrossTheNewYear) {
  EXPECT_EQ(log_file_relative_path({2026, 12, 31, 23, 59, 59, 999}),
            std::filesystem::path("2026") / "12" / "2026-12-31.log");
  EXPECT_EQ(log_file_relative_path({2027, 1, 1, 0, 0, 0, 0}), std::filesystem::path("2027") / "01" / "2027-01-01.log");
  EXPECT_EQ(log_file_relative_path(MARCH_7), std::filesystem::path("2026") / "03" / "2026-03-07.log");
}

static std::string todays_log(const TempAppData& appdata) {
  return file_text(appdata.app_folder() / "logs" / log_file_relative_path(platform::local_now()));
}

TEST(Log, WritesTheLineIntoTheDaysFile) {
  TempAppData appdata;
  write_log(LogLevel::info, "app", "Bonjour\r\nsuite  ");
  std::string text = todays_log(appdata);
  // The pattern covers the whole file, so a second entry or an uncleaned line end would fail.
  std::regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO  \[app\] Bonjour\n\tsuite\n$)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(Log, WithoutAppDataNothingIsWritten) {
  TempAppData appdata;
  platform::set_env("APPDATA", std::nullopt);
  write_log(LogLevel::error, "app", "perdu");
  // The folder that would have held the logs must stay empty.
  EXPECT_TRUE(std::filesystem::is_empty(appdata.root()));
}

TEST(Log, LinesFromManyThreadsNeverInterleave) {
  TempAppData appdata;
  const int threads = 8, lines = 150;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([t] {
      // Each thread repeats its own letter 300 times, so a piece of another thread's line stands
      // out.
      std::string long_text(300, static_cast<char>('a' + t));
      for (int i = 0; i < lines; ++i) log_info("ipc", std::to_string(t) + " " + long_text + "\nfin");
    });
  for (std::thread& writer : writers) writer.join();
  std::istringstream text(todays_log(appdata));
  // \2{299} asks for the same letter 299 more times, and the digit before it tells which letter is
  // due: thread 2 writes 'c'.
  std::regex head(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO  \[ipc\] (\d) ([a-h])\2{299}$)");
  std::string line;
  int count = 0;
  while (std::getline(text, line)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, head)) << line;
    EXPECT_EQ(match[2].str()[0], 'a' + std::stoi(match[1].str()));
    // The second line must follow its first directly, so both lines of an entry go out together.
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_EQ(line, "\tfin");
    ++count;
  }
  EXPECT_EQ(count, threads * lines);
}

TEST(FaultHook, AFaultOnAWorkerLogsOnePanicEntryAndOnlyEndsThatThread) {
  TempAppData appdata;
  std::atomic<int> earlier_handler_runs{0};
  // The handler lambda captures nothing, so it reaches the counter through a static pointer.
  static std::atomic<int>* runs = &earlier_handler_runs;
  FaultHandler saved = set_fault_handler([](const FaultInfo&) { ++*runs; });
  // Installed after the counting handler, which the hook must still call.
  install_fault_hook();

  std::atomic<bool> finished{false};
  std::atomic<bool> after_fault{false};
  ASSERT_TRUE(spawn_worker([&] {
    // The destructor also runs when the fault unwinds the stack, so the test learns that the
    // worker ended although the line after fault is never reached.
    struct Done {
      std::atomic<bool>& flag;
      ~Done() { flag = true; }
    } done{finished};
    fault("état impossible");
    after_fault = true;
  }));
  for (int i = 0; i < 2000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(finished);
  EXPECT_FALSE(after_fault);
  EXPECT_EQ(earlier_handler_runs, 1);

  std::string text = todays_log(appdata);
  // One entry fills the file: the place of the fault, the message on a tabbed line, then at least
  // one more tabbed line.
  std::regex entry(R"(^[^\n]* ERROR \[panic\] faute interne à tests/unit/log_test\.cpp:\d+:\d+ :\n\tétat impossible\n(\t[^\n]*\n)+$)");
  EXPECT_TRUE(std::regex_match(text, entry)) << text;
  set_fault_handler(saved);
}

