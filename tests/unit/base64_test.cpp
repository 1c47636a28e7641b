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
