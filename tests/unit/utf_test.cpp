#include <gtest/gtest.h>

#include "common/utf.h"

// One U+FFFD for each maximal part of a sequence that could still have begun a valid one.
TEST(Utf, IllFormedBytesBecomeOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"a\xED\xA0\x80" "b", "a\uFFFD\uFFFD\uFFFDb"},              // a surrogate's encoding
      {"\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD"},                      // overlong
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xF0\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},            // past U+10FFFF
      {"\xF5\x80", "\uFFFD\uFFFD"},
      {"\xE2\x82" "a", "\uFFFDa"},                                 // cut short: one for the whole start
      {"\xF0\x9F\x98" "a", "\uFFFDa"},
      {"\xF0\x9F\x98", "\uFFFD"},
      {"\x80\xBF", "\uFFFD\uFFFD"},
      {"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", "\uD7FF\uE000\U0010FFFF"},  // the edges that are valid
      {"caf\xC3\xA9", "café"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf::make_valid(c.bytes), c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(utf::is_valid(c.bytes), c.bytes == c.text) << testing::PrintToString(c.bytes);
  }
}
