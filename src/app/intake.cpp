/*
 * Takes a dropped file through its numbering, the reset of the conversation and export, and a
 * worker thread that sends job events back. The shared counter decides which document is current:
 * each accepted drop raises it, so an older job sees its number no longer match. Events reach the
 * page through the script queue, while the full text goes to a hook.
 */
#include "app/intake.h"

#include <mutex>
#include <system_error>

#include "common/platform.h"
#include "core/log.h"
#include "core/page_calls.h"
#include "core/script_queue.h"
#include "core/workers.h"
#include "mistral/document_job.h"

std::atomic<std::uint64_t> DOCUMENT_COUNTER{0};

namespace {
std::mutex HOOKS_LOCK;
IntakeHooks HOOKS;

// Hands out a copy, so the lock is free again before a hook runs and a hook may itself come back
// to this function.
IntakeHooks hooks() {
  std::lock_guard<std::mutex> hold(HOOKS_LOCK);
  return HOOKS;
}
}  // namespace

void set_intake_hooks(IntakeHooks hooks) {
  std::lock_guard<std::mutex> hold(HOOKS_LOCK);
  HOOKS = std::move(hooks);
}

std::string document_name(const std::filesystem::path& path) { return platform::path_to_utf8(path.filename()); }

bool is_current_document(std::uint64_t number) { return DOCUMENT_COUNTER.load() == number; }

void forward_document_event(std::uint64_t number, Json event) {
  if (event.is_object() && event.value("type", Json()) == "document" && event["text"].is_string()) {
    // A "document" event with text ends here even when the hook is empty; the page does not
    // receive it.
    if (auto set_text = hooks().set_document_text) set_text(number, event["text"].get<std::string>());
    return;
  }
  // Checked and queued under the queue's lock: once a newer document's reader.start is queued, no
  // event of this one can follow it.
  with_script_queue_locked([&](void (*append)(std::string)) {
    if (is_current_document(number)) append(page_call::event(event));
  });
}

void document_thread(const std::filesystem::path& path, std::uint64_t number) {
  run_document_job(
      path, [number](Json event) { forward_document_event(number, std::move(event)); },
      [number] { return is_current_document(number); });
}

void accept_document(const std::filesystem::path& path) {
  IntakeHooks intake = hooks();
  IntakeHooks::ReaderAtDrop reader =
      intake.reader_at_drop ? intake.reader_at_drop() : IntakeHooks::ReaderAtDrop::open;
  if (reader == IntakeHooks::ReaderAtDrop::ignore_drop) return;
  // fetch_add returns the old value, so the first drop gets 0 + 1 = 1. From this point the
  // previous document is no longer current.
  std::uint64_t number = DOCUMENT_COUNTER.fetch_add(1) + 1;
  std::string name = document_name(path);
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  // The size serves only the log line; an unreadable one is logged as 0 and the intake goes on.
  if (error) size = 0;
  log_info("document", "Document n° " + std::to_string(number) + " déposé : " + platform::path_to_utf8(path) + " (" +
                           std::to_string(size) + " octets)");
  if (intake.start_conversation) intake.start_conversation(number, name);
  if (intake.reset_export) intake.reset_export();
  // Queued before the worker starts, so the document's own events can only come after its start.
  queue_script(page_call::start(name));
  spawn_worker_or_fault([path, number] { document_thread(path, number); });
  if (reader == IntakeHooks::ReaderAtDrop::hidden && intake.open_reader) intake.open_reader();
}

void set_drop_hover(bool on) {
  if (auto hover = hooks().drop_hover) hover(on);
}
