#include <gtest/gtest.h>

#include "common/base64.h"

TEST(Base64, EncodesAndDecodesStrictly) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\xFB\xFF\x00", 3), "+/8A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
  }
  std::string appended = "data:,";
  base64_append(appended, "foob");
  EXPECT_EQ(appended, "data:,Zm9vYg==");
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Zg==Zg==", "Z===", "Zm 9v", "Zm9v\n", "Zm-v", "=Zm9"})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(Base64, SaysWhatIsWrongAndWhere) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"Zm9", "invalid length 3 (not a multiple of 4)"},
      {"Zm9vZ-==", "invalid character at offset 5"},
      {"Zm 9", "invalid character at offset 2"},
      {"Zg=a", "invalid padding at offset 3 (a digit after \"=\")"},
      {"Zh==", "invalid padding at offset 1 (unused bits set)"},
      {"Zm9=", "invalid padding at offset 2 (unused bits set)"},
  };
  for (const Case& c : cases) {
    Result<std::string> decoded = base64_decode_or_why(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.why);
  }
  Result<std::string> good = base64_decode_or_why("Zm9vYg==");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, "foob");
}
