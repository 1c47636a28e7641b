/*
 * Logs each text message from the reader page, then matches it against whole commands and
 * "prefix:" commands and carries it out. Work that belongs elsewhere goes through the shell hooks,
 * and an empty hook leaves its step out. Speech, support reports and the end of an export continue
 * on worker threads, so what they need is copied or moved into them. Answers about settings return
 * to the page through the script queue.
 */
#include "app/page_messages.h"

#include <algorithm>
#include <limits>

#include "app/app_state.h"
#include "app/settings_page.h"
#include "app/shell_hooks.h"
#include "app/speech_thread.h"
#include "common/json.h"
#include "common/numbers.h"
#include "common/utf.h"
#include "core/log.h"
#include "core/script_queue.h"
#include "core/settings.h"
#include "core/themes.h"
#include "core/workers.h"
#include "mistral/keys.h"

namespace {

// substr shortens its count to what is there, so a message shorter than the prefix simply fails to
// match.
std::optional<std::string_view> after_prefix(std::string_view message, std::string_view prefix) {
  if (message.substr(0, prefix.size()) != prefix) return std::nullopt;
  return message.substr(prefix.size());
}

// Nothing of the key, the speech texts, the recordings or the clips reaches the log. Returns false
// when the message is only a line of the page's own log.
bool log_page_message(std::string_view message) {
  // Only the text before the first colon is the prefix; later colons stay in the argument.
  size_t colon = message.find(':');
  if (colon == std::string_view::npos) {
    write_log(LogLevel::info, "ipc", message);
    return true;
  }
  std::string_view prefix = message.substr(0, colon);
  std::string_view rest = message.substr(colon + 1);
  if (prefix == "log") {
    write_log(LogLevel::info, "page", rest);
    return false;
  }
  // These leave no line at all, but are still carried out. The match is exact: "export-end:" and
  // "ask-cancel" are logged in full.
  if (prefix == "tts" || prefix == "ask" || prefix == "support" || prefix == "export-clip") return true;
  if (prefix == "settings-key") {
    // The log tells only whether the key is blank after trimming, not its content or length.
    std::string word = utf::trim(rest).empty() ? "effacée" : "modifiée";
    write_log(LogLevel::info, "ipc", "settings-key (clé " + word + ")");
    return true;
  }
  write_log(LogLevel::info, "ipc", message);
  return true;
}

// A close or minimise whose snapshot capture could not be started shrinks at once.
void close_or_minimize(bool to_mini) {
  const ShellHooks& hooks = shell_hooks();
  // Without a request_close hook the request counts as done, so no shrink is started. Only an
  // explicit false leads to start_shrink.
  bool done = hooks.request_close ? hooks.request_close(to_mini) : true;
  if (!done && hooks.start_shrink) hooks.start_shrink();
}

void minimize_reader() {
  log_info("app", "Lecteur réduit en mini-lecteur.");
  close_or_minimize(true);
}

void expand_reader() {
  // The answer is copied into a bool and the borrow released before open_reader runs, as that hook
  // may take the record itself.
  StateRead state = read_state();
  bool in_mini_player = state && state->phase == Phase::Idle && state->mini_rect;
  state.release();
  if (in_mini_player && shell_hooks().open_reader) shell_hooks().open_reader();
}

void reader_ready() {
  // The hook comes first because flush_scripts keeps everything queued until the page counts as
  // ready.
  if (shell_hooks().on_page_ready) shell_hooks().on_page_ready();
  flush_scripts();
}

void finish_onboarding() {
  if (Status saved = set_setting("onboarded", true); !saved)
    log_error("app", "Fin de la configuration guidée non enregistrée : " + saved.error());
}

// The speech helper's own reading of the request; a malformed one is ignored.
void speak(std::string_view argument) {
  std::optional<SpeechRequest> request = parse_speech_request(argument);
  auto speak_for_page = shell_hooks().speak_for_page;
  if (!request || !speak_for_page) return;
  // The hook and the request travel inside the closure, since the worker may run after this
  // function has returned.
  spawn_worker_or_fault([speak_for_page, request = std::move(*request)]() mutable {
    speak_for_page(std::move(request.text), request.number);
  });
}

void ask(std::string_view argument) {
  // Parsing throws nothing here. Malformed JSON becomes null and the turn still starts with it,
  // unlike speak, which drops a bad request.
  Json request = Json::parse(argument.begin(), argument.end(), nullptr, false);
  if (request.is_discarded()) request = nullptr;
  if (shell_hooks().start_turn) shell_hooks().start_turn(std::move(request), queue_script);
}

void support(std::string_view argument) {
  close_reader();
  auto run_support_report = shell_hooks().run_support_report;
  if (!run_support_report) return;
  // The argument is only a view into the page's message, so the worker gets its own string.
  spawn_worker_or_fault([run_support_report, payload = std::string(argument)]() mutable {
    run_support_report(std::move(payload));
  });
}

void end_export(std::string_view name) {
  if (!shell_hooks().take_export) return;
  // The export is taken on the UI thread; only the returned body runs on a worker, and an empty
  // body means there is nothing to run.
  std::function<void()> body = shell_hooks().take_export(std::string(name));
  if (body) spawn_worker_or_fault(std::move(body));
}

void set_avatar_size(std::string_view argument) {
  std::optional<std::uint64_t> value = parse_unsigned(argument, std::numeric_limits<std::uint32_t>::max());
  if (!value) return;
  // Out-of-range sizes are pulled to the nearest limit: 30 becomes 60 and 250 becomes 200. The
  // clamped value is both saved and applied.
  auto percent = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*value, 60, 200));
  (void)set_setting("avatar_size", percent);
  if (shell_hooks().resize_avatar) shell_hooks().resize_avatar(percent);
}

void set_rate(std::string_view argument) {
  std::optional<std::uint64_t> value = parse_unsigned(argument, std::numeric_limits<std::uint32_t>::max());
  // Values from 0 to 7 are stored; 8 or more is ignored, not clamped as the avatar size is.
  if (value && *value < 8) (void)set_setting("rate", *value);
}

void set_theme(std::string_view argument) {
  // An unknown code changes nothing: setting, panel colour and avatar all keep their present
  // theme.
  const Theme* theme = find_theme(argument);
  if (!theme) return;
  (void)set_setting("theme", std::string(theme->code));
  PANEL_RGB = theme_panel_rgb(*theme);
  if (shell_hooks().set_avatar_theme) shell_hooks().set_avatar_theme(theme_style(*theme));
}

void call_hook(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

void close_reader() {
  log_info("app", "Lecteur fermé.");
  close_or_minimize(false);
}

void handle_page_message(const std::string& message) {
  // False means the line was the page's own log text, which must not be tried as a command.
  if (!log_page_message(message)) return;
  const ShellHooks& hooks = shell_hooks();

  // Whole commands must match exactly, so "close:" with a colon would not close the reader.
  if (message == "close") return close_reader();
  if (message == "minimize") return minimize_reader();
  if (message == "expand") return expand_reader();
  if (message == "reader-ready") return reader_ready();
  if (message == "onboarded") return finish_onboarding();
  if (message == "ask-cancel") return call_hook(hooks.advance_agent_turn);
  if (message == "export-begin") return call_hook(hooks.reset_export);
  if (message == "settings-get") return queue_script(settings_script(std::nullopt));

  std::string_view text = message;
  // Every prefix ends at its colon, so none can begin another and the order of these tests does
  // not affect the result.
  if (auto rest = after_prefix(text, "tts:")) return speak(*rest);
  if (auto rest = after_prefix(text, "ask:")) return ask(*rest);
  if (auto rest = after_prefix(text, "support:")) return support(*rest);
  if (auto rest = after_prefix(text, "export-clip:")) {
    if (hooks.append_export_clip) hooks.append_export_clip(std::string(*rest));
    return;
  }
  if (auto rest = after_prefix(text, "export-end:")) return end_export(*rest);
  if (auto rest = after_prefix(text, "settings-key:")) {
    // The page gets an answer either way: the settings script carries the error after a failed
    // save and none after a successful one.
    Status saved = save_key(std::string(*rest));
    return queue_script(settings_script(saved.error_or_none()));
  }
  if (auto rest = after_prefix(text, "settings-voice:")) {
    Status saved = set_voice(std::string(*rest));
    return queue_script(settings_script(saved.error_or_none()));
  }
  if (auto rest = after_prefix(text, "settings-avatar:")) return set_avatar_size(*rest);
  if (auto rest = after_prefix(text, "settings-rate:")) return set_rate(*rest);
  if (auto rest = after_prefix(text, "settings-theme:")) return set_theme(*rest);
  // Anything else, "drop" included, is only logged.
}
