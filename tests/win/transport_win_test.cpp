// The transport with the real WinHTTP client against the stand-in service.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

#include "common/utf.h"
#include "mistral/errors.h"
#include "mistral/http.h"
#include "mistral/transport.h"
#include "service_stand_in.h"
#include "unit/fake_service.h"

namespace {

class TransportWin : public ::testing::Test {
 protected:
  void SetUp() override {
    set_service_base_url(service.base_url());
    // The blanks and the line end must be trimmed: the tests expect exactly "Bearer key-123" in
    // the header.
    put_file(appdata.app_folder() / "mistral.key", "  key-123 \r\n");
  }
  void TearDown() override {
    set_service_base_url(LIRELLE_DEFAULT_SERVICE_BASE_URL);
    // An empty function takes out the one from no_wait, so that the test that measures the waits
    // really waits.
    set_retry_sleep({});
  }
  // Gives the transport's log lines with measured times such as "0.12 s" turned into "D s", so
  // whole lines can be compared. The pattern needs two decimals, so the planned waits, "dans 3 s",
  // stay as they are.
  std::vector<std::string> mistral_lines() {
    std::vector<std::string> lines;
    for (const std::string& line : log_lines(appdata))
      if (line.find("[mistral]") != std::string::npos)
        lines.push_back(std::regex_replace(line, std::regex(R"(\d+\.\d\d s)"), "D s"));
    return lines;
  }
  // For tests with repeated attempts: the retries still happen, but without the seconds between
  // them.
  void no_wait() {
    set_retry_sleep([](int) {});
  }

  TempAppData appdata;
  KeyVariable no_variable{std::nullopt};
  ServiceStandIn service;
};

TEST_F(TransportWin, SendsTheKeyTheTypeAndTheBodyAndReadsTheReply) {
  Json request{{"model", "mistral-ocr-latest"}, {"include_image_base64", true}};
  Result<Json> reply = post_json("ocr", request);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE((*reply)["pages"].is_array());
  Json sent = service.requests("ocr");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["target"], "/v1/ocr");
  EXPECT_EQ(recorded_header(sent[0], "Authorization"), "Bearer key-123");
  EXPECT_EQ(recorded_header(sent[0], "Content-Type"), "application/json");
  EXPECT_EQ(recorded_header(sent[0], "Accept"), "*/*");
  // The keys are in alphabetical order, not in the order of the request above, because the JSON
  // object sorts them.
  std::string body = "{\"include_image_base64\":true,\"model\":\"mistral-ocr-latest\"}";
  EXPECT_EQ(sent[0]["body"], body);
  EXPECT_EQ(mistral_lines(), std::vector<std::string>{"INFO  [mistral] ocr : code 200 en D s (" +
                                                      std::to_string(body.size()) + " octets envoyés)"});
}

TEST_F(TransportWin, IdleConnectionsAreReused) {
  ASSERT_TRUE(post_json("ocr", Json::object()));
  ASSERT_TRUE(post_json("ocr", Json::object()));
  Json sent = service.requests("ocr");
  ASSERT_EQ(sent.size(), 2u);
  // The same client port on both requests means that the second one went over the first one's
  // connection.
  EXPECT_EQ(sent[0]["client_port"], sent[1]["client_port"]);
}

TEST_F(TransportWin, WithoutAKeyNothingIsSent) {
  // A file with only blanks counts as no key, and the request must stop before anything reaches
  // the network.
  put_file(appdata.app_folder() / "mistral.key", " \n");
  Result<Json> reply = post_json("ocr", Json::object());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), NO_KEY);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(mistral_lines(), std::vector<std::string>{"ERROR [mistral] ocr : pas de clé API."});
}

TEST_F(TransportWin, BusyTwiceThenAcceptedWaitsThreeAndSixSeconds) {
  service.queue("ocr", Json::parse(R"([{"status":503,"body":"occupé"},{"status":503,"body":"occupé"}])"));
  Result<Json> reply = post_json("ocr", Json::object());
  ASSERT_TRUE(reply) << reply.error();
  Json sent = service.requests("ocr");
  ASSERT_EQ(sent.size(), 3u);
  // The waits are real here: each attempt starts no earlier than the wait after the one before.
  EXPECT_GE(sent[1]["start"].get<double>() - sent[0]["end"].get<double>(), 2.9);
  // The bounds are a tenth of a second below the waits of 3 and 6 seconds, to leave room for the
  // clocks.
  EXPECT_GE(sent[2]["start"].get<double>() - sent[1]["end"].get<double>(), 5.9);
  // The 2 bytes sent are the empty object, "{}".
  EXPECT_EQ(mistral_lines(), (std::vector<std::string>{
                                 "WARN  [mistral] ocr : code 503 en D s, nouvel essai dans 3 s",
                                 "WARN  [mistral] ocr : code 503 en D s, nouvel essai dans 6 s",
                                 "INFO  [mistral] ocr : code 200 en D s (2 octets envoyés)",
                             }));
}

TEST_F(TransportWin, RefusalsAndBrokenReplies) {
  no_wait();
  std::string long_body, first_400;
  for (int i = 0; i < 1000; ++i) long_body += (i % 2 ? "é" : "a");
  // One-byte and two-byte characters alternate, so characters and bytes differ: the first 400
  // characters take 200 + 400 = 600 bytes, and a cut at 400 bytes would give another text.
  first_400 = utf::first_chars(long_body, 400);
  struct Case {
    const char* replies;
    // A 429 is tried three times and the last reply's text is reported. A refused key, an
    // unreadable or cut reply and a closed connection each end after one attempt.
    size_t attempts;
    std::string error;
  } cases[] = {
      {R"([{"status":429,"body":"x"},{"status":429,"body":"y"},{"status":429,"body":"trop vite"}])", 3,
       "Mistral a refusé la demande (code 429).\ntrop vite"},
      {R"([{"status":401,"json":{"message":"Unauthorized"}}])", 1, KEY_REFUSED},
      {R"([{"status":200,"body":"pas du JSON"}])", 1, "La réponse de Mistral est illisible.\n"},
      {R"([{"status":200,"json":{"pages":[]},"fault":"cut"}])", 1, "La réponse de Mistral est incomplète.\nla connexion s'est fermée après "},
      {R"([{"fault":"close"}])", 1, "Je n'arrive pas à joindre Mistral. Vérifiez la connexion à Internet.\n"},
  };
  for (const Case& c : cases) {
    service.control("reset");
    service.queue("ocr", Json::parse(c.replies));
    Result<Json> reply = post_json("ocr", Json::object());
    ASSERT_FALSE(reply) << c.replies;
    EXPECT_EQ(reply.error().substr(0, c.error.size()), c.error) << reply.error();
    // A text that ends with a line break is only the first line of the error, so a detail must
    // come after it.
    if (c.error.back() == '\n') {
      EXPECT_GT(reply.error().size(), c.error.size()) << "no detail: " << reply.error();
    }
    EXPECT_EQ(service.requests("ocr").size(), c.attempts) << c.replies;
  }
  service.control("reset");
  service.queue("ocr", Json::array({{{"status", 400}, {"body", long_body}}}));
  Result<Json> reply = post_json("ocr", Json::object());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Mistral a refusé la demande (code 400).\n" + first_400);
}

TEST_F(TransportWin, AClosedPortIsTheConnectionTextAfterOneAttempt) {
  // Nothing is expected to listen on port 1, so the connection itself fails and no reply exists.
  // TearDown puts the address back.
  set_service_base_url("http://127.0.0.1:1/v1");
  Result<Json> reply = post_json("ocr", Json::object());
  ASSERT_FALSE(reply);
  std::string first = "Je n'arrive pas à joindre Mistral. Vérifiez la connexion à Internet.\n";
  EXPECT_EQ(reply.error().substr(0, first.size()), first);
  // 12029 is the WinHTTP code for a connection that could not be made.
  EXPECT_NE(reply.error().find(" : le serveur est injoignable (12029)"), std::string::npos) << reply.error();
  std::vector<std::string> lines = mistral_lines();
  // A single line means a single attempt: a failed connection is not tried again.
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 can match only at the start, so this checks the beginning of the line.
  EXPECT_EQ(lines[0].rfind("ERROR [mistral] ocr : pas de connexion après D s : ", 0), 0u) << lines[0];
}

TEST_F(TransportWin, TheDeadlineCoversTheWaitForHeadersAndTheBody) {
  struct Case {
    const char* reply;
    // Tells which call must fail. With a limit of 1 second, a delay of 5 before the reply fails
    // http_post; a stall of 5 inside the body lets http_post succeed and fails read_all.
    bool fails_before_headers;
  } cases[] = {
      {R"({"status":200,"body":"tard","delay":5})", true},
      {R"({"status":200,"body":"début et fin","stall":5})", false},
  };
  for (const Case& c : cases) {
    service.queue("ocr", Json::array({Json::parse(c.reply)}));
    HttpRequest request;
    request.url = service.base_url() + "/ocr";
    request.time_limit_seconds = 1;
    Result<std::unique_ptr<ReplyBody>> reply = http_post(request);
    if (c.fails_before_headers) {
      ASSERT_FALSE(reply) << c.reply;
      EXPECT_NE(reply.error().find("dépassé"), std::string::npos) << reply.error();
      // Running out of time does not lead to a second attempt.
      EXPECT_EQ(service.requests("ocr").size(), 1u);
    } else {
      ASSERT_TRUE(reply) << reply.error();
      Result<std::string> body = read_all(**reply, 1000);
      ASSERT_FALSE(body) << *body;
      EXPECT_NE(body.error().find("dépassé"), std::string::npos) << body.error();
    }
  }
}

TEST_F(TransportWin, BodyPiecesArriveAsSoonAsTheyAreSent) {
  // The stand-in sends the first half, pauses, then the rest: the first piece must not wait for it.
  service.queue("ocr", Json::array({{{"status", 200}, {"body", "0123456789abcdefghij"}, {"stall", 2}}}));
  HttpRequest request;
  request.url = service.base_url() + "/ocr";
  Result<std::unique_ptr<ReplyBody>> reply = http_post(request);
  ASSERT_TRUE(reply) << reply.error();
  // The body has 20 characters, so the first half is 10. A client that waited to fill its buffer
  // would return all 20 here.
  Result<std::string> first = (*reply)->read_some();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "0123456789");
  Result<std::string> rest = read_all(**reply, 100);
  ASSERT_TRUE(rest) << rest.error();
  EXPECT_EQ(*rest, "abcdefghij");
  // The end of the body is an empty piece in a successful result, not an error.
  EXPECT_EQ(*(*reply)->read_some(), "");
}

TEST_F(TransportWin, RedirectsCarryTheKeyOnlyToTheSameHost) {
  std::string other_host = "http://localhost:" + std::to_string(service.port()) + "/v1/ocr";
  struct Case {
    std::string location;
    int status;
    // Empty means that the second request must have no Authorization header at all.
    std::optional<std::string> key_after;
    const char* method_after;
  } cases[] = {
      {"/v1/ocr", 307, "Bearer key-123", "POST"},
      {other_host, 307, std::nullopt, "POST"},
      {other_host, 308, std::nullopt, "POST"},
      {"/v1/ocr", 303, "Bearer key-123", "GET"},
  };
  for (const Case& c : cases) {
    service.control("reset");
    service.queue("ocr", Json::array({{{"status", c.status}, {"headers", {{"Location", c.location}}}, {"body", ""}}}));
    Result<Json> reply = post_json("ocr", Json{{"a", 1}});
    ASSERT_TRUE(reply) << reply.error();
    Json sent = service.requests("ocr");
    // Both locations lead back to the ocr route, so the first request and the redirected one are
    // recorded together, in order.
    ASSERT_EQ(sent.size(), 2u) << c.location;
    EXPECT_EQ(recorded_header(sent[0], "Authorization"), "Bearer key-123");
    EXPECT_EQ(recorded_header(sent[1], "Authorization"), c.key_after) << c.location;
    EXPECT_EQ(sent[1]["method"], c.method_after);
    // 307 and 308 repeat the method and the body, while 303 turns the request into a GET without a
    // body.
    EXPECT_EQ(sent[1]["body"], std::string(c.method_after) == "POST" ? "{\"a\":1}" : "");
  }
}

TEST_F(TransportWin, TenRedirectsAreFollowedButNotEleven) {
  for (int redirects : {10, 11}) {
    service.control("reset");
    Json hops = Json::array();
    // With 10 hops queued, the eleventh request gets the ordinary reply and succeeds. With 11, it
    // gets one more redirect, which must be refused.
    for (int i = 0; i < redirects; ++i) hops.push_back({{"status", 307}, {"headers", {{"Location", "/v1/ocr"}}}});
    service.queue("ocr", hops);
    Result<Json> reply = post_json("ocr", Json::object());
    EXPECT_EQ(reply.ok(), redirects == 10) << redirects;
    if (!reply) {
      EXPECT_NE(reply.error().find("plus de 10 redirections"), std::string::npos) << reply.error();
    }
  }
}

// Runs the helper in a fresh process with these variables, so its client reads them at start.
DWORD run_helper_with(const std::vector<std::pair<std::string, std::string>>& variables, const std::string& base_url) {
  // The variables are set in this process because the child inherits its environment; they are
  // removed as soon as it has started with its own copy.
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(win::wide(name).c_str(), win::wide(value).c_str());
  std::wstring command = win::wide("\"" LIRELLE_BINARY_DIR "/transport_helper.exe\" " + base_url);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(win::wide(name).c_str(), nullptr);
  // 99 stands apart from the 0 and 1 the test expects, so a helper that never started fails either
  // kind of case.
  if (!started) return 99;
  // The wait ends after two minutes. A helper still running then gives the code STILL_ACTIVE, 259,
  // which matches neither expectation.
  WaitForSingleObject(process.hProcess, 120000);
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code;
}

TEST_F(TransportWin, ProxyVariablesAreObeyedAndNoProxyHonoured) {
  // The service's host name does not resolve: only a proxy can reach it, and the stand-in plays the proxy.
  std::string base = "http://lirelle-service.test/v1";
  std::string proxy = "http://localhost:" + std::to_string(service.port());
  struct Case {
    std::vector<std::pair<std::string, std::string>> variables;
    bool through_proxy;
  } cases[] = {
      {{{"HTTP_PROXY", proxy}}, true},
      {{{"http_proxy", proxy}}, true},
      {{{"ALL_PROXY", proxy}}, true},
      {{{"HTTPS_PROXY", proxy}}, false},  // the service URL here is plain HTTP
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", "localhost,.test"}}, false},
      {{{"HTTP_PROXY", proxy}, {"no_proxy", "*"}}, false},
  };
  for (Case& c : cases) {
    service.control("reset");
    // The variables must be in place before the client starts, so each case has its own process.
    DWORD code = run_helper_with(c.variables, base);
    Json sent = service.requests("ocr");
    EXPECT_EQ(code, c.through_proxy ? 0u : 1u) << c.variables[0].first;
    ASSERT_EQ(sent.size(), c.through_proxy ? 1u : 0u) << c.variables[0].first;
    if (c.through_proxy) {
      EXPECT_EQ(sent[0]["proxied"], true);
      // The URL names no port, so the proxy is asked for port 80, the default of plain HTTP.
      EXPECT_EQ(sent[0]["host"], "lirelle-service.test:80");
      EXPECT_EQ(recorded_header(sent[0], "Authorization"), "Bearer key-123");  // the helper shares APPDATA
    }
  }
}

}  // namespace
