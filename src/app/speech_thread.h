#pragma once
// The page's speech requests: "tts:{number}:{text}" starts one detached thread per request, which
// has the text synthesised and answers with reader.audio or reader.audioError.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

// Only this many characters of a request are spoken.
inline constexpr size_t TTS_MAX_CHARS = 2000;

struct SpeechRequest {
  std::uint64_t number;
  std::string text;  // at most TTS_MAX_CHARS characters
};

// The argument after "tts:": a decimal number (an optional "+", digits, fitting in 64 bits), a colon
// and the text. Nothing when the number is missing or malformed.
std::optional<SpeechRequest> parse_speech_request(std::string_view argument);

// UI thread, for the "tts:" message: starts the speech thread, or ignores a malformed request
// (returns false). A thread that cannot start is fatal.
bool start_speech_request(std::string_view argument);

// Body of the speech thread.
void speak_for_page(std::string text, std::uint64_t number);

using Speaker = std::function<Result<std::string>(std::string_view text)>;
// The same with the synthesis given, so that the answer and the log lines can be checked alone.
void speak_for_page_with(const std::string& text, std::uint64_t number, const Speaker& speaker);
