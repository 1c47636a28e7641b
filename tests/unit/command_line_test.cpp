// Arguments quoted for a Windows command line: what the C runtime's parser reads back.
#include <gtest/gtest.h>

#include "core/command_line.h"

namespace {

// Backslashes are doubled only before a quote, the closing one included: a\"b c becomes "a\\\"b
// c", two for the backslash and one for the quote, while the pair in a\\b c stays as it is.
TEST(CommandLine, EachArgumentIsQuotedOnlyAsMuchAsItsParserNeeds) {
  struct Case {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"-a", "-a"},
      {"", "\"\""},
      {"C:\\Users\\Léa\\Downloads\\Lirelle-logs.zip", "C:\\Users\\Léa\\Downloads\\Lirelle-logs.zip"},
      {"C:\\Users\\Jean Paul\\AppData\\Roaming\\Lirelle\\", "\"C:\\Users\\Jean Paul\\AppData\\Roaming\\Lirelle\\\\\""},
      {"a \"b\"", "\"a \\\"b\\\"\""},
      {"a\\\"b c", "\"a\\\\\\\"b c\""},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_argument(c.argument), c.quoted) << c.argument;
  // The tail joins the quoted arguments with single spaces.
  EXPECT_EQ(command_line_tail({"-C", "C:\\a b\\", "logs"}), "-C \"C:\\a b\\\\\" logs");
}

}  // namespace
