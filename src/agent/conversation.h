#pragma once
// The conversation about the document dropped last, shared by the turns, and the three ways in: a
// question starts a turn on its own thread, a new document forgets the conversation, the
// document's text arrives.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

// The most characters of a document's text that the agent keeps and sends to the model.
inline constexpr size_t AGENT_TEXT_LIMIT = 400'000;

struct Conversation {
  std::string document_name;
  std::vector<Json> history;  // chat messages of the earlier turns about this document
  std::optional<std::string> document_text;
  std::uint64_t document_number = 0;  // 0: no document yet
  std::uint64_t titles_given = 0;     // section titles that the kept user messages already listed
};

// Moves by one for every question, "ask-cancel" and new document; a turn is current while it
// still holds the turn's number.
extern std::atomic<std::uint64_t> AGENT_TURN;

// The record and its lock; no other lock is taken while it is held, except the log's.
Conversation& conversation();
std::mutex& conversation_lock();

// A complete page script for the page; the shell hands over its script queue.
using PageCallback = std::function<void(std::string script)>;

// UI thread: a new turn on a thread of its own (a fatal fault when it cannot start); never waits.
void start_turn(Json ask, PageCallback page);
void turn_thread(std::uint64_t turn, Json ask, PageCallback page);
// "ask-cancel": the turn in progress stops at its next check.
void advance_agent_turn();
// UI thread, for every accepted document.
void start_conversation(std::uint64_t number, const std::string& name);
// Document thread; a text for a document that is no longer the conversation's is ignored.
void set_document_text(std::uint64_t number, std::string text);
