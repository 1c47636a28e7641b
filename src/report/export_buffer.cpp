/*
 * Keeps the clips of the current export in one process-wide state behind a mutex. Taking,
 * resetting and abandoning each swap in a fresh state, while appending changes it in place. Once
 * the state is failed or abandoned, further clips are dropped until a take or a reset sets it back
 * to collecting.
 */
#include "report/export_buffer.h"

#include <mutex>
#include <utility>

#include "common/base64.h"
#include "common/result.h"
#include "report/mp3.h"

namespace {
std::mutex EXPORT_LOCK;
ExportState EXPORT_STATE;

// The old content is released outside the lock.
ExportState swap_state(ExportState next) {
  std::lock_guard<std::mutex> hold(EXPORT_LOCK);
  std::swap(EXPORT_STATE, next);
  return next;
}
}  // namespace

void append_export_clip(std::string_view text) {
  Result<std::string> clip = base64_decode_explained(text);
  // Declared before the lock and so destroyed after it: the clips of a failed export are freed
  // once the mutex is released.
  std::vector<std::string> released;
  std::lock_guard<std::mutex> hold(EXPORT_LOCK);
  if (EXPORT_STATE.kind != ExportState::Kind::collecting) return;
  if (clip) {
    EXPORT_STATE.clips.push_back(std::move(*clip));
    return;
  }
  released.swap(EXPORT_STATE.clips);
  EXPORT_STATE.kind = ExportState::Kind::failed;
  EXPORT_STATE.error = export_error(clip.error());
}

ExportState take_export_clips() { return swap_state(ExportState{}); }

void reset_export() { (void)swap_state(ExportState{}); }

void abandon_export() { (void)swap_state(ExportState{ExportState::Kind::abandoned, {}, {}}); }
