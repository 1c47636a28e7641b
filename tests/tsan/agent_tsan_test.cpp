// The voice agent's shared state under the race detector: a new document, its text and two
// overlapping turns, each from its own thread as in the program.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "agent/conversation.h"
#include "unit/fake_service.h"

namespace {

std::string answer_stream(const std::string& text) {
  Json chunk = {{"choices", {{{"delta", {{"content", text}}}}}}};
  return "data: " + json_compact(chunk) + "\n\ndata: [DONE]\n\n";
}

}  // namespace

TEST(AgentThreadSanitizer, DocumentTextAndTwoTurnsAtOnce) {
  TempAppData appdata;
  KeyVariable key{"cle"};
  FakeService service;
  service.respond([](const RecordedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ScriptedReply{200, answer_stream("Une réponse assez longue pour partir tout de suite."), "text/event-stream"};
  });
  std::mutex lock;
  std::condition_variable changed;
  size_t ends = 0;
  PageCallback page = [&](std::string script) {
    std::lock_guard<std::mutex> hold(lock);
    if (script.starts_with("reader.answerEnd")) ++ends;
    changed.notify_all();
  };

  for (std::uint64_t round = 1; round <= 20; ++round) {
    std::uint64_t ends_before;
    {
      std::lock_guard<std::mutex> hold(lock);
      ends_before = ends;
    }
    start_conversation(round, "doc.txt");
    std::thread document([round] { set_document_text(round, "Le texte du document " + std::to_string(round) + "."); });
    // The second question is the current one; the first may be overtaken at any of its checks.
    start_turn(Json{{"id", 2 * round}, {"text", "Première question ?"}}, page);
    start_turn(Json{{"id", 2 * round + 1}, {"text", "Seconde question ?"}}, page);
    document.join();
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return ends > ends_before; }));
  }
  // Every turn ends with its end line or its cancellation: wait for all 40 before the fake service goes.
  auto finished = [&] {
    size_t count = 0;
    for (const std::string& line : log_lines(appdata))
      if (line.starts_with("INFO  [agent] Tour ") &&
          (line.find(" : réponse en ") != std::string::npos || line.find(" : annulé avant") != std::string::npos))
        ++count;
    return count;
  };
  for (int i = 0; i < 2000 && finished() < 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(finished(), 40u);
  std::lock_guard<std::mutex> hold(conversation_lock());
  EXPECT_EQ(conversation().document_number, 20u);
  EXPECT_LE(conversation().history.size(), 4u);
}
