// Speech synthesis and the page's speech threads with the real WinHTTP client against the stand-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <vector>

#include "app/speech_thread.h"
#include "common/base64.h"
#include "core/script_queue.h"
#include "core/settings.h"
#include "mistral/speech.h"
#include "service_stand_in.h"
#include "speech_routes.h"
#include "unit/fake_service.h"

namespace {

class SpeechWin : public ::testing::Test {
 protected:
  void SetUp() override {
    set_service_base_url(service.base_url());
    flush_script_queue(true, [](const std::string&) {});
  }
  void TearDown() override { set_service_base_url(LIRELLE_DEFAULT_SERVICE_BASE_URL); }

  // Replies of the group that stopped waiting before all its requests had arrived.
  int together_timeouts(const std::string& group) {
    // The state of a group is kept under its id with "together:" in front. An unreadable state
    // gives -1, so that a check against 0 fails instead of passing by accident.
    Json state = stand_in_stream_state(service, "together:" + group);
    return state.is_object() ? state["gate_timeouts"].get<int>() : -1;
  }

  TempAppData appdata;
  KeyVariable key{"key-123"};
  ServiceStandIn service;
};

TEST_F(SpeechWin, SendsTheCleanedTextInTheChosenVoiceAndReturnsTheClip) {
  ASSERT_TRUE(set_setting("voice", "voice_589").ok());
  Result<std::string> clip = speak("## Titre\n*un* le 1/2 à 8~9 h");
  ASSERT_TRUE(clip) << clip.error();
  // The expected clip holds the cleaned text itself: the heading and star marks are gone, the line
  // break is a blank and 8~9 became "8 environ 9", while the date-like 1/2 is kept.
  EXPECT_EQ(*clip, "data:audio/mpeg;base64," + base64_encode("ID3Titre un le 1/2 à 8 environ 9 h"));
  Json sent = service.requests("audio/speech");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["target"], "/v1/audio/speech");
  EXPECT_EQ(recorded_header(sent[0], "Content-Type"), "application/json");
  EXPECT_EQ(sent[0]["body"], R"({"input":"Titre un le 1/2 à 8 environ 9 h","model":"voxtral-mini-tts-3-0",)"
                             R"("response_format":"mp3","voice_id":"voice_589"})");
}

TEST_F(SpeechWin, ARefusedRequestIsAnsweredWithTheErrorAndLoggedWithTheText) {
  service.queue("audio/speech", Json::parse(R"([{"status":422,"body":"voix inconnue"}])"));
  speak_for_page("Bonjour\nà tous", 12);
  std::vector<std::string> scripts;
  flush_script_queue(true, [&](const std::string& script) { scripts.push_back(script); });
  // In this raw string \n is a backslash and an n: a bare line break would end the JavaScript
  // string. The log line below has real line breaks.
  EXPECT_EQ(scripts, std::vector<std::string>{R"(reader.audioError(12,"Mistral a refusé la demande (code 422).\nvoix inconnue"))"});
  std::vector<std::string> voix;
  for (const std::string& line : log_lines(appdata))
    if (line.find("[voix]") != std::string::npos) voix.push_back(line);
  // 14 counts characters, not bytes: 7 for Bonjour, 1 for the line break, 6 for "à tous", where à
  // takes two bytes.
  EXPECT_EQ(voix, std::vector<std::string>{"ERROR [voix] Voix n° 12 impossible (14 caractères) : Mistral a refusé la "
                                           "demande (code 422).\nvoix inconnue\nTexte : Bonjour\nà tous"});
}

TEST_F(SpeechWin, TwentyRequestsAtOnceAreAllAnswered) {
  // Each reply waits until all twenty requests are in flight together.
  Json replies = Json::array();
  for (int i = 0; i < 20; ++i)
    replies.push_back({{"kind", "together"}, {"id", "twenty"}, {"count", 20}, {"json", {{"audio_data", "SUQz"}}}});
  service.queue("audio/speech", replies);
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(start_speech_request(std::to_string(100 + i) + ":Morceau " + std::to_string(i)));
  std::map<std::string, int> answers;
  // The answers come from threads in no fixed order, so they are counted by script; 3000 rounds of
  // 10 ms allow about 30 seconds.
  for (int round = 0; round < 3000 && answers.size() < 20; ++round) {
    flush_script_queue(true, [&](const std::string& script) { ++answers[script]; });
    if (answers.size() < 20) Sleep(10);
  }
  ASSERT_EQ(answers.size(), 20u);
  for (int i = 1; i <= 20; ++i)
    EXPECT_EQ(answers["reader.audio(" + std::to_string(100 + i) + ",\"data:audio/mpeg;base64,SUQz\")"], 1) << i;
  EXPECT_EQ(service.peaks()["audio/speech"], 20);
  EXPECT_EQ(together_timeouts("twenty"), 0);
  size_t logged = 0;
  // "Morceau 1" has 9 characters and "Morceau 20" has 10.
  for (const std::string& line : log_lines(appdata))
    if (std::regex_match(line, std::regex(R"(INFO  \[voix\] Voix n° 1\d\d : (9|10) caractères en \d+\.\d\d s)")))
      ++logged;
  EXPECT_EQ(logged, 20u);
}

}  // namespace
