/*
 * Answers the page's speech requests: the text is parsed on the calling thread, synthesised on a
 * worker and sent back as a queued page script. The request number travels unchanged to the
 * answer, and success and failure each queue one.
 */
#include "app/speech_thread.h"

#include <cstdio>
#include <limits>

#include "common/numbers.h"
#include "common/platform.h"
#include "common/utf.h"
#include "core/log.h"
#include "core/page_calls.h"
#include "core/script_queue.h"
#include "core/workers.h"
#include "mistral/speech.h"

std::optional<SpeechRequest> parse_speech_request(std::string_view argument) {
  // The first colon splits, so the text may hold others: "12:Note: fin" gives 12 and "Note: fin".
  size_t colon = argument.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::optional<std::uint64_t> number =
      parse_unsigned(argument.substr(0, colon), std::numeric_limits<std::uint64_t>::max());
  if (!number) return std::nullopt;
  // The cut counts characters, not bytes, so an accented letter is not split.
  return SpeechRequest{*number, utf::first_chars(argument.substr(colon + 1), TTS_MAX_CHARS)};
}

bool start_speech_request(std::string_view argument) {
  std::optional<SpeechRequest> request = parse_speech_request(argument);
  if (!request) return false;
  // The worker owns its copy of the text, because the argument is only a view that may be gone
  // before the thread runs.
  spawn_worker_or_fault([request = std::move(*request)]() mutable {
    speak_for_page(std::move(request.text), request.number);
  });
  return true;
}

void speak_for_page(std::string text, std::uint64_t number) { speak_for_page_with(text, number, speak); }

void speak_for_page_with(const std::string& text, std::uint64_t number, const Speaker& speaker) {
  double started = platform::monotonic_seconds();
  Result<std::string> clip = speaker(text);
  std::string chars = std::to_string(utf::char_count(text));
  std::string id = std::to_string(number);
  if (clip) {
    // The time covers the synthesis alone, not the queueing of the answer.
    float seconds = static_cast<float>(platform::monotonic_seconds() - started);
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
    write_log(LogLevel::info, "voix", "Voix n° " + id + " : " + chars + " caractères en " + elapsed + " s");
    queue_script(page_call::audio(number, *clip));
  } else {
    write_log(LogLevel::error, "voix",
              "Voix n° " + id + " impossible (" + chars + " caractères) : " + clip.error() + "\nTexte : " + text);
    queue_script(page_call::audio_error(number, clip.error()));
  }
}
