#pragma once
// Where the shell calls into the pieces that are built beside it: the avatar model, the reader
// window and its open/close state machine, the mini-player, page snapshots, the document intake and
// drop target, the voice agent, the export and the support report. Each piece connects its hooks at
// start-up (main). An empty hook is not connected: the shell then does nothing in its place, except
// where a comment below says otherwise. Window handles travel as void* (HWND) so that the portable
// page-message dispatch can use the same hooks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "bubble/style.h"
#include "common/json.h"
#include "common/result.h"

// The reader window must follow the moving bubble (the mini-player).
struct MiniMove {
  void* reader_window = nullptr;
  ScreenRect rect;
};

// The same type as the reader bridge's handler.
using PageMessageHandler = std::function<void(const std::string& message)>;
using DocumentHandler = void (*)(const std::filesystem::path& path);
using PageCall = void (*)(std::string script);

struct ShellHooks {
  // Avatar model. Without it the bubble shows a plain placeholder disc of the side below.
  std::function<std::shared_ptr<Bubble>(float scale, std::uint32_t percent)> new_bubble;
  std::function<std::uint32_t(const Bubble&)> bubble_side;

  // Reader open and close, on the UI thread. The bubble window is BUBBLE_HWND.
  std::function<void()> open_reader;
  std::function<bool(bool to_mini)> request_close;  // true: nothing more to do; false: shrink now
  std::function<void()> start_shrink;
  std::function<void()> on_page_ready;
  std::function<void(std::uint32_t percent)> resize_avatar;
  std::function<bool(const AvatarStyle& style)> set_avatar_theme;
  // The 10 ms tick. Without it the first frame, drawn at start-up, stays as it is.
  std::function<void()> on_tick;
  std::function<std::optional<MiniMove>(std::int32_t left, std::int32_t top)> place_mini_player;

  // Reader window and web view.
  std::function<Result<std::shared_ptr<ReaderWindow>>(ScreenRect rect, PageMessageHandler on_page_message,
                                                      DocumentHandler on_file)>
      create_reader_window;
  std::function<void(ReaderWindow& reader, const std::string& script)> execute_script;
  std::function<void*(const ReaderWindow& reader)> reader_window_handle;
  std::function<void(ReaderWindow& reader)> capture_first_snapshot;
  // Starts the close snapshot, whose completion calls store_close_snapshot and then start_shrink.
  // False when it could not start; without it a close shrinks at once.
  std::function<bool(ReaderWindow& reader)> capture_snapshot_for_close;

  // Mini-player. Without them a minimise shrinks the card in place and leaves the bubble alone.
  std::function<ScreenRect(ScreenPoint bubble_pos, std::uint32_t side, float scale)> mini_rect_beside;
  std::function<void()> enter_mini_look;
  std::function<bool()> show_mini_player;

  // Document intake, drop target and speech thread.
  std::function<void(const std::filesystem::path& path)> accept_document;
  std::function<std::optional<std::filesystem::path>(void* drop)> first_dropped_path;  // HDROP
  std::function<bool(void* bubble_window)> register_drop_target;
  std::function<void(std::string text, std::uint64_t request)> speak_for_page;  // runs on its own thread

  // Voice agent.
  std::function<void()> advance_agent_turn;  // AGENT_TURN += 1
  std::function<void(Json request, PageCall page)> start_turn;

  // Export and support report.
  std::function<void()> reset_export;
  std::function<void(const std::string& clip)> append_export_clip;
  // Takes the collected clips on the UI thread; the returned body runs on the export thread.
  std::function<std::function<void()>(std::string name)> take_export;
  std::function<void(std::string payload)> run_support_report;  // runs on its own thread
};

ShellHooks& shell_hooks();

// Marks a nested wait of the UI thread that may not come back to the main loop soon (the creation
// of the reader window waits for the web view). A "Quitter" chosen meanwhile ends the process at
// once, after its log line, instead of hoping that the wait passes WM_QUIT on.
class NestedWait {
 public:
  NestedWait();
  ~NestedWait();
  NestedWait(const NestedWait&) = delete;
  NestedWait& operator=(const NestedWait&) = delete;
  static bool active();
};
