/*
 * Fills the shell's hook table and the document intake's with the functions that do the work, so
 * that those two call through hooks and not to each piece directly. Most entries are plain
 * assignments; small adapters convert window handles, paths and results or look up the bubble
 * window first. Whatever runs through a hook needs connect_pieces to have run before it.
 */
#include "app/wiring_win.h"

#include <windows.h>

#include "agent/conversation.h"
#include "app/drop_win.h"
#include "app/intake.h"
#include "app/mini_player_win.h"
#include "app/reader_phase_win.h"
#include "app/shell_hooks.h"
#include "app/snapshots_win.h"
#include "app/speech_thread.h"
#include "app/windows_win.h"
#include "bubble/bubble.h"
#include "common/platform.h"
#include "core/page_calls.h"
#include "core/script_queue.h"
#include "reader/reader_window.h"
#include "report/downloads.h"
#include "report/export.h"

namespace {

// Adapts the hook's portable types to the reader's: the rectangle becomes a RECT, and dropped file
// names are turned from UTF-8 into paths. A failed creation passes its error on, and a window that
// was made moves into shared ownership.
Result<std::shared_ptr<ReaderWindow>> make_reader_window(ScreenRect rect, PageMessageHandler on_page_message,
                                                         DocumentHandler on_file) {
  ReaderHooks hooks;
  hooks.window_procedure = reader_wnd_proc;
  hooks.on_page_message = std::move(on_page_message);
  // The handler is captured by value because the hook is called after this function has returned.
  hooks.on_file = [on_file](const std::string& path) { on_file(platform::path_from_utf8(path)); };
  Result<ReaderWindow> made = create_reader_window(RECT{rect.left, rect.top, rect.right, rect.bottom}, hooks);
  if (!made) return Failure{made.error()};
  return std::make_shared<ReaderWindow>(std::move(*made));
}

// Tells the intake what a drop would meet. A state that cannot be read is treated like a running
// animation: the drop is ignored.
IntakeHooks::ReaderAtDrop reader_at_drop() {
  StateRead state = read_state();
  if (!state) return IntakeHooks::ReaderAtDrop::ignore_drop;
  switch (state->phase) {
    case Phase::Idle:
      return IntakeHooks::ReaderAtDrop::hidden;
    case Phase::Open:
      return IntakeHooks::ReaderAtDrop::open;
    default:
      return IntakeHooks::ReaderAtDrop::ignore_drop;  // an animation runs
  }
}

// A new document: the next animation shows the fresh page, not the held picture of the last one.
void open_for_document() {
  {
    // The inner block ends the write access before the reader is opened. The snapshot has to go
    // first, or the opening animation could still pick it up.
    StateWrite state = write_state();
    if (!state) return;
    drop_snapshot(*state);
  }
  if (HWND bubble = state_bubble_window()) open_reader(bubble);
}

void drop_hover(bool on) {
  StateWrite state = try_write_state();  // busy further up the stack: nothing
  if (!state) return;
  if (state->bubble) bubble_set_drop_hover(*state->bubble, on);
  // The page is told only once it is ready and a reader exists; the bubble's own hover does not
  // depend on either.
  if (state->page_ready && state->reader) run_window_script(state->reader.get(), page_call::drop_hover(on));
}

// The clips leave the buffer on the UI thread; the export thread joins and saves them for the
// document that was current at "export-end:".
std::function<void()> take_export(std::string name) {
  // std::function needs a copyable callable, so the clips sit behind a shared pointer and the
  // lambda copies only that. Running it moves the clips out, so the returned function is good for
  // one run.
  auto state = std::make_shared<ExportState>(take_export_clips());
  // Read now, not when the export runs: if this is document 7 and another has been opened by then,
  // the check is still made against 7.
  std::uint64_t number = DOCUMENT_COUNTER.load();
  return [state, name = std::move(name), number] {
    run_export(std::move(*state), name, ExportPlace{downloads_folder, show_in_explorer},
               [number] { return is_current_document(number); }, queue_script);
  };
}

}  // namespace

void connect_pieces() {
  ShellHooks& hooks = shell_hooks();
  hooks.new_bubble = [](float scale, std::uint32_t percent) { return std::make_shared<Bubble>(new_bubble(scale, percent)); };
  hooks.bubble_side = [](const Bubble& bubble) { return bubble.side; };
  hooks.open_reader = [] {
    // With no bubble window the request does nothing; the tick hook below follows the same rule.
    if (HWND bubble = state_bubble_window()) open_reader(bubble);
  };
  hooks.request_close = request_close;
  hooks.start_shrink = start_shrink;
  hooks.on_page_ready = on_page_ready;
  hooks.resize_avatar = resize_avatar;
  hooks.set_avatar_theme = set_avatar_theme;
  hooks.on_tick = [] {
    if (HWND bubble = state_bubble_window()) on_tick(bubble);
  };

  hooks.create_reader_window = make_reader_window;
  hooks.execute_script = [](ReaderWindow& reader, const std::string& script) { run_window_script(&reader, script); };
  // The handle travels as void* and on_show_reader casts it back to HWND, so the two casts must
  // stay in step.
  hooks.reader_window_handle = [](const ReaderWindow& reader) -> void* { return reader.window; };
  // The hook returns nothing, so the result is dropped on purpose.
  hooks.capture_first_snapshot = [](ReaderWindow& reader) { (void)capture_first_snapshot(reader); };
  hooks.capture_snapshot_for_close = capture_snapshot_for_close;

  hooks.mini_rect_beside = mini_rect_beside;
  hooks.enter_mini_look = enter_mini_look;
  hooks.show_mini_player = show_mini_player;
  hooks.place_mini_player = place_mini_player;

  hooks.accept_document = accept_document;
  hooks.first_dropped_path = [](void* drop) { return first_dropped_path(static_cast<HDROP>(drop)); };
  // Files dropped through this target end in the same accept_document as those arriving by
  // WM_DROPFILES.
  hooks.register_drop_target = [](void* window) {
    return register_drop_target(static_cast<HWND>(window), on_drop_hover, accept_document);
  };
  hooks.speak_for_page = speak_for_page;
  hooks.advance_agent_turn = advance_agent_turn;
  hooks.start_turn = [](Json request, PageCall page) { start_turn(std::move(request), page); };

  hooks.reset_export = reset_export;
  hooks.append_export_clip = [](const std::string& clip) { append_export_clip(clip); };
  hooks.take_export = take_export;

  IntakeHooks intake;
  intake.reader_at_drop = reader_at_drop;
  // Not the shell's open_reader hook: this one discards the held snapshot before opening.
  intake.open_reader = open_for_document;
  intake.drop_hover = drop_hover;
  // The shell's hook of the same name is bound to reset_export, this one to abandon_export;
  // swapping them changes what a new document does to an export.
  intake.reset_export = abandon_export;
  intake.start_conversation = start_conversation;
  intake.set_document_text = set_document_text;
  // The table is moved in as a whole, so every intake field must be set above this line.
  set_intake_hooks(std::move(intake));
}
