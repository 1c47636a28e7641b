// A whole agent turn with the real WinHTTP client against the stand-in service's streams.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "agent/turn.h"
#include "unit/agent_page.h"
#include "common/base64.h"
#include "service_stand_in.h"
#include "speech_routes.h"
#include "unit/fake_service.h"

namespace {

using Texts = std::vector<std::string>;

// The nesting of braces matters: it makes "choices" an array holding one object, as in
// {"choices":[{"delta":{"content":"..."}}]}.
Json text_event(const std::string& text) { return {{"event", {{"choices", {{{"delta", {{"content", text}}}}}}}}}; }
// The whole call comes in one event. Its arguments are a string that holds JSON, here "{}", and
// reach the page as an object.
Json pause_call_event() {
  Json piece = {{"id", "c1"}, {"function", {{"name", "mettre_en_pause"}, {"arguments", "{}"}}}};
  return {{"event", {{"choices", {{{"delta", {{"tool_calls", {piece}}}}}}}}}};
}

class AgentTurnWin : public ::testing::Test {
 protected:
  void SetUp() override {
    set_service_base_url(service.base_url());
    // The conversation is started before its text is set, and both calls must give the same
    // number, here 1.
    start_conversation(1, "lettre.pdf");
    set_document_text(1, "La réunion a lieu jeudi.");
  }
  void TearDown() override { set_service_base_url(LIRELLE_DEFAULT_SERVICE_BASE_URL); }

  // Returns only once the turn is over, so a test can read scripts right after it. Anything that
  // must happen during the turn goes through on_script or another thread.
  void ask(const Json& request) { turn = run_recorded_turn(request, recording).number; }
  // Cancels the turn once the stand-in has received a request of the route (a bounded wait).
  std::thread cancel_when_received(const std::string& route) {
    return std::thread([this, route] {
      // Waits at least 10 seconds if no request comes, 1,000 sleeps of 10 ms, then cancels all the
      // same, so the join cannot hang on a request that never arrives.
      for (int i = 0; i < 1000 && service.requests(route).empty(); ++i) Sleep(10);
      advance_agent_turn();
    });
  }

  TempAppData appdata;
  KeyVariable key{"key-123"};
  ServiceStandIn service;
  std::uint64_t turn = 0;
  RecordingPage recording;
  Texts& scripts = recording.scripts;
  std::function<void(const std::string&)>& on_script = recording.on_script;
};

}  // namespace

TEST_F(AgentTurnWin, AWholeTurnAgainstTheServiceStream) {
  ask(Json{{"id", 4}, {"text", "Bonjour"}, {"state", {{"titles", {"Présentation"}}, {"done", true}}}});
  EXPECT_EQ(scripts, (Texts{"reader.answerText(4,\"Voici une réponse de démonstration, donnée en deux phrases.\")",
                            "reader.answerText(4,\"La seconde phrase arrive un peu après.\")",
                            "reader.answerEnd(4,[],null)"}));
  Json sent = service.requests("chat/completions");
  ASSERT_EQ(sent.size(), 1u);
  Json body = Json::parse(sent[0]["body"].get<std::string>());
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["tools"], tools());
  EXPECT_EQ(body["messages"].back()["content"],
            "[Lecteur : lecture en pause, chapitre 1 sur 1.]\n[Sommaire : 1. Présentation]\nBonjour");
  // The history is shared with the turn's code, so it is read under its lock. A completed turn
  // adds two entries; the cancelled ones in the last test leave none.
  std::lock_guard<std::mutex> hold(conversation_lock());
  EXPECT_EQ(conversation().history.size(), 2u);
}

TEST_F(AgentTurnWin, TheFirstSentenceGoesToThePageBeforeTheStreamEnds) {
  // The second event is written only once the first sentence has been queued for the page.
  for (bool chunked : {false, true}) {
    std::string id = chunked ? "first-chunked" : "first-plain";
    // Event j waits for the acknowledgement of event j - gate. Chunks arrive one late under Wine, so
    // there the third event waits for the first sentence, and the second pushes the first through.
    Json pieces = chunked ? Json{text_event("Une première phrase assez longue. "), text_event("Puis la suite"),
                                 text_event(" de la réponse."), {{"text", "data: [DONE]\n\n"}}}
                          : Json{text_event("Une première phrase assez longue. "),
                                 text_event("Puis la suite de la réponse."), {{"text", "data: [DONE]\n\n"}}};
    // With a gate of 1, event 2 is held until acknowledgement 1; with a gate of 2, event 3 is.
    // gate_max bounds the wait, so a sentence kept back too long fails the test and does not block
    // it.
    service.queue("chat/completions", Json::array({{{"kind", "stream"}, {"id", id}, {"chunked", chunked},
                                                    {"gate", chunked ? 2 : 1}, {"gate_max", 10}, {"pieces", pieces}}}));
    scripts.clear();
    on_script = [&](const std::string& script) {
      if (script.starts_with("reader.answerText")) stand_in_stream_state(service, id, 1);
    };
    ask(Json{{"id", 5}, {"text", "Une question ?"}});
    // The callback refers to id, which ends with this pass of the loop, so it must not stay set.
    on_script = nullptr;
    EXPECT_EQ(scripts, (Texts{"reader.answerText(5,\"Une première phrase assez longue.\")",
                              "reader.answerText(5,\"Puis la suite de la réponse.\")", "reader.answerEnd(5,[],null)"}))
        << id;
    Json state = stand_in_stream_state(service, id);
    // The scripts alone would look right even if the sentence had come late, after the gate
    // expired. Zero timeouts show that the acknowledgement opened it.
    EXPECT_EQ(state["gate_timeouts"], 0) << id;
    EXPECT_EQ(state["finished"], true) << id;
  }
}

TEST_F(AgentTurnWin, ADropMidStreamGivesIncompleteWithTheActionsReceived) {
  Json pieces = {text_event("La réunion a lieu jeudi soir. "), pause_call_event(), text_event("Elle commence")};
  service.queue("chat/completions",
                Json::array({{{"kind", "stream"}, {"chunked", false}, {"end", "drop"}, {"pieces", pieces}}}));
  ask(Json{{"id", 6}, {"text", "Quand ?"}});
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], "reader.answerText(6,\"La réunion a lieu jeudi soir.\")");
  // The unfinished sentence is still sent when the connection drops, before the closing script
  // that carries the action and the error.
  EXPECT_EQ(scripts[1], "reader.answerText(6,\"Elle commence\")");
  EXPECT_TRUE(scripts[2].starts_with("reader.answerEnd(6,[{\"args\":{},\"name\":\"mettre_en_pause\"}],"
                                     "\"La réponse de Mistral est incomplète.\\n"))
      << scripts[2];
}

TEST_F(AgentTurnWin, EachCheckOfTheTurnStopsItWhereItStands) {
  std::string audio = base64_encode("RIFF....WAVE");
  struct Case {
    const char* name;
    Json transcription;  // the reply queued for the recording, null for a typed question
    Texts scripts;
    size_t chats;
  } cases[] = {
      {"cancelled during a transcription that fails", {{"status", 401}, {"json", {{"message", "no"}}}, {"delay", 0.3}}, {}, 0},
      {"cancelled during a transcription that succeeds", {{"status", 200}, {"json", {{"text", "Bonjour"}}}, {"delay", 0.3}}, {}, 0},
  };
  for (const Case& c : cases) {
    // The reset comes before the canceller starts: it looks for a request already received, and
    // one left from the case before would make it cancel too early.
    service.control("reset");
    scripts.clear();
    service.queue("audio/transcriptions", Json::array({c.transcription}));
    // Started before the question because ask blocks until the turn ends. The reply's delay of 0.3
    // seconds leaves time to cancel while the transcription is pending.
    std::thread canceller = cancel_when_received("audio/transcriptions");
    ask(Json{{"id", 7}, {"audio", audio}});
    canceller.join();
    // A cancelled turn says nothing to the page, not even answerEnd or the error of the 401, and
    // it never goes on to the chat.
    EXPECT_EQ(scripts, c.scripts) << c.name;
    EXPECT_EQ(service.requests("chat/completions").size(), c.chats) << c.name;
  }

  // Cancelled while the answer streams: the sentence in hand goes out, then the stream is closed.
  service.control("reset");
  scripts.clear();
  Json pieces = {text_event("Une première phrase assez longue. "), text_event("Et une autre phrase bien longue. ")};
  // The stream stays open after its two events, so only the client's leaving can end it before
  // hold_max.
  service.queue("chat/completions", Json::array({{{"kind", "stream"}, {"id", "held"}, {"chunked", false}, {"end", "hold"},
                                                  {"hold_max", 20}, {"pieces", pieces}}}));
  // Cancels from inside the delivery of the first sentence, so the second, already on its way,
  // must not follow.
  on_script = [](const std::string&) { advance_agent_turn(); };
  ask(Json{{"id", 8}, {"text", "Bonjour"}});
  on_script = nullptr;
  EXPECT_EQ(scripts, Texts{"reader.answerText(8,\"Une première phrase assez longue.\")"});
  bool closed = false;
  for (int i = 0; i < 500 && !closed; ++i) {
    closed = stand_in_stream_state(service, "held")["closed_by_client"] == true;
    if (!closed) Sleep(20);
  }
  EXPECT_TRUE(closed);
  std::lock_guard<std::mutex> hold(conversation_lock());
  EXPECT_TRUE(conversation().history.empty());
}
