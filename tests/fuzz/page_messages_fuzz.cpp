// A page message as the dispatcher takes it: every prefix and its argument, with the shell's hooks
// connected to nothing. The speech request's text stays within its limit, and the service key that
// "settings-key:" brings never reaches the log.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/page_messages.h"
#include "app/shell_hooks.h"
#include "app/speech_thread.h"
#include "common/platform.h"
#include "common/utf.h"
#include "core/script_queue.h"
#include "fuzz_support.h"

namespace {

std::string whole_log() {
  std::string text;
  std::error_code ignored;
  std::filesystem::path logs = fuzz::app_data() / "Lirelle" / "logs";
  for (auto it = std::filesystem::recursive_directory_iterator(logs, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_regular_file()) text += platform::read_file(it->path()).bytes;
  return text;
}

void connect_hooks() {
  ShellHooks& hooks = shell_hooks();
  hooks = ShellHooks{};
  hooks.open_reader = [] {};
  hooks.request_close = [](bool) { return true; };
  hooks.start_shrink = [] {};
  hooks.on_page_ready = [] {};
  hooks.resize_avatar = [](std::uint32_t) {};
  hooks.set_avatar_theme = [](const AvatarStyle&) { return true; };
  hooks.advance_agent_turn = [] {};
  hooks.start_turn = [](Json, PageCall) {};
  hooks.reset_export = [] {};
  hooks.append_export_clip = [](const std::string&) {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzz::app_data(), connect_hooks(), true);
  (void)ready;
  // The bridge hands on the page's text as valid UTF-8 (a lone surrogate becomes U+FFFD).
  std::string message = utf::make_valid(std::string_view(reinterpret_cast<const char*>(data), size));
  handle_page_message(message);
  flush_script_queue(true, [](const std::string& script) {
    if (!utf::is_valid(script)) fuzz::fail("a page call that is not valid UTF-8");
  });

  std::string_view text = message;
  if (text.starts_with("tts:")) {
    if (std::optional<SpeechRequest> request = parse_speech_request(text.substr(4))) {
      if (!utf::is_valid(request->text)) fuzz::fail("speech text that is not valid UTF-8");
      if (utf::char_count(request->text) > TTS_MAX_CHARS) fuzz::fail("speech text over its limit");
    }
  }
  if (text.starts_with("settings-key:")) {
    // Only a key that holds "~~~~" is looked for: any shorter key could be a piece of the log's own
    // words ("settings-key (clé modifiée)", a time stamp), which the fuzzer soon finds.
    std::string key = utf::trim(text.substr(13));
    if (key.find("~~~~") != std::string::npos && whole_log().find(key) != std::string::npos)
      fuzz::fail("the key reached the log");
  }
  // The log of one message at a time, so that each check reads only its own lines.
  std::error_code ignored;
  std::filesystem::remove_all(fuzz::app_data() / "Lirelle" / "logs", ignored);
  return 0;
}
