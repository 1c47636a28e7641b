#pragma once
// UTF-8 helpers. Inside the program every text is UTF-8; "characters" below are Unicode scalar values.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace utf {

bool is_valid(std::string_view text);
// Invalid sequences become U+FFFD.
std::string make_valid(std::string_view text);

// Decodes the scalar value at text[pos] and moves pos past it; invalid bytes decode as U+FFFD.
char32_t next(std::string_view text, size_t& pos);
void append(std::string& out, char32_t code_point);

// The Unicode White_Space property.
bool is_white_space(char32_t code_point);
// Letters and digits of any script (accented letters, digits of other scripts).
bool is_alphanumeric(char32_t code_point);
std::string trim(std::string_view text);
std::string trim_end(std::string_view text);

size_t char_count(std::string_view text);
// The first or last n characters.
std::string first_chars(std::string_view text, size_t n);
std::string last_chars(std::string_view text, size_t n);

std::u16string to_utf16(std::string_view text);
std::string from_utf16(std::u16string_view text);  // lone surrogates become U+FFFD
std::optional<std::string> from_utf16_strict(std::u16string_view text);

}  // namespace utf
