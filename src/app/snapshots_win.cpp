/*
 * Starts page captures and passes their results to the state record. The epoch is read before the
 * capture starts and travels in the callback, so the store functions can tell a picture of an
 * older page. A close result also starts the shrink, with or without a picture.
 */
#include "app/snapshots_win.h"

#include <cstdint>
#include <utility>

#include "app/app_state.h"
#include "app/reader_phase_win.h"
#include "reader/snapshot_win.h"

namespace {

std::uint64_t present_epoch() {
  StateRead state = read_state();
  return state ? state->snapshot_epoch : 0;
}

ICoreWebView2* view_of(const ReaderWindow& reader) { return reader.web_view ? reader.web_view->core() : nullptr; }

// The close goes on whatever the capture gave, also nothing.
void on_close_snapshot(std::uint64_t epoch, std::shared_ptr<PageSnapshot> snapshot) {
  // Stored first, so the shrink's first frame can already use the new picture.
  store_close_snapshot(std::move(snapshot), epoch);
  start_shrink();
}

void on_first_snapshot(std::uint64_t epoch, std::shared_ptr<PageSnapshot> snapshot) {
  store_first_snapshot(std::move(snapshot), epoch);
}

}  // namespace

bool capture_snapshot_for_close(ReaderWindow& reader) {
  std::uint64_t epoch = present_epoch();
  return capture_page_snapshot(view_of(reader), [epoch](std::shared_ptr<PageSnapshot> snapshot) {
    on_close_snapshot(epoch, std::move(snapshot));
  });
}

bool capture_first_snapshot(ReaderWindow& reader) {
  std::uint64_t epoch = present_epoch();
  return capture_page_snapshot(view_of(reader), [epoch](std::shared_ptr<PageSnapshot> snapshot) {
    on_first_snapshot(epoch, std::move(snapshot));
  });
}
