#pragma once
// Speech recognition: a WAV recording uploaded as a multipart form, French text back.
#include <string>
#include <string_view>

#include "common/result.h"

inline const char* const TRANSCRIPTION_MODEL = "voxtral-mini-transcribe-3";
// Fixed, never generated per request, so that the body is the same bytes every time.
inline const char* const MULTIPART_BOUNDARY = "qoqlmgm-pfnn-8a9q5p";
inline const char* const TRANSCRIPTION_CONTENT_TYPE = "multipart/form-data; boundary=qoqlmgm-pfnn-8a9q5p";
// The longest reply body read.
inline constexpr size_t TRANSCRIPTION_REPLY_LIMIT = 10'485'760;

// The model and language parts, the file part holding the recording unchanged, and the closing.
std::string transcription_body(std::string_view wav);
// The recognised text, trimmed; empty when the reply has no text. Fails when the body is not JSON.
Result<std::string> transcription_text(std::string_view reply_body);

// The recognised text of the recording (possibly empty: nothing was said), or an error text.
Result<std::string> transcribe(std::string_view wav);
