/*
 * Checks how a request reaches the service and how its reply or failure comes back: the choice of
 * key, the retries, the error texts and the log lines. A fake service hands out the replies queued
 * for a route and records the requests and waits, so a test sets up the key and the replies before
 * it sends. The later tests go on to post_json, which adds JSON printing and parsing, and to
 * read_all and the reply text helpers, which need no service.
 */
#include <gtest/gtest.h>

#include <regex>

#include "fake_service.h"
#include "mistral/errors.h"
#include "mistral/transport.h"

namespace {

// Each test starts with an empty data folder and no key in the variable, so the key is the one it
// writes itself. The base URL outlives a test, which is why TearDown puts the default back.
class Transport : public ::testing::Test {
 protected:
  void SetUp() override { set_service_base_url("https://service.test/v1"); }
  void TearDown() override { set_service_base_url(LIRELLE_DEFAULT_SERVICE_BASE_URL); }
  void key_file(const std::string& bytes) { put_file(appdata.app_folder() / "mistral.key", bytes); }

  TempAppData appdata;
  KeyVariable no_variable{std::nullopt};
  FakeService service;
};

// A log line without its duration, which the fake cannot fix.
std::string without_duration(const std::string& line) {
  // Only a number with two decimals matches: "en 0.03 s" becomes "en D s", while "nouvel essai
  // dans 3 s" keeps its 3, so the retry delays stay checkable.
  return std::regex_replace(line, std::regex(R"(\d+\.\d\d s)"), "D s");
}

// Keeps the order of the log, so comparing the whole vector also checks that nothing else was
// logged under this tag.
std::vector<std::string> mistral_lines(const TempAppData& appdata) {
  std::vector<std::string> lines;
  for (const std::string& line : log_lines(appdata))
    if (line.find("[mistral]") != std::string::npos) lines.push_back(without_duration(line));
  return lines;
}

TEST_F(Transport, SendsTheTrimmedKeyFromTheFileWithTheContentType) {
  key_file("  \tsk-abc123 \r\n");
  service.queue("audio/speech", {{200, "{}"}});
  Result<std::unique_ptr<ReplyBody>> reply = send_request("audio/speech", "application/json", "{\"a\":1}");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)->status(), 200);
  std::vector<RecordedRequest> sent = service.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "https://service.test/v1/audio/speech");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Comparing the full list checks the order of the headers and that there are no others.
  EXPECT_EQ(sent[0].headers, (Headers{{"Authorization", "Bearer sk-abc123"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(sent[0].body, "{\"a\":1}");
  EXPECT_EQ(sent[0].time_limit_seconds, 300);
  // The size logged is that of the body sent: {"a":1} is 7 bytes.
  EXPECT_EQ(mistral_lines(appdata), std::vector<std::string>{"INFO  [mistral] audio/speech : code 200 en D s (7 octets envoyés)"});
}

// The file wins over the variable when both hold a usable key. A blank or undecodable file counts
// as no key, and both sources are trimmed.
TEST_F(Transport, KeySources) {
  struct Case {
    std::optional<std::string> file, variable;
    std::optional<std::string> header;  // nothing: no key at all
  } cases[] = {
      {" \n\t ", " env-key\n", "Bearer env-key"},   // a blank file lets the variable through
      {std::nullopt, "env-key", "Bearer env-key"},
      {"file-key", "env-key", "Bearer file-key"},
      {"\xff\xfe", "env-key", "Bearer env-key"},     // not UTF-8: no candidate
      {"  ", "   ", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder, variable and fake inside those of the fixture, so neither a
    // key file nor an unused reply carries over to the next case.
    TempAppData fresh;
    KeyVariable variable(c.variable);
    // No value means that the file does not exist, which is a different case from a file of
    // blanks.
    if (c.file) put_file(fresh.app_folder() / "mistral.key", *c.file);
    FakeService fake;
    fake.queue("ocr", {{200, "{}"}});
    Result<std::unique_ptr<ReplyBody>> reply = send_request("ocr", "application/json", "{}");
    if (c.header) {
      ASSERT_TRUE(reply) << reply.error();
      ASSERT_EQ(fake.requests().size(), 1u);
      EXPECT_EQ(fake.requests()[0].header("Authorization"), *c.header);
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), NO_KEY);
      // A reply was queued, yet nothing was sent: the missing key stops the call before any
      // request, and the log line has no status or duration.
      EXPECT_TRUE(fake.requests().empty());
      EXPECT_EQ(mistral_lines(fresh), std::vector<std::string>{"ERROR [mistral] ocr : pas de clé API."});
    }
  }
}

TEST_F(Transport, RetriesBusyStatusesAfterThreeThenSixSeconds) {
  key_file("k");
  service.queue("chat/completions", {{503, "occupé"}, {503, "occupé"}, {200, "{\"ok\":true}"}});
  Result<std::unique_ptr<ReplyBody>> reply = send_request("chat/completions", "application/json", "12345");
  ASSERT_TRUE(reply) << reply.error();
  // The reply handed back is the third one, with its body still unread: send_request leaves the
  // reading of a success to its caller.
  EXPECT_EQ(*read_all(**reply, 100), "{\"ok\":true}");
  // Two waits for three attempts: there is a wait before each retry and none after the last
  // attempt.
  EXPECT_EQ(service.waits(), (std::vector<int>{3, 6}));
  EXPECT_EQ(service.requests().size(), 3u);
  // Each attempt logs its own line, a warning when another try follows. The 5 bytes are the body
  // "12345".
  EXPECT_EQ(mistral_lines(appdata), (std::vector<std::string>{
                                        "WARN  [mistral] chat/completions : code 503 en D s, nouvel essai dans 3 s",
                                        "WARN  [mistral] chat/completions : code 503 en D s, nouvel essai dans 6 s",
                                        "INFO  [mistral] chat/completions : code 200 en D s (5 octets envoyés)",
                                    }));
}

// Statuses 429, 500, 502, 503 and 599 are tried up to three times, while 302, 400, 401, 404, 413
// and 422 end the call at once. A final status becomes an error carrying the start of the reply's
// body, except that a 401 gives KEY_REFUSED and leaves the body to the log.
TEST_F(Transport, FinalStatuses) {
  std::string long_body;
  for (int i = 0; i < 500; ++i) long_body += "é";  // 1,000 bytes, 500 characters
  std::string first_400;
  // The body is cut at 400 characters, which is 800 bytes here. A cut counted in bytes would keep
  // only 200 of these letters.
  for (int i = 0; i < 400; ++i) first_400 += "é";
  // A body that breaks off, or that is not UTF-8 outside a text media type, is dropped whole: the
  // error then ends at its newline and the log line at its colon, with no blank after it. In a
  // text type the bad byte becomes U+FFFD.
  struct Case {
    std::vector<ScriptedReply> replies;
    size_t attempts;
    // A 503 followed by a 401 waits once, 3 seconds, because the second status ends the retries.
    std::vector<int> waits;
    std::string error;
    std::string last_line;
  } cases[] = {
      {{{429, "a"}, {429, "b"}, {429, "trop"}}, 3, {3, 6}, "Mistral a refusé la demande (code 429).\ntrop",
       "ERROR [mistral] ocr : code 429 en D s : trop"},
      {{{500, "a"}, {502, "b"}, {599, "fin"}}, 3, {3, 6}, "Mistral a refusé la demande (code 599).\nfin",
       "ERROR [mistral] ocr : code 599 en D s : fin"},
      {{{401, "{\"message\":\"Unauthorized\"}"}}, 1, {}, KEY_REFUSED,
       "ERROR [mistral] ocr : code 401 en D s : {\"message\":\"Unauthorized\"}"},
      {{{503, "a"}, {401, "non"}}, 2, {3}, KEY_REFUSED, "ERROR [mistral] ocr : code 401 en D s : non"},
      {{{400, long_body}}, 1, {}, "Mistral a refusé la demande (code 400).\n" + first_400,
       "ERROR [mistral] ocr : code 400 en D s : " + first_400},
      {{{404, ""}}, 1, {}, "Mistral a refusé la demande (code 404).\n", "ERROR [mistral] ocr : code 404 en D s :"},
      {{{413, "x", "text/plain", std::nullopt, "connection reset"}}, 1, {}, "Mistral a refusé la demande (code 413).\n",
       "ERROR [mistral] ocr : code 413 en D s :"},
      {{{422, "a\xff" "b", "text/plain; charset=utf-8"}}, 1, {}, "Mistral a refusé la demande (code 422).\na\uFFFDb",
       "ERROR [mistral] ocr : code 422 en D s : a\uFFFDb"},
      {{{422, "a\xff" "b", "application/octet-stream"}}, 1, {}, "Mistral a refusé la demande (code 422).\n",
       "ERROR [mistral] ocr : code 422 en D s :"},
      {{{302, "ailleurs"}}, 1, {}, "Mistral a refusé la demande (code 302).\nailleurs",
       "ERROR [mistral] ocr : code 302 en D s : ailleurs"},
  };
  for (const Case& c : cases) {
    TempAppData fresh;
    put_file(fresh.app_folder() / "mistral.key", "k");
    FakeService fake;
    fake.queue("ocr", c.replies);
    Result<std::unique_ptr<ReplyBody>> reply = send_request("ocr", "application/json", "{}");
    ASSERT_FALSE(reply) << c.error;
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_EQ(fake.requests().size(), c.attempts) << c.error;
    EXPECT_EQ(fake.waits(), c.waits) << c.error;
    std::vector<std::string> lines = mistral_lines(fresh);
    // One line per attempt, retried or not. Only the last is compared, since the retry test above
    // covers the wording of the warnings.
    ASSERT_EQ(lines.size(), c.attempts) << c.error;
    EXPECT_EQ(lines.back(), c.last_line);
  }
}

TEST_F(Transport, ConnectionFailureIsNotRetried) {
  key_file("k");
  ScriptedReply refused;
  refused.failure = "WinHttpSendRequest: the server could not be reached (12029)";
  // The second reply would make a retry succeed, so an attempt too many would show as a success
  // and not just as a higher count.
  service.queue("ocr", {refused, {200, "{}"}});
  Result<std::unique_ptr<ReplyBody>> reply = send_request("ocr", "application/json", "{}");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(),
            "Je n'arrive pas à joindre Mistral. Vérifiez la connexion à Internet.\n"
            "WinHttpSendRequest: the server could not be reached (12029)");
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(mistral_lines(appdata),
            std::vector<std::string>{"ERROR [mistral] ocr : pas de connexion après D s : "
                                     "WinHttpSendRequest: the server could not be reached (12029)"});
}

// The body is printed without blanks, with its keys sorted and its accents left as UTF-8, whatever
// order the caller wrote them in. The reply must then be complete, valid UTF-8 and valid JSON, and
// each failure has its own first line.
TEST_F(Transport, PostJsonPrintsCompactlyAndReadsTheReply) {
  key_file("k");
  struct Case {
    ScriptedReply reply;
    // No value means that the call must fail with an error starting with error_start.
    std::optional<Json> parsed;
    std::string error_start;
  } cases[] = {
      {{200, "{\"pages\":[]}"}, Json{{"pages", Json::array()}}, ""},
      {{200, "<html>panne</html>"}, std::nullopt, "La réponse de Mistral est illisible.\n"},
      {{200, "{\"pa", "application/json", std::nullopt, "the connection closed after 4 of 10 bytes"}, std::nullopt,
       "La réponse de Mistral est incomplète.\nthe connection closed"},
      {{200, "\"\xc3\""}, std::nullopt, "La réponse de Mistral est incomplète.\n"},
  };
  // The key file written above serves all the cases; only the fake is renewed, so each one counts
  // a single request.
  for (const Case& c : cases) {
    FakeService fake;
    fake.queue("ocr", {c.reply});
    Result<Json> reply = post_json("ocr", Json{{"model", "m"}, {"document", {{"type", "x"}}}, {"a b", "é"}});
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].body, "{\"a b\":\"é\",\"document\":{\"type\":\"x\"},\"model\":\"m\"}");
    EXPECT_EQ(fake.requests()[0].header("Content-Type"), "application/json");
    if (c.parsed) {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(*reply, *c.parsed);
    } else {
      ASSERT_FALSE(reply);
      // Searching backwards from position 0 can only match at the start, so 0 means that the error
      // begins with the expected text.
      EXPECT_EQ(reply.error().rfind(c.error_start, 0), 0u) << reply.error();
      EXPECT_GT(reply.error().size(), c.error_start.size()) << "the detail is missing";
    }
  }
}

// The limit is inclusive: 10 bytes pass with a limit of 10, while 11 fail with an error that names
// the limit, not a shortened text.
TEST(ReadAll, StopsAtTheLimit) {
  ScriptedBody body({200, std::string(11, 'x')});
  Result<std::string> read = read_all(body, 10);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("10"), std::string::npos);
  ScriptedBody exact({200, std::string(10, 'x')});
  EXPECT_EQ(*read_all(exact, 10), std::string(10, 'x'));
}

// Only the first choice counts, even when its content is empty and a second one has text. Content
// is a string or a list of parts; parts without a string text are skipped and the rest joined with
// nothing between. An unexpected shape gives an empty text.
TEST(ReplyText, ChoicesAndContentParts) {
  struct Case {
    const char* reply;
    const char* text;
  } cases[] = {
      {R"({"choices":[{"message":{"content":"Bonjour"}}]})", "Bonjour"},
      {R"({"choices":[{"message":{"content":[{"text":"a","type":"text"},{"type":"image"},{"text":"b"}]}}]})", "ab"},
      {R"({"choices":[{"message":{"content":[{"text":1},"x",{"text":"c"}]}}]})", "c"},
      {R"({"choices":[]})", ""},
      {R"({"choices":{"message":{"content":"x"}}})", ""},
      {R"({"choices":[{"message":{"content":null}}]})", ""},
      {R"({"choices":[{"message":"x"}]})", ""},
      {R"({"choices":[3]})", ""},
      {R"([1,2])", ""},
      {R"({"choices":[{"message":{"content":[]}},{"message":{"content":"second"}}]})", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_text(Json::parse(c.reply)), c.text) << c.reply;
  EXPECT_EQ(content_parts_text(Json::array()), "");
}

}  // namespace
