#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "agent/conversation.h"
#include "common/utf.h"
#include "unit/log_reading.h"

namespace {

std::optional<std::string> stored_text() {
  std::lock_guard<std::mutex> hold(conversation_lock());
  return conversation().document_text;
}

bool has_line(const TempAppData& appdata, const std::string& line) {
  for (const std::string& logged : todays_log_lines(appdata))
    if (logged == line) return true;
  return false;
}

}  // namespace

TEST(AgentConversation, TheTextIsKeptUpToTheLimitInWholeCharacters) {
  TempAppData appdata;
  const std::string four_bytes = "\xF0\x9F\x93\x96";  // U+1F4D6
  struct Case {
    std::string text;
    size_t kept_chars;
    std::string log_tail;
  } cases[] = {
      {std::string(AGENT_TEXT_LIMIT, 'a'), AGENT_TEXT_LIMIT, "400000 caractères"},
      {std::string(AGENT_TEXT_LIMIT - 1, 'a'), AGENT_TEXT_LIMIT - 1, "399999 caractères"},
      {std::string(AGENT_TEXT_LIMIT + 1, 'a'), AGENT_TEXT_LIMIT, "400001 caractères, coupé"},
      {std::string(AGENT_TEXT_LIMIT - 1, 'a') + four_bytes + "bc", AGENT_TEXT_LIMIT, "400002 caractères, coupé"},
  };
  std::uint64_t number = 100;
  for (const Case& c : cases) {
    start_conversation(++number, "long.txt");
    set_document_text(number, c.text);
    std::optional<std::string> kept = stored_text();
    ASSERT_TRUE(kept);
    EXPECT_EQ(utf::char_count(*kept), c.kept_chars);
    EXPECT_TRUE(utf::is_valid(*kept));
    EXPECT_EQ(*kept, c.text.substr(0, kept->size()));
    EXPECT_TRUE(has_line(appdata, "INFO  [agent] Texte du document n° " + std::to_string(number) + " pour l'agent : " +
                                      c.log_tail))
        << c.log_tail;
  }
  EXPECT_EQ(stored_text()->substr(AGENT_TEXT_LIMIT - 1), four_bytes);
}

TEST(AgentConversation, ALateTextOfAnEarlierDocumentIsIgnoredAndANewTextReplaces) {
  TempAppData appdata;
  std::uint64_t before = AGENT_TURN.load();
  start_conversation(1, "un.pdf");
  start_conversation(2, "deux.pdf");
  EXPECT_EQ(AGENT_TURN.load(), before + 2);
  set_document_text(1, "Texte du premier.");
  EXPECT_FALSE(stored_text());
  set_document_text(2, "Premier texte.");
  set_document_text(2, "Second texte.");
  EXPECT_EQ(stored_text(), "Second texte.");
  std::vector<std::string> lines = todays_log_lines(appdata);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "INFO  [agent] Nouvelle conversation (document n° 1 « un.pdf ») : l'historique précédent est effacé.",
                       "INFO  [agent] Nouvelle conversation (document n° 2 « deux.pdf ») : l'historique précédent est effacé.",
                       "INFO  [agent] Texte du document n° 2 pour l'agent : 14 caractères",
                       "INFO  [agent] Texte du document n° 2 pour l'agent : 13 caractères",
                   }));
}

TEST(AgentConversation, ANewDocumentForgetsTheHistory) {
  start_conversation(7, "a.pdf");
  {
    std::lock_guard<std::mutex> hold(conversation_lock());
    conversation().history.push_back({{"role", "user"}, {"content", "x"}});
    conversation().titles_given = 4;
  }
  start_conversation(8, "b.pdf");
  std::lock_guard<std::mutex> hold(conversation_lock());
  EXPECT_TRUE(conversation().history.empty());
  EXPECT_EQ(conversation().titles_given, 0u);
  EXPECT_EQ(conversation().document_number, 8u);
  EXPECT_EQ(conversation().document_name, "b.pdf");
}

TEST(AgentConversation, EachQuestionTakesTheNextTurnNumberOnAThreadOfItsOwn) {
  TempAppData appdata;
  start_conversation(9, "c.pdf");
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> scripts;
  PageCallback page = [&](std::string script) {
    std::lock_guard<std::mutex> hold(lock);
    scripts.push_back(std::move(script));
    changed.notify_all();
  };
  std::uint64_t first = AGENT_TURN.load() + 1;
  start_turn(nullptr, page);
  start_turn(Json{{"id", 5}, {"text", "?"}}, page);
  EXPECT_EQ(AGENT_TURN.load(), first + 1);
  // Both are noise; the first may have been overtaken before its check.
  std::string ended_first_a = "INFO  [agent] Tour " + std::to_string(first) + " : pas de mots, bruit ignoré.";
  std::string ended_first_b = "INFO  [agent] Tour " + std::to_string(first) +
                              " : annulé avant l'appel au modèle (la personne parle encore, ou le lecteur est fermé).";
  std::string ended_second = "INFO  [agent] Tour " + std::to_string(first + 1) + " : pas de mots, bruit ignoré.";
  bool done = false;
  for (int i = 0; i < 500 && !done; ++i) {
    done = (has_line(appdata, ended_first_a) || has_line(appdata, ended_first_b)) && has_line(appdata, ended_second);
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(done);
  // Each noise answer is logged before it goes to the page: wait for all of them.
  size_t answers = has_line(appdata, ended_first_a) ? 2 : 1;
  std::unique_lock<std::mutex> hold(lock);
  ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(5), [&] { return scripts.size() == answers; }));
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), "reader.answerEnd(5,[{\"name\":\"ignorer\"}],null)"), scripts.end())
      << ::testing::PrintToString(scripts);
}
