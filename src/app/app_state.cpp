#include "app/app_state.h"

#include "app/fault.h"
#include "app/script_queue.h"
#include "app/shell_hooks.h"

namespace {

enum class SlotStatus : unsigned char { unset, live, gone };

// Plain values, so they stay readable while the thread's destructors run.
thread_local SlotStatus STATUS = SlotStatus::unset;
thread_local AppState* RECORD = nullptr;
thread_local int SHARED_BORROWS = 0;
thread_local bool EXCLUSIVE_BORROW = false;

void destroy_app_state() {
  STATUS = SlotStatus::gone;
  AppState* record = RECORD;
  RECORD = nullptr;
  delete record;
}

struct SlotReaper {
  ~SlotReaper() { destroy_app_state(); }
};

// The first access on a thread sets the slot up and registers its end-of-thread destructor.
AppState* app_state_slot() {
  if (STATUS == SlotStatus::gone) fault("cannot access a thread-local value during or after destruction");
  if (STATUS == SlotStatus::unset) {
    thread_local SlotReaper reaper;
    STATUS = SlotStatus::live;
  }
  return RECORD;
}

}  // namespace

template <bool EXCLUSIVE>
StateBorrow<EXCLUSIVE>::StateBorrow(AppState* state) : state_(state) {
  if (!state_) return;
  if (EXCLUSIVE)
    EXCLUSIVE_BORROW = true;
  else
    ++SHARED_BORROWS;
}

template <bool EXCLUSIVE>
StateBorrow<EXCLUSIVE>& StateBorrow<EXCLUSIVE>::operator=(StateBorrow&& other) noexcept {
  if (this != &other) {
    release();
    state_ = other.state_;
    other.state_ = nullptr;
  }
  return *this;
}

template <bool EXCLUSIVE>
void StateBorrow<EXCLUSIVE>::release() {
  if (!state_) return;
  state_ = nullptr;
  if (EXCLUSIVE)
    EXCLUSIVE_BORROW = false;
  else
    --SHARED_BORROWS;
}

template class StateBorrow<false>;
template class StateBorrow<true>;

StateRead read_state() {
  AppState* record = app_state_slot();
  if (record && EXCLUSIVE_BORROW) fault("already mutably borrowed");
  return StateRead(record);
}

StateWrite write_state() {
  AppState* record = app_state_slot();
  if (record && (EXCLUSIVE_BORROW || SHARED_BORROWS > 0)) fault("already borrowed");
  return StateWrite(record);
}

StateWrite try_write_state() {
  AppState* record = app_state_slot();
  if (!record || EXCLUSIVE_BORROW || SHARED_BORROWS > 0) return StateWrite();
  return StateWrite(record);
}

void install_app_state(std::unique_ptr<AppState> state) {
  app_state_slot();
  if (EXCLUSIVE_BORROW || SHARED_BORROWS > 0) fault("already borrowed");
  AppState* previous = RECORD;
  RECORD = state.release();
  delete previous;
}

void install_reader(std::shared_ptr<ReaderWindow> reader) {
  StateWrite state = write_state();
  if (!state) fault("app");
  state->reader = std::move(reader);
}

void flush_scripts() {
  StateRead state = read_state();
  if (!state || !state->page_ready || !state->reader) return;
  const auto& execute = shell_hooks().execute_script;
  ReaderWindow& reader = *state->reader;
  // Running a script only queues it in the web view; it never calls back into the record.
  flush_script_queue(true, [&](const std::string& script) {
    if (execute) execute(reader, script);
  });
}
