// The support mail's texts: the Base64 lines, percent-encoding, the .eml draft byte for byte, the
// mailto: link and its cap, and the route the user's mailto: handler calls for.
#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "report/mail.h"

namespace {

// 57 bytes make 57 / 3 * 4 = 76 characters, one full line without a line end. The 58th byte starts
// a second line at offset 78, after the two characters of the line end. Searching from both ends
// finds the same break, so there is only one.
TEST(SupportMail, Base64LinesAre76CharactersJoinedByCrLfWithNoneAfterTheLast) {
  EXPECT_EQ(base64_lines(""), "");
  EXPECT_EQ(base64_lines("Man"), "TWFu");
  std::string bytes(57, 'a');  // exactly one line
  EXPECT_EQ(base64_lines(bytes), base64_encode(bytes));
  std::string two = base64_lines(std::string(58, 'a'));
  ASSERT_EQ(two.find("\r\n"), 76u);
  EXPECT_EQ(two.substr(78), "YQ==");
  EXPECT_EQ(two.rfind("\r\n"), 76u);
}

// Encoding works on UTF-8 bytes, so é becomes two escapes. A blank is %20 and not a plus sign, and
// the slash is escaped too.
TEST(SupportMail, PercentEncodingKeepsOnlyLettersDigitsAndFourMarks) {
  struct Case {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"Az09-._~", "Az09-._~"}, {" ", "%20"},      {"é", "%C3%A9"},     {"\r\n", "%0D%0A"},
      {"?&=", "%3F%26%3D"},     {"a/b", "a%2Fb"}, {"%", "%25"},        {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_encode(c.text), c.encoded) << c.text;
}

TEST(SupportMail, TheDraftIsTheMimeTextWithTheBodyAndTheArchiveAttached) {
  // The short body and archive make the Base64 easy to follow: the 10 bytes of "Bonjour," and its
  // line end give 16 characters, and "PK" gives "UEs=".
  std::string draft = eml_draft("Lirelle : signalement", "Bonjour,\r\n", "Lirelle-logs-2026-12-15_09-05-07.zip", "PK");
  std::string expected =
      "X-Unsent: 1\r\n"
      "To: " + std::string(SUPPORT_ADDRESS) + "\r\n"
      "Subject: =?utf-8?B?" + base64_encode("Lirelle : signalement") + "?=\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"lirelle-mail-7f3a9c\"\r\n"
      "\r\n"
      "--lirelle-mail-7f3a9c\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      "Qm9uam91ciwNCg==\r\n"
      "--lirelle-mail-7f3a9c\r\n"
      "Content-Type: application/zip; name=\"Lirelle-logs-2026-12-15_09-05-07.zip\"\r\n"
      "Content-Disposition: attachment; filename=\"Lirelle-logs-2026-12-15_09-05-07.zip\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      "UEs=\r\n"
      "--lirelle-mail-7f3a9c--\r\n";
  EXPECT_EQ(draft, expected);
  // A long archive: 76-character lines, the last one shorter, and no empty line before the boundary.
  std::string long_draft = eml_draft("s", "b", "a.zip", std::string(1000, 'x'));
  // The search starts inside the archive part, so the blank line found is the one that ends its
  // headers; 4 skips that line's characters.
  size_t start = long_draft.find("\r\n\r\n", long_draft.find("application/zip")) + 4;
  // 1000 bytes give 1336 characters: 17 lines of 76 and one of 44. The closing boundary is
  // searched for with the line end before it. An extra empty line would thus leave a break after
  // the 44-character line, and the check for 76 would fail.
  size_t end = long_draft.find("\r\n--lirelle-mail-7f3a9c--");
  std::string lines = long_draft.substr(start, end - start);
  for (size_t at = 0; at < lines.size();) {
    size_t next = lines.find("\r\n", at);
    size_t length = (next == std::string::npos ? lines.size() : next) - at;
    if (next != std::string::npos) EXPECT_EQ(length, 76u);
    else EXPECT_GT(length, 0u);
    at = next == std::string::npos ? lines.size() : next + 2;
  }
}

TEST(SupportMail, TheLinkSaysToAttachTheArchiveFirstAndStaysWithinItsLimit) {
  std::string link = mailto_link("Sujet é", "Bonjour,\r\nle texte.", "C:\\Users\\Léa\\Downloads\\a.zip");
  // The request to attach the file comes before the body, so shortening the end of the link cannot
  // remove it.
  EXPECT_EQ(link, std::string("mailto:") + SUPPORT_ADDRESS + "?subject=Sujet%20%C3%A9&body=" +
                      percent_encode("Joignez le fichier C:\\Users\\Léa\\Downloads\\a.zip avant d'envoyer.\r\n\r\n") +
                      percent_encode("Bonjour,\r\nle texte."));
  // A long body is cut at a whole character, never inside its percent-encoding.
  std::string body;
  for (int i = 0; i < 1000; ++i) body += "é";
  std::string cut = mailto_link("s", body, "a.zip");
  EXPECT_LE(cut.size(), MAILTO_LIMIT);
  // Each é takes six characters once encoded, so a cut between whole characters leaves at most
  // five unused.
  EXPECT_GT(cut.size(), MAILTO_LIMIT - 6);
  EXPECT_EQ(cut.substr(cut.size() - 6), "%C3%A9");
  EXPECT_NE(cut.find(percent_encode("Joignez le fichier a.zip")), std::string::npos);
  // Without an archive there is nothing to attach.
  EXPECT_EQ(mailto_link("s", "b", ""), std::string("mailto:") + SUPPORT_ADDRESS + "?subject=s&body=b");
}

// The prog_id is looked at first: the classic Outlook one wins even when the app_id names the new
// Outlook. Its comparison respects case, so the lower-case thunderbird row gets the plain link.
// With neither recognised, or both empty, the route is also mailto.
TEST(SupportMail, TheRouteFollowsTheHandlerOfMailtoLinks) {
  struct Case {
    const char* prog_id;
    const char* app_id;
    MailRoute route;
  } cases[] = {
      {"Outlook.URL.mailto.15", "", MailRoute::simple_mapi},
      {"Thunderbird.Url.mailto", "", MailRoute::simple_mapi},
      {"thunderbird.url.mailto", "", MailRoute::mailto},
      {"AppXabc", "Microsoft.OutlookForWindows_8wekyb3d8bbwe!Microsoft.OutlookforWindows", MailRoute::outlook_draft},
      {"Outlook.URL.mailto.15", "Microsoft.OutlookForWindows", MailRoute::simple_mapi},
      {"ChromeHTML", "Chrome", MailRoute::mailto},
      {"", "", MailRoute::mailto},
  };
  for (const Case& c : cases) EXPECT_EQ(mail_route(c.prog_id, c.app_id), c.route) << c.prog_id << " " << c.app_id;
}

}  // namespace
