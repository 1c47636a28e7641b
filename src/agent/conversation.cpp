#include "agent/conversation.h"

#include "agent/turn.h"
#include "common/utf.h"
#include "core/log.h"
#include "core/workers.h"

std::atomic<std::uint64_t> AGENT_TURN{0};

Conversation& conversation() {
  static Conversation record;
  return record;
}

std::mutex& conversation_lock() {
  static std::mutex lock;
  return lock;
}

void start_turn(Json ask, PageCallback page) {
  std::uint64_t turn = AGENT_TURN.fetch_add(1) + 1;
  spawn_worker_or_fault([turn, ask = std::move(ask), page = std::move(page)]() mutable {
    turn_thread(turn, std::move(ask), std::move(page));
  });
}

void turn_thread(std::uint64_t turn, Json ask, PageCallback page) { (void)run_turn(turn, ask, page); }

void advance_agent_turn() { AGENT_TURN.fetch_add(1); }

void start_conversation(std::uint64_t number, const std::string& name) {
  AGENT_TURN.fetch_add(1);
  log_info("agent", "Nouvelle conversation (document n° " + std::to_string(number) + " « " + name +
                        " ») : l'historique précédent est effacé.");
  Conversation fresh;
  fresh.document_name = name;
  fresh.document_number = number;
  std::lock_guard<std::mutex> hold(conversation_lock());
  conversation() = std::move(fresh);
}

void set_document_text(std::uint64_t number, std::string text) {
  std::lock_guard<std::mutex> hold(conversation_lock());
  Conversation& record = conversation();
  if (record.document_number != number) return;
  size_t count = utf::char_count(text);
  bool cut = count > AGENT_TEXT_LIMIT;
  log_info("agent", "Texte du document n° " + std::to_string(number) + " pour l'agent : " + std::to_string(count) +
                        " caractères" + (cut ? ", coupé" : ""));
  record.document_text = cut ? utf::first_chars(text, AGENT_TEXT_LIMIT) : std::move(text);
}
