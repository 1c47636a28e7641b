/*
 * Walks UTF-8 text one scalar value at a time and converts it to and from UTF-16. Reading rests on
 * a single decoder that checks a sequence and reports how many bytes it covers; next turns its
 * failures into U+FFFD, and trimming, counting, cutting and the conversion to UTF-16 are loops
 * over next. The decoder reports at least one byte even on failure, so those loops move on and
 * end. Writing goes through append, which encodes the value it is given without checking it. No
 * state is kept between calls.
 */
#include "common/utf.h"

#include <vector>

namespace utf {

static const char32_t REPLACEMENT = 0xFFFD;

// Decodes one sequence at pos; returns false when it is invalid, with the length of its maximal
// subpart (the longest start of a valid sequence, at least one byte), which becomes one U+FFFD.
static bool decode(std::string_view text, size_t pos, char32_t& code_point, size_t& length) {
  // The caller must keep pos below the size of the text.
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  length = 1;
  if (lead < 0x80) {
    code_point = lead;
    return true;
  }
  size_t needed;
  char32_t value;
  // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    // ED A0 would begin U+D800, the first surrogate.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  for (size_t i = 1; i <= needed; ++i) {
    // The text ends inside the sequence; length already covers the bytes accepted, so a final E2
    // 82 becomes one U+FFFD, not two.
    if (pos + i >= text.size()) return false;
    unsigned char byte = static_cast<unsigned char>(text[pos + i]);
    if (byte < low || byte > high) return false;
    // Only the second byte has a narrowed range.
    low = 0x80, high = 0xBF;
    // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte & 0x3F);
    // Raised only after a byte is accepted, so a bad byte is read again as a lead: E2 41 gives
    // U+FFFD and then "A".
    length = i + 1;
  }
  code_point = value;
  return true;
}

bool is_valid(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t code_point;
    size_t length;
    if (!decode(text, pos, code_point, length)) return false;
    pos += length;
  }
  return true;
}

char32_t next(std::string_view text, size_t& pos) {
  char32_t code_point;
  size_t length;
  bool ok = decode(text, pos, code_point, length);
  pos += length;
  return ok ? code_point : REPLACEMENT;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: the top bits are 3, the low six 0x29.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string make_valid(std::string_view text) {
  if (is_valid(text)) return std::string(text);
  std::string out;
  // Only a first guess: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) append(out, next(text, pos));
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Byte offsets of the first character that is not white space, and of the end of the last one.
static void content_bounds(std::string_view text, size_t& begin, size_t& end) {
  // The size stands for "none found yet", since no character can start there.
  begin = text.size();
  end = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t c = next(text, pos);
    if (!is_white_space(c)) {
      if (begin == text.size()) begin = start;
      end = pos;
    }
  }
  // Without this, text of white space alone would leave end below begin, and the length computed
  // in trim would wrap around.
  if (begin == text.size()) begin = end = 0;
}

std::string trim(std::string_view text) {
  size_t begin, end;
  content_bounds(text, begin, end);
  return std::string(text.substr(begin, end - begin));
}

std::string trim_end(std::string_view text) {
  size_t begin, end;
  content_bounds(text, begin, end);
  return std::string(text.substr(0, end));
}

size_t char_count(std::string_view text) {
  size_t count = 0, pos = 0;
  while (pos < text.size()) next(text, pos), ++count;
  return count;
}

std::string first_chars(std::string_view text, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < text.size(); ++i) next(text, pos);
  return std::string(text.substr(0, pos));
}

std::string last_chars(std::string_view text, size_t n) {
  // Characters differ in length, so their start offsets are collected first: "aéb" gives 0, 1, 3,
  // and n = 2 cuts at offset 1, leaving "éb".
  std::vector<size_t> starts;
  size_t pos = 0;
  while (pos < text.size()) {
    starts.push_back(pos);
    next(text, pos);
  }
  if (starts.size() <= n) return std::string(text);
  return std::string(text.substr(starts[starts.size() - n]));
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next(text, pos);
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give
      // DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

static bool utf16_to_utf8(std::u16string_view text, std::string& out, bool strict) {
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    // A high surrogate counts only with a low one right after it: D83D DE00 joins to U+1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      // Steps over the low half, which the loop would otherwise meet as a lone surrogate.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // Whatever surrogate gets here has no partner. The output may be partly filled by now;
      // from_utf16_strict drops it.
      if (strict) return false;
      append(out, REPLACEMENT);
    } else {
      append(out, unit);
    }
  }
  return true;
}

std::string from_utf16(std::u16string_view text) {
  std::string out;
  utf16_to_utf8(text, out, false);
  return out;
}

std::optional<std::string> from_utf16_strict(std::u16string_view text) {
  std::string out;
  if (!utf16_to_utf8(text, out, true)) return std::nullopt;
  return out;
}

}  // namespace utf
