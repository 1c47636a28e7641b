// The streamed chat with the real WinHTTP client against the stand-in service's "data:" streams.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "mistral/chat_stream.h"
#include "service_stand_in.h"
#include "speech_routes.h"
#include "unit/fake_service.h"

namespace {

const std::string INCOMPLETE = "La réponse de Mistral est incomplète.\n";

class ChatStreamWin : public ::testing::Test {
 protected:
  void SetUp() override { set_service_base_url(service.base_url()); }
  void TearDown() override { set_service_base_url(LIRELLE_DEFAULT_SERVICE_BASE_URL); }

  Json stream_state(const std::string& id, std::optional<int> ack = std::nullopt) {
    return stand_in_stream_state(service, id, ack);
  }

  static Json event(int n) { return {{"event", {{"choices", {{{"delta", {{"content", std::to_string(n)}}}}}}}}}; }

  TempAppData appdata;
  KeyVariable key{"key-123"};
  ServiceStandIn service;
};

TEST_F(ChatStreamWin, EachEventArrivesBeforeTheStreamGoesOnChunkedOrNot) {
  // Chunked replies reach the client one chunk late under Wine, so there event k is only required
  // before event k + 2 is sent; a stream without chunks must deliver event k before event k + 1.
  struct Case {
    bool chunked;
    int gate;
  } cases[] = {{true, 2}, {false, 1}};
  for (const Case& c : cases) {
    std::string id = c.chunked ? "chunked" : "plain";
    Json pieces = {event(1), event(2), event(3), {{"text", "data: [DONE]\n\n"}}};
    service.queue("chat/completions", Json::array({{{"kind", "stream"}, {"id", id}, {"chunked", c.chunked},
                                                    {"gate", c.gate}, {"gate_max", 10}, {"pause", 0.05},
                                                    {"pieces", pieces}}}));
    std::vector<std::string> contents;
    std::vector<int> sent_before;
    Status status = post_chat_stream(Json{{"stream", true}}, [&](const Json& chunk) {
      contents.push_back(chunk["choices"][0]["delta"]["content"]);
      sent_before.push_back(stream_state(id)["events_sent"].get<int>());
      stream_state(id, static_cast<int>(contents.size()));
      return true;
    });
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(contents, (std::vector<std::string>{"1", "2", "3"})) << id;
    Json state = stream_state(id);
    EXPECT_EQ(state["gate_timeouts"], 0) << id << ": an event waited for the one after it";
    EXPECT_EQ(state["finished"], true) << id;
    ASSERT_EQ(sent_before.size(), 3u);
    for (int k = 1; k <= 3; ++k) EXPECT_LT(sent_before[k - 1], k + c.gate) << id << " at event " << k;
  }
}

TEST_F(ChatStreamWin, ACallbackThatSaysStopClosesTheConnection) {
  for (bool chunked : {true, false}) {
    std::string id = chunked ? "stop-chunked" : "stop-plain";
    Json pieces = {event(1), event(2), event(3), event(4)};
    service.queue("chat/completions", Json::array({{{"kind", "stream"}, {"id", id}, {"chunked", chunked},
                                                    {"end", "hold"}, {"hold_max", 20}, {"pieces", pieces}}}));
    int calls = 0;
    Status status = post_chat_stream(Json{{"stream", true}}, [&](const Json&) { return ++calls < 2; });
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(calls, 2) << id;
    // The stand-in keeps the stream open until it sees the client go.
    bool closed = false;
    for (int i = 0; i < 500 && !closed; ++i) {
      closed = stream_state(id)["closed_by_client"] == true;
      if (!closed) Sleep(20);
    }
    EXPECT_TRUE(closed) << id;
  }
}

TEST_F(ChatStreamWin, ADropOrInvalidTextKeepsTheEventsBeforeItAndIsIncomplete) {
  // A reset waits until the client has taken both events: it would discard what is still unread.
  // Not here: a chunked reply closed or reset in the middle of a chunk, which Wine's client takes for
  // the end of the body.
  struct Case {
    const char* id;
    bool chunked;
    Json pieces;
    const char* end;
    size_t delivered;
    std::string error;  // its start; a detail must follow
  } cases[] = {
      {"drop, with a length", false, {event(1), event(2)}, "drop", 2, INCOMPLETE},
      {"reset, with a length", false, {event(1), event(2)}, "reset", 2, INCOMPLETE},
      {"invalid UTF-8, chunked", true,
       {event(1), {{"text", ": ok\n"}}, {{"base64", "ZGF0YTogeyJ0IjoiIP8ifQoK"}}, event(3)}, "finish", 1,
       INCOMPLETE + "une ligne n'est pas de l'UTF-8 valide"},
      {"invalid UTF-8, plain", false, {event(1), {{"base64", "ZGF0YTogeyJ0IjoiIP8ifQoK"}}, event(3)}, "finish", 1,
       INCOMPLETE + "une ligne n'est pas de l'UTF-8 valide"},
  };
  for (Case& c : cases) {
    service.queue("chat/completions", Json::array({{{"kind", "stream"}, {"id", c.id}, {"chunked", c.chunked},
                                                    {"end", c.end}, {"end_gate", 2}, {"gate_max", 10},
                                                    {"pieces", c.pieces}}}));
    int calls = 0;
    Status status = post_chat_stream(Json{{"stream", true}}, [&](const Json&) {
      stream_state(c.id, ++calls);
      return true;
    });
    EXPECT_EQ(calls, static_cast<int>(c.delivered)) << c.id;
    EXPECT_FALSE(status.ok()) << c.id;
    if (status.ok()) continue;
    EXPECT_EQ(status.error().substr(0, c.error.size()), c.error) << c.id << ": " << status.error();
    if (c.error.ends_with("\n")) {
      EXPECT_GT(status.error().size(), c.error.size()) << c.id << ": no detail";
    }
    if (std::string(c.end) != "finish") {
      EXPECT_EQ(stream_state(c.id)["gate_timeouts"], 0) << c.id;
    }
  }
}

}  // namespace
