/*
 * Detects the encoding of a file's bytes and converts them to UTF-8 with LF line ends.
 * decode_text_file tries the byte-order marks first, then UTF-8 validity, and falls back to
 * Windows-1252, which has a character for every byte here and so cannot fail. The line ends are
 * unified last, on the decoded text, so one pass serves all encodings.
 */
#include "mistral/text_decoding.h"

#include "common/utf.h"

// The code points of the bytes 0x80 to 0x9F; the five the code page leaves unassigned keep their value.
static const char32_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void decode_windows_1252(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size());
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    // Only 0x80 to 0x9F go through the table; from 0xA0 up the byte is its own code point, so 0xE9
    // becomes U+00E9.
    if (byte < 0x80) out += c;
    else utf::append(out, byte <= 0x9F ? CP1252_HIGH[byte - 0x80] : byte);
  }
}

void decode_utf16_bytes(std::string_view bytes, ByteOrder order, std::string& out) {
  // Rounding down drops a last odd byte, so unit(i) stays within the bytes for every i below
  // units.
  size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) -> char32_t {
    unsigned char a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return order == ByteOrder::big_endian ? (a << 8) | b : (b << 8) | a;
  };
  for (size_t i = 0; i < units; ++i) {
    char32_t u = unit(i);
    if (u < 0xD800 || u > 0xDFFF) {
      utf::append(out, u);
    } else if (u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      // Each surrogate carries ten bits: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      utf::append(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      utf::append(out, 0xFFFD);  // the next unit is decoded afresh
    }
  }
}

// CR LF becomes one LF and a lone CR becomes one too, so "a\r\nb\rc" gives "a\nb\nc".
static std::string uniform_line_ends(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string decode_text_file(std::string_view bytes) {
  std::string text;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    // The mark promises UTF-8, so invalid sequences are replaced here instead of sending the file
    // to the Windows-1252 branch.
    text = utf::make_valid(bytes.substr(3));
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    decode_utf16_bytes(bytes.substr(2), ByteOrder::big_endian, text);
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    decode_utf16_bytes(bytes.substr(2), ByteOrder::little_endian, text);
  } else if (utf::is_valid(bytes)) {
    text = std::string(bytes);
  } else {
    decode_windows_1252(bytes, text);
  }
  return uniform_line_ends(std::move(text));
}
