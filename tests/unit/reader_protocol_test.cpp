/*
 * Feeds address strings to the reader's request handler and its two helpers, one extracting the
 * path and one comparing the origin, then checks the page text itself. The handler answers through
 * a callback, which a small wrapper turns into a list so that a missing or repeated answer shows
 * as a wrong count. Bodies are compared by address as well as by length, against the embedded page
 * and the onboarding clips.
 */
#include <gtest/gtest.h>

#include <vector>

#include "reader/onboarding.h"
#include "reader/protocol.h"

namespace {

// The callback fills a local list by reference, so this works only because the handler answers
// before it returns.
std::vector<ReaderResponse> serve(std::string_view uri) {
  std::vector<ReaderResponse> answers;
  serve_reader_request(ReaderRequest{uri}, [&](const ReaderResponse& r) { answers.push_back(r); });
  return answers;
}

// The lookup's result is dereferenced unchecked, so pass only names of clips that exist.
std::string_view clip(std::string_view name) { return *find_onboarding_clip(name); }

}  // namespace

// A clip is served only when the whole path matches: query and fragment are cut off first, but
// case counts, %2D is not decoded and a trailing slash spoils the match. Anything else gets the
// page with status 200, not an error. In the last row the clip's path stands after the question
// mark, so the path is just "/".
TEST(ReaderProtocol, EveryPathGetsThePageOrItsClipExactlyOnce) {
  const std::string_view PAGE = "text/html; charset=utf-8";
  const std::string_view MP3 = "audio/mpeg";
  struct Case {
    std::string_view uri, content_type, body;
  } cases[] = {
      {"reader://localhost/", PAGE, READER_PAGE},
      {"reader://localhost", PAGE, READER_PAGE},
      {"reader://localhost/index.html", PAGE, READER_PAGE},
      {"reader://localhost/anything", PAGE, READER_PAGE},
      {"reader://localhost/favicon.ico", PAGE, READER_PAGE},
      {"reader://localhost/onboarding/cle.mp3", MP3, clip("cle")},
      {"reader://localhost/onboarding/cle.mp3?x=1", MP3, clip("cle")},
      {"reader://localhost/onboarding/cle.mp3#t=2", MP3, clip("cle")},
      {"reader://localhost/onboarding/bienvenue.mp3", MP3, clip("bienvenue")},
      {"reader://localhost/onboarding/cle-vide.mp3", MP3, clip("cle-vide")},
      {"reader://localhost/onboarding/cle-refusee.mp3", MP3, clip("cle-refusee")},
      {"reader://other/onboarding/cle.mp3", MP3, clip("cle")},  // the host is not looked at
      {"reader://localhost/onboarding/.mp3", PAGE, READER_PAGE},
      {"reader://localhost/onboarding/CLE.mp3", PAGE, READER_PAGE},
      {"reader://localhost/onboarding/cle%2Dvide.mp3", PAGE, READER_PAGE},
      {"reader://localhost/onboarding/autre.mp3", PAGE, READER_PAGE},
      {"reader://localhost/onboarding/cle.mp3/", PAGE, READER_PAGE},
      {"reader://localhost/onboarding/cle", PAGE, READER_PAGE},
      {"reader://localhost/x/onboarding/cle.mp3", PAGE, READER_PAGE},
      {"reader://localhost/?/onboarding/cle.mp3", PAGE, READER_PAGE},
  };
  for (const Case& c : cases) {
    std::vector<ReaderResponse> answers = serve(c.uri);
    // Must stop the test here, since the lines below index the first answer.
    ASSERT_EQ(answers.size(), 1u) << c.uri;
    EXPECT_EQ(answers[0].status, 200) << c.uri;
    EXPECT_EQ(answers[0].content_type, c.content_type) << c.uri;
    // Served from the program's own memory: the very bytes, not a copy.
    EXPECT_EQ(answers[0].body.data(), c.body.data()) << c.uri;
    EXPECT_EQ(answers[0].body.size(), c.body.size()) << c.uri;
  }
}

// The scheme and host are dropped and the path ends at the first ? or #. An empty path becomes
// "/", even for an empty address. An address without a host, such as reader:/x, still yields its
// path.
TEST(ReaderProtocol, UriPaths) {
  struct Case {
    std::string_view uri, path;
  } cases[] = {
      {"reader://localhost/", "/"},       {"reader://localhost", "/"},
      {"reader://localhost?q", "/"},      {"reader://localhost/a/b?c#d", "/a/b"},
      {"reader://h/onboarding/x.mp3", "/onboarding/x.mp3"},
      {"reader:/x", "/x"},                {"/only/a/path", "/only/a/path"},
      {"", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(reader_uri_path(c.uri), c.path) << c.uri;
}

// The scheme and host must match exactly, including case, and the host must end there. A bare
// prefix comparison would accept localhost.evil, localhost:8080 and localhost@evil, which all
// begin with the right text.
TEST(ReaderProtocol, OnlyTheReadersOwnOriginIsTrusted) {
  struct Case {
    std::string_view uri;
    bool trusted;
  } cases[] = {
      {"reader://localhost/", true},
      {"reader://localhost", true},
      {"reader://localhost/index.html?x#y", true},
      {"reader://localhost.evil/", false},
      {"reader://localhost:8080/", false},
      {"reader://localhost@evil/", false},
      {"reader://evil/", false},
      {"https://localhost/", false},
      {"http://reader.localhost/", false},
      {"READER://LOCALHOST/", false},
      {"file:///C:/x.html", false},
      {"", false},
      {"about:blank", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_reader_origin(c.uri), c.trusted) << c.uri;
}

TEST(ReaderProtocol, ThePageIsOneFrenchDocumentWithCrlfLineEnds) {
  // An empty page would pass the line-end loop without checking anything, so it is ruled out
  // first.
  ASSERT_FALSE(READER_PAGE.empty());
  EXPECT_NE(READER_PAGE.find("<html lang=\"fr\">"), std::string_view::npos);
  EXPECT_NE(READER_PAGE.find("<title>Lecteur</title>"), std::string_view::npos);
  EXPECT_EQ(READER_PAGE.find("@SCRIPT@"), std::string_view::npos);
  for (size_t i = 0; i < READER_PAGE.size(); ++i) {
    if (READER_PAGE[i] != '\n') continue;
    // The i > 0 test keeps the index from wrapping below zero when the page begins with a line
    // feed.
    ASSERT_TRUE(i > 0 && READER_PAGE[i - 1] == '\r') << "bare LF at byte " << i;
  }
}
