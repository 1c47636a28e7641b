#pragma once
// Speech synthesis: the text cleaned for the voice, one request to the service, and the MP3 back as
// a data URL that the page plays as it is.
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

inline const char* const SPEECH_MODEL = "voxtral-mini-tts-3-0";
inline const char* const NO_SPEECH = "La voix de Mistral n'a rien renvoyé.";
inline const char* const CLIP_URL_PREFIX = "data:audio/mpeg;base64,";

// Drops or blanks the marks a synthetic voice would read out as noise, spells a few symbols as
// French words, and leaves single blanks between words.
std::string for_voice(std::string_view text);

// {"input", "model", "response_format", "voice_id"}, with input already cleaned.
Json speech_request(std::string_view input, std::string_view voice_id);
// The clip's data URL from the reply's "audio_data", taken as the service sent it.
Result<std::string> speech_clip(const Json& reply);

// The text in the current voice, as a data URL; blocks for the whole request, retries included.
Result<std::string> speak(std::string_view text);
