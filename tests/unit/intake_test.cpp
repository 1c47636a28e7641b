/*
 * Drives a dropped file from accept_document to the scripts queued for the reader, and checks
 * which events survive when a newer document replaces the current one. DOCUMENT_COUNTER, the hooks
 * and the script queue outlive a single test, so the tests count from the counter's value at their
 * start and the fixture resets the other two. A drop's work goes on after accept_document returns,
 * so the tests poll the queue or the log until an end shows. FakeService answers in place of the
 * real service.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/intake.h"
#include "core/script_queue.h"
#include "service_replies.h"

namespace {

class Intake : public ::testing::Test {
 protected:
  // The drop needs a stored key and a service that replies. The last flush throws away scripts
  // that an earlier test may have left in the shared queue, which would otherwise come first in
  // this test's results.
  void SetUp() override {
    put_file(appdata.app_folder() / "mistral.key", "k");
    service.respond(narrate_by_part);
    flush_script_queue(true, [](const std::string&) {});
  }
  // The hooks capture local variables of the test body by reference, so they must not stay
  // installed for the next test.
  void TearDown() override { set_intake_hooks({}); }
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    std::filesystem::path path = appdata.root() / platform::path_from_utf8(name);
    put_file(path, bytes);
    return path;
  }
  // The scripts queued so far, waiting (bounded) until `count` reader.event(...done|error...) have come.
  std::vector<std::string> scripts_until_ends(int count) {
    // Gives up after 4000 rounds of 5 ms, about 20 seconds, and returns what has come, so a stuck
    // job shows as a failed expectation and not as a hang. Scripts pile up in the member, so ends
    // gathered by an earlier call count too.
    for (int i = 0; i < 4000 && ends(scripts) < count; ++i) {
      flush_script_queue(true, [this](const std::string& script) { scripts.push_back(script); });
      if (ends(scripts) < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return scripts;
  }
  static int ends(const std::vector<std::string>& scripts) {
    int n = 0;
    // An error carries a free text, so it is known by its start and its type. The prefix works
    // because the keys are written in alphabetical order, "text" before "type", and it keeps a
    // reader.start with an odd file name from counting.
    for (const std::string& script : scripts)
      if (script == "reader.event({\"type\":\"done\"})" ||
          (script.rfind("reader.event({\"text\":", 0) == 0 && script.find("\"type\":\"error\"") != std::string::npos))
        ++n;
    return n;
  }

  TempAppData appdata;
  KeyVariable no_variable{std::nullopt};
  FakeService service;
  std::vector<std::string> scripts;
};

TEST_F(Intake, ADropIsNumberedLoggedAndItsEventsQueuedInOrder) {
  std::vector<std::pair<std::uint64_t, std::string>> conversations, texts;
  int exports_reset = 0, opened = 0;
  IntakeHooks hooks;
  hooks.reader_at_drop = [] { return IntakeHooks::ReaderAtDrop::hidden; };
  hooks.open_reader = [&] { ++opened; };
  hooks.start_conversation = [&](std::uint64_t n, const std::string& name) { conversations.emplace_back(n, name); };
  hooks.set_document_text = [&](std::uint64_t n, std::string text) { texts.emplace_back(n, text); };
  hooks.reset_export = [&] { ++exports_reset; };
  set_intake_hooks(hooks);

  std::uint64_t before = DOCUMENT_COUNTER.load();
  std::filesystem::path path = file("Lettre é.txt", "Bonjour.");
  accept_document(path);
  // A drop takes the next number, and the hooks must receive that same number.
  std::uint64_t number = before + 1;
  EXPECT_EQ(DOCUMENT_COUNTER.load(), number);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(exports_reset, 1);
  EXPECT_EQ(conversations, (std::vector<std::pair<std::uint64_t, std::string>>{{number, "Lettre é.txt"}}));
  // The start must come before every event. The document's text is not among the scripts: it goes
  // to set_document_text instead.
  EXPECT_EQ(scripts_until_ends(1),
            (std::vector<std::string>{
                "reader.start(\"Lettre é.txt\")",
                "reader.event({\"text\":\"Je prépare la lecture…\",\"type\":\"status\"})",
                "reader.event({\"items\":[{\"texte\":\"Texte 1.\",\"titre\":\"Partie 1\"}],\"type\":\"sections\"})",
                "reader.event({\"type\":\"done\"})",
            }));
  EXPECT_EQ(texts, (std::vector<std::pair<std::uint64_t, std::string>>{{number, "Bonjour."}}));
  std::vector<std::string> lines = log_lines(appdata);
  ASSERT_FALSE(lines.empty());
  // Only the first line is compared, since the job may log more after it. "Bonjour." is 8 bytes
  // long.
  EXPECT_EQ(lines[0], "INFO  [document] Document n° " + std::to_string(number) + " déposé : " +
                          platform::path_to_utf8(path) + " (8 octets)");
}

TEST_F(Intake, ADropDuringAnAnimationIsIgnoredWithoutANumber) {
  IntakeHooks hooks;
  hooks.reader_at_drop = [] { return IntakeHooks::ReaderAtDrop::ignore_drop; };
  set_intake_hooks(hooks);
  std::uint64_t before = DOCUMENT_COUNTER.load();
  accept_document(file("a.txt", "x"));
  EXPECT_EQ(DOCUMENT_COUNTER.load(), before);
  // One flush without waiting: no end event will come, so scripts_until_ends(1) would run through
  // its whole time limit.
  flush_script_queue(true, [this](const std::string& script) { scripts.push_back(script); });
  EXPECT_TRUE(scripts.empty());
  EXPECT_TRUE(log_lines(appdata).empty());
}

TEST_F(Intake, AnOpenReaderStaysAndAMissingFileIsLoggedAsZeroBytes) {
  int opened = 0;
  IntakeHooks hooks;
  // With the reader already open, open_reader must not be called, but the new document still
  // starts in it.
  hooks.reader_at_drop = [] { return IntakeHooks::ReaderAtDrop::open; };
  hooks.open_reader = [&] { ++opened; };
  set_intake_hooks(hooks);
  accept_document(appdata.root() / "parti.pdf");
  std::vector<std::string> got = scripts_until_ends(1);
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "reader.start(\"parti.pdf\")");
  // rfind from position 0 tests for a prefix. What follows the line break is a detail that is not
  // compared.
  EXPECT_EQ(got[1].rfind("reader.event({\"text\":\"Je n'arrive pas à ouvrir ce fichier.\\n", 0), 0u) << got[1];
  EXPECT_NE(log_lines(appdata)[0].find("parti.pdf (0 octets)"), std::string::npos);
  // A path with no last component gives an empty name, not an error.
  EXPECT_EQ(document_name("/"), "");
}

TEST_F(Intake, EventsOfAReplacedDocumentAreDroppedButItsTextStillGoesToTheAgent) {
  std::vector<std::uint64_t> text_numbers;
  std::mutex lock;
  IntakeHooks hooks;
  hooks.set_document_text = [&](std::uint64_t n, std::string) {
    std::lock_guard<std::mutex> hold(lock);
    text_numbers.push_back(n);
  };
  set_intake_hooks(hooks);
  std::uint64_t first = DOCUMENT_COUNTER.load() + 1;
  // The first document is replaced before it reports anything beyond its start.
  DOCUMENT_COUNTER.store(first);
  queue_script("reader.start(\"un\")");
  std::uint64_t second = first + 1;
  DOCUMENT_COUNTER.store(second);
  // Dropped, because its number is no longer the current one.
  forward_document_event(first, Json{{"type", "status"}, {"text", "Je lis le document…"}});
  // Also outdated, yet its text must reach the hook under the first document's own number.
  forward_document_event(first, Json{{"type", "document"}, {"text", "texte un"}});
  forward_document_event(second, Json{{"type", "done"}});
  flush_script_queue(true, [this](const std::string& script) { scripts.push_back(script); });
  EXPECT_EQ(scripts, (std::vector<std::string>{"reader.start(\"un\")", "reader.event({\"type\":\"done\"})"}));
  EXPECT_EQ(text_numbers, std::vector<std::uint64_t>{first});
  EXPECT_FALSE(is_current_document(first));
  EXPECT_TRUE(is_current_document(second));
}

TEST_F(Intake, TwoQuickDropsGetSuccessiveNumbersAndOnlyTheSecondReportsToTheEnd) {
  std::uint64_t before = DOCUMENT_COUNTER.load();
  accept_document(file("un.txt", "Un."));
  accept_document(file("deux.txt", "Deux."));
  EXPECT_EQ(DOCUMENT_COUNTER.load(), before + 2);
  std::vector<std::string> got = scripts_until_ends(1);
  // Wait for the first job too: its events must never follow the second start.
  auto second_start = std::find(got.begin(), got.end(), "reader.start(\"deux.txt\")");
  ASSERT_NE(second_start, got.end());
  std::vector<std::string> lines;
  // Each job logs one of two closing messages, whether it finished or was stopped. Once both are
  // there, no event of the first document can still be on its way, and the flush below sees
  // everything.
  for (int i = 0; i < 4000; ++i) {
    lines = log_lines(appdata);
    int finished = 0;
    for (const std::string& line : lines)
      if (line.find("Lecture prête") != std::string::npos || line.find("Travail arrêté") != std::string::npos) ++finished;
    if (finished == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  flush_script_queue(true, [&](const std::string& script) { got.push_back(script); });
  // Searched again because push_back may have moved the vector's storage, which makes the earlier
  // iterator invalid.
  second_start = std::find(got.begin(), got.end(), "reader.start(\"deux.txt\")");
  int dones_after = 0;
  // Each comparison adds 0 or 1. A total of 2 would mean that the first document's end came after
  // the second start.
  for (auto it = second_start; it != got.end(); ++it) dones_after += *it == "reader.event({\"type\":\"done\"})";
  EXPECT_EQ(dones_after, 1) << testing::PrintToString(got);
}

}  // namespace
