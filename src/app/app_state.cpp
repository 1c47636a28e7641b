#include "app/app_state.h"

#include <map>
#include <mutex>
#include <vector>

#include "app/shell_hooks.h"
#include "core/fault.h"
#include "core/script_queue.h"

namespace {

enum class SlotStatus : unsigned char { live, gone };

struct Slot {
  SlotStatus status = SlotStatus::live;
  AppState* record = nullptr;
  int shared_borrows = 0;
  bool exclusive_borrow = false;
};

// Slots live on the heap, found by the address of their thread's reaper. With emulated TLS (the
// Windows build) a thread-local object's storage can be freed before its destructor runs, so the
// reaper's destructor uses only its own address, never its members or other thread-local values.
std::mutex SLOTS_LOCK;
std::map<const void*, Slot*>& slots() {
  static auto* by_reaper = new std::map<const void*, Slot*>();
  return *by_reaper;
}
// Slots of ended threads: kept (they are tiny), so that a late access still finds them gone.
std::vector<Slot*>& gone_slots() {
  static auto* gone = new std::vector<Slot*>();
  return *gone;
}

// The end-of-thread destructor: marks the slot as gone first, then drops the record.
void destroy_app_state(const void* reaper) {
  AppState* dropped = nullptr;
  {
    std::lock_guard<std::mutex> hold(SLOTS_LOCK);
    auto found = slots().find(reaper);
    if (found == slots().end()) return;
    found->second->status = SlotStatus::gone;  // the slot itself stays, so a late access is caught
    dropped = found->second->record;
    found->second->record = nullptr;
    gone_slots().push_back(found->second);
    slots().erase(found);
  }
  delete dropped;
}

struct SlotReaper {
  ~SlotReaper() { destroy_app_state(this); }
};

thread_local Slot* THREAD_SLOT = nullptr;

// The first access on a thread sets the slot up and registers its end-of-thread destructor.
Slot& app_state_slot() {
  if (Slot* slot = THREAD_SLOT) {
    if (slot->status == SlotStatus::gone) fault("cannot access a thread-local value during or after destruction");
    return *slot;
  }
  thread_local SlotReaper reaper;
  auto* slot = new Slot();
  {
    std::lock_guard<std::mutex> hold(SLOTS_LOCK);
    slots()[&reaper] = slot;
  }
  THREAD_SLOT = slot;
  return *slot;
}

}  // namespace

template <bool EXCLUSIVE>
StateBorrow<EXCLUSIVE>::StateBorrow(AppState* state) : state_(state) {
  if (!state_) return;
  if (EXCLUSIVE)
    app_state_slot().exclusive_borrow = true;
  else
    ++app_state_slot().shared_borrows;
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
    app_state_slot().exclusive_borrow = false;
  else
    --app_state_slot().shared_borrows;
}

template class StateBorrow<false>;
template class StateBorrow<true>;

StateRead read_state() {
  Slot& slot = app_state_slot();
  if (slot.record && slot.exclusive_borrow) fault("already mutably borrowed");
  return StateRead(slot.record);
}

StateWrite write_state() {
  Slot& slot = app_state_slot();
  if (slot.record && (slot.exclusive_borrow || slot.shared_borrows > 0)) fault("already borrowed");
  return StateWrite(slot.record);
}

StateWrite try_write_state() {
  Slot& slot = app_state_slot();
  if (!slot.record || slot.exclusive_borrow || slot.shared_borrows > 0) return StateWrite();
  return StateWrite(slot.record);
}

void install_app_state(std::unique_ptr<AppState> state) {
  Slot& slot = app_state_slot();
  if (slot.exclusive_borrow || slot.shared_borrows > 0) fault("already borrowed");
  AppState* previous = slot.record;
  slot.record = state.release();
  delete previous;
}

void drop_snapshot(AppState& state) {
  replace_snapshot(state, nullptr);
  ++state.snapshot_epoch;
  // A later picture may take the dropped one's address.
  state.grown_card_shown.reset();
}

void replace_snapshot(AppState& state, std::shared_ptr<PageSnapshot> snapshot) {
  state.snapshot = std::move(snapshot);
  state.frame.held.forget();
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
