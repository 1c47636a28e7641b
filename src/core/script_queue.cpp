/*
 * Collects scripts from several threads in one vector and hands them over in the order they were
 * appended. Both ways of appending release SCRIPT_QUEUE_LOCK before waking, so the waker never
 * runs under the lock.
 */
#include "core/script_queue.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {
std::mutex SCRIPT_QUEUE_LOCK;
std::vector<std::string> SCRIPT_QUEUE;
std::atomic<void (*)()> WAKER{nullptr};

void append_locked(std::string script) { SCRIPT_QUEUE.push_back(std::move(script)); }

void wake() {
  if (void (*waker)() = WAKER.load()) waker();
}
}  // namespace

void set_script_waker(void (*waker)()) { WAKER.store(waker); }

void queue_script(std::string script) {
  {
    std::lock_guard<std::mutex> hold(SCRIPT_QUEUE_LOCK);
    append_locked(std::move(script));
  }
  wake();
}

// f must add through the append it receives; calling queue_script from inside would lock the same
// non-recursive mutex twice.
void with_script_queue_locked(const std::function<void(void (*append)(std::string))>& f) {
  {
    std::lock_guard<std::mutex> hold(SCRIPT_QUEUE_LOCK);
    f(append_locked);
  }
  wake();
}

void flush_script_queue(bool ready, const std::function<void(const std::string&)>& execute) {
  if (!ready) return;
  std::lock_guard<std::mutex> hold(SCRIPT_QUEUE_LOCK);
  std::vector<std::string> scripts = std::move(SCRIPT_QUEUE);
  SCRIPT_QUEUE.clear();
  for (const std::string& script : scripts) execute(script);
}
