#pragma once
// The text of a dropped text file: UTF-8 or UTF-16 by their byte-order marks, UTF-8 when the bytes
// are valid UTF-8, Windows-1252 otherwise; line ends made LF. Never fails.
#include <string>
#include <string_view>

std::string decode_text_file(std::string_view bytes);

enum class ByteOrder { big_endian, little_endian };
// Appends the text of the UTF-16 code units (a last odd byte is ignored; bad surrogates become U+FFFD).
void decode_utf16_bytes(std::string_view bytes, ByteOrder order, std::string& out);
void decode_windows_1252(std::string_view bytes, std::string& out);
