/*
 * Pins the exact text of the calls sent to the page and the behaviour of the queue that carries
 * them. The first tests compare printed calls and string literals character by character. The
 * queue tests share one process-wide queue, so each begins by emptying it; scripts wait there
 * until a flush finds the page ready, then come out once and in order.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/page_calls.h"
#include "core/script_queue.h"

TEST(PageCalls, TemplatesAndNumbers) {
  struct Case {
    // The comparison is on exact text, so spacing counts: `settings` has a space before its second
    // argument and `answerEnd` has none. Object keys come out sorted, and the largest 64-bit
    // number keeps all its digits.
    std::string printed, expected;
  } cases[] = {
      {page_call::start("a\"b\\c.pdf"), R"(reader.start("a\"b\\c.pdf"))"},
      {page_call::audio(17, "data:audio/mpeg;base64,AA=="), R"(reader.audio(17,"data:audio/mpeg;base64,AA=="))"},
      {page_call::audio_error(18446744073709551615u, "Échec.\ndétail"),
       "reader.audioError(18446744073709551615,\"Échec.\\ndétail\")"},
      {page_call::heard(3, "Quoi ?"), R"(reader.heard(3,"Quoi ?"))"},
      {page_call::answer_text(3, "Voilà."), R"(reader.answerText(3,"Voilà."))"},
      {page_call::answer_end(4, Json::parse(R"([{"name":"pause","args":null}])"), std::nullopt),
       R"(reader.answerEnd(4,[{"args":null,"name":"pause"}],null))"},
      {page_call::answer_end(5, Json::array(), std::string("Raté")), R"(reader.answerEnd(5,[],"Raté"))"},
      {page_call::exported(std::nullopt), "reader.exported(null)"},
      {page_call::exported(std::string("Pas de dossier.")), R"(reader.exported("Pas de dossier."))"},
      {page_call::settings(Json::parse(R"({"b":1,"a":[1,2]})"), std::nullopt), R"(reader.settings({"a":[1,2],"b":1}, null))"},
      {page_call::event(Json::parse(R"({"type":"status","text":"x","n":2})")),
       R"(reader.event({"n":2,"text":"x","type":"status"}))"},
      {page_call::onboarding(Json::parse(R"({"cle":"b","bienvenue":"a"})")), R"(reader.onboarding({"bienvenue":"a","cle":"b"}))"},
      {page_call::show_settings(), "reader.showSettings()"},
      {page_call::mini(true), "lirelle.mini(true)"},
      {page_call::mini(false), "lirelle.mini(false)"},
      {page_call::drop_hover(true), "lirelle.dropHover(true)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.printed, c.expected);
}

TEST(PageCalls, StringEscapes) {
  struct Case {
    std::string text, literal;
  } cases[] = {
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x1b\x01\x1f", R"("\u001b\u0001\u001f")"},
      {std::string("nul\0!", 5), R"("nul\u0000!")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"\u2028\u2029é€😀", "\"\u2028\u2029é€😀\""},
      {"\xff", "\"\xef\xbf\xbd\""},  // invalid UTF-8 becomes U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.literal);
}

namespace {

// A global, so that a plain function without captures can count. It needs no lock, as the waker is
// only set in the test that queues from a single thread.
int WAKES = 0;
void count_wake() { ++WAKES; }

// Returns the scripts run by one flush. With `ready` false nothing runs and the queue keeps its
// content.
std::vector<std::string> flush(bool ready) {
  std::vector<std::string> ran;
  flush_script_queue(ready, [&](const std::string& script) { ran.push_back(script); });
  return ran;
}

}  // namespace

TEST(ScriptQueue, WaitsForThePageThenRunsInOrderOnce) {
  flush(true);  // start from an empty queue
  WAKES = 0;
  set_script_waker(count_wake);
  queue_script(page_call::onboarding(Json::object()));
  queue_script(page_call::settings(Json::object(), std::nullopt));
  queue_script(page_call::start("doc.pdf"));
  // The waker is called for each script, not just when the queue stops being empty.
  EXPECT_EQ(WAKES, 3);
  EXPECT_TRUE(flush(false).empty()) << "nothing runs before the page is ready";
  std::vector<std::string> expected = {"reader.onboarding({})", "reader.settings({}, null)", R"(reader.start("doc.pdf"))"};
  EXPECT_EQ(flush(true), expected);
  EXPECT_TRUE(flush(true).empty()) << "later wake-ups find the queue empty";
  // Removes the waker so the next test's threads do not increment the unguarded counter.
  set_script_waker(nullptr);
}

TEST(ScriptQueue, KeepsEachThreadsOrderAcrossThreads) {
  flush(true);
  constexpr int THREADS = 6, CALLS = 200;
  std::vector<std::thread> producers;
  std::vector<std::string> ran;
  for (int t = 0; t < THREADS; ++t)
    producers.emplace_back([t] {
      for (int i = 0; i < CALLS; ++i) queue_script(std::to_string(t) + ":" + std::to_string(i));
    });
  // Flushing while producers run: nothing is lost and nothing runs twice.
  for (int round = 0; round < 50; ++round)
    flush_script_queue(true, [&](const std::string& script) { ran.push_back(script); });
  // After the join nothing more can be added, so the flush that follows collects whatever the
  // fifty rounds left behind. Only this thread flushes, so `ran` needs no lock.
  for (std::thread& producer : producers) producer.join();
  flush_script_queue(true, [&](const std::string& script) { ran.push_back(script); });
  ASSERT_EQ(ran.size(), static_cast<size_t>(THREADS * CALLS));
  // Holds the next call number expected from each thread. Threads may interleave freely, but "3:7"
  // is accepted only once thread 3 has delivered calls 0 to 6.
  std::vector<int> next(THREADS, 0);
  for (const std::string& script : ran) {
    int thread = std::stoi(script.substr(0, script.find(':')));
    int call = std::stoi(script.substr(script.find(':') + 1));
    EXPECT_EQ(call, next[thread]++) << script;
  }
}

TEST(ScriptQueue, CheckAndAppendAreOneStep) {
  flush(true);
  bool current = true;
  // The test of `current` and the append happen under one hold of the queue's lock, so no other
  // thread can flush or append between them.
  with_script_queue_locked([&](void (*append)(std::string)) {
    if (current) append("reader.event({})");
  });
  EXPECT_EQ(flush(true), std::vector<std::string>{"reader.event({})"});
}
