#pragma once
// The intake of a dropped document: numbering, the page's reader.start, the document thread, and the
// forwarding of the job's events to the page while the document is still the latest one.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/json.h"

// Accepted drops so far; the current document is the one whose number equals it (0: none yet).
extern std::atomic<std::uint64_t> DOCUMENT_COUNTER;

// The steps of the intake that belong to other parts of the program, connected at start-up. An
// empty hook leaves its step out: the drop is taken, nothing opens.
struct IntakeHooks {
  enum class ReaderAtDrop { ignore_drop, hidden, open };
  // Whether to take the drop: ignore it without AppState or while an animation runs; "hidden" when the
  // reader is hidden or in the mini-player (it then opens), "open" when it is open.
  std::function<ReaderAtDrop()> reader_at_drop;
  // Drops the held page snapshot and opens the reader; called when the reader was hidden.
  std::function<void()> open_reader;
  // The voice agent: a new conversation for the document, then its whole text.
  std::function<void(std::uint64_t number, const std::string& name)> start_conversation;
  std::function<void(std::uint64_t number, std::string text)> set_document_text;
  // The export buffer is emptied for every new document.
  std::function<void()> reset_export;
  // The avatar's and the page's reaction to a file held over the bubble.
  std::function<void(bool on)> drop_hover;
};
void set_intake_hooks(IntakeHooks hooks);

// UI thread. Numbers the document, logs it, tells the page and starts its thread.
void accept_document(const std::filesystem::path& path);
void document_thread(const std::filesystem::path& path, std::uint64_t number);
// Document thread. "document" goes to the voice agent; every other event to the page while current.
void forward_document_event(std::uint64_t number, Json event);
bool is_current_document(std::uint64_t number);
// The last component of the path (invalid UTF-16 replaced); empty for a drive root.
std::string document_name(const std::filesystem::path& path);
// UI thread: the avatar's and the page's drop-hover reaction.
void set_drop_hover(bool on);
