#pragma once
// One turn of the voice agent: the question's words, one streamed chat request built from the
// conversation, the reader's state and the question, the answer to the page sentence by sentence,
// the tool calls as page actions, and the exchange added to the history.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/conversation.h"
#include "agent/tools.h"
#include "common/json.h"

inline const char* const AGENT_MODEL = "zai-glm-5-3-flash";
inline const char* const REPLY_ROLE = "assistant";
inline constexpr size_t HISTORY_LIMIT = 60;
inline constexpr size_t HISTORY_KEEP = 30;

inline const char* const UNREADABLE_RECORDING = "Je n'ai pas pu lire l'enregistrement du micro.";
inline const char* const NO_ANSWER = "Je n'ai pas de réponse à vous donner. Pouvez-vous reposer votre question ?";

// The reader's state when the question was asked; a key of the wrong type takes its default.
struct ReaderState {
  std::vector<std::string> titles;
  std::uint64_t section = 1;
  bool done = false;
  bool held = false;
  std::optional<std::string> settings;
};

// The JSON after "ask:"; the JSON null is a typed, empty question of exchange 0.
struct AskRequest {
  std::uint64_t id = 0;
  std::optional<std::string> audio;
  std::string text;
  ReaderState state;
};
AskRequest read_ask(const Json& ask);

// The bracketed lines before the question, then the question.
std::string user_text(const ReaderState& state, std::uint64_t titles_given, const std::string& question);
// The prompt, a blank line, then what the model knows of the document.
std::string system_text(const Conversation& record);
// The whole request body; the conversation's lock must be held.
Json chat_request(const Conversation& record, const std::string& user);

// Runs on the turn's own thread; returns the last usage value of the stream (null when none came).
Json run_turn(std::uint64_t turn, const Json& ask, const PageCallback& page);

// Appends a kept exchange and cuts the history back when it grew too long; the lock must be held.
void append_exchange(Conversation& record, const std::string& user, std::uint64_t titles_count,
                     const std::string& answer, const std::vector<ToolCall>& calls);
