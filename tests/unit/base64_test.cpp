/*
 * Checks base64 in both directions against fixed pairs, and that malformed text is refused. The
 * explained decoder must also name the defect and its offset.
 */
#include <gtest/gtest.h>

#include "common/base64.h"

TEST(Base64, EncodesAndDecodesStrictly) {
  // The last pair gives its length, as its zero byte would otherwise end the string. FB FF 00
  // splits into 62, 63, 60 and 0, which are "+/8A".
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
  // Length is judged first: "Zm 9v" reports its 5 characters, not its space. In "Zh==" h is 33
  // (100001), and only its top two bits carry data.
  struct Case {
    const char* text;
    const char* fault;
  } cases[] = {
      {"Zm9", "length 3 is not a multiple of 4"},
      {"Zm 9v", "length 5 is not a multiple of 4"},
      {"Zm-v", "invalid character '-' at offset 2"},
      {"Zm9v Zg=", "invalid character byte 0x20 at offset 4"},
      {"=Zm9", "misplaced padding at offset 0"},
      {"Zg=a", "character 'a' after the padding at offset 3"},
      {"Zh==", "bits set beyond the data at offset 1"},
      {"Zm9=", "bits set beyond the data at offset 2"},
  };
  for (const Case& c : cases) {
    Result<std::string> decoded = base64_decode_explained(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.fault) << c.text;
  }
  EXPECT_EQ(*base64_decode_explained("Zm9vYg=="), "foob");
}
