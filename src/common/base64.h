#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

std::string base64_encode(std::string_view bytes);
// Appends the encoding to out, growing it once (for large documents).
void base64_append(std::string& out, std::string_view bytes);
// Strict: the standard alphabet only, canonical padding required, no white space.
std::optional<std::string> base64_decode(std::string_view text);
// The same, saying what is wrong and where (in English, a detail line for the log).
Result<std::string> base64_decode_explained(std::string_view text);
