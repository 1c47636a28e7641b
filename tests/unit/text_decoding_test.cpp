#include <gtest/gtest.h>

#include "mistral/text_decoding.h"

TEST(TextDecoding, MarksEncodingsAndLineEnds) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF", ""},
      {"\xFF\xFE", ""},
      {"\xFE\xFF", ""},
      {"\xFF\xFE\x41", ""},                                      // a last odd byte is ignored
      {"\xEF\xBB", "\u00EF\u00BB"},                              // two bytes are no UTF-8 mark
      {std::string("\xFF\xFE\x41\x00\x0D\x00\x0A\x00\x42\x00", 10), "A\nB"},
      {std::string("\xFE\xFF\x00\x41\x00\x0D\x00\x42", 8), "A\nB"},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\U0001F600"},
      {std::string("\xFF\xFE\x3D\xD8\x41\x00", 6), "\uFFFDA"},  // the unit after a lone high surrogate is kept
      {std::string("\xFF\xFE\x00\xDC", 4), "\uFFFD"},
      {"\xFF\xFE\x3D\xD8", "\uFFFD"},
      {"\xEF\xBB\xBF" "a\xFF" "b", "a\uFFFDb"},                  // after the mark, bad bytes are replaced
      {"\xEF\xBB\xBF" "a\xED\xA0\x80" "b", "a\uFFFD\uFFFD\uFFFDb"},  // one for each maximal subpart
      {"caf\xE9", "café"},
      {"caf\xC3\xA9", "café"},
      {"\xC3\xA9 et \xE9", "\u00C3\u00A9 et é"},                 // one bad byte: all of it is Windows-1252
      {"\x80\x81\x9D\xFF", "\u20AC\u0081\u009D\u00FF"},
      {"\x85\x92\x9C\x8D\x8F\x90", "\u2026\u2019\u0153\u008D\u008F\u0090"},
      {std::string("\x41\x00\x42\x00", 4), std::string("A\0B\0", 4)},  // no mark: valid UTF-8
      {"x\ry\r\nz", "x\ny\nz"},
      {"a\r\r\nb", "a\n\nb"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\uFEFFx"},                  // a second mark is a character
  };
  for (const Case& c : cases) EXPECT_EQ(decode_text_file(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST(TextDecoding, AppendsToWhatIsThere) {
  std::string out = "x";
  decode_windows_1252("\x80", out);
  decode_utf16_bytes(std::string("\x00\x41", 2), ByteOrder::big_endian, out);
  EXPECT_EQ(out, "x\u20ACA");
}
