/*
 * Checks how a page's request for speech, written as "number:text", is parsed, spoken and
 * answered. parse_speech_request splits and shortens it, speak_for_page_with calls a speaking
 * function and queues a reader.audio or reader.audioError script carrying the same number, and
 * start_speech_request does this in the background. The script queue is shared by the whole
 * process, so the tests that read it empty it first. They then compare both the scripts and the
 * log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "app/speech_thread.h"
#include "common/utf.h"
#include "core/log.h"
#include "core/script_queue.h"
#include "fake_service.h"
#include "temp_appdata.h"

namespace {

// Empties the queue and returns its scripts in the order they were handed over. Called for its
// effect alone, it drops what an earlier test left behind, which would otherwise be taken for this
// test's answers.
std::vector<std::string> take_scripts() {
  std::vector<std::string> scripts;
  flush_script_queue(true, [&](const std::string& script) { scripts.push_back(script); });
  return scripts;
}


}  // namespace

// The first colon ends the number, so later ones belong to the text, and the text may be empty.
// One plus sign and leading zeros are accepted, blanks are not. The largest 64-bit value passes,
// and one more is refused instead of wrapping round to 0.
TEST(SpeechRequest, NumberColonText) {
  struct Case {
    const char* argument;
    bool valid;
    std::uint64_t number;
    const char* text;
  } cases[] = {
      {"12:Bonjour : ça va ?", true, 12, "Bonjour : ça va ?"},
      {"+7:x", true, 7, "x"},
      {"3:", true, 3, ""},
      {"0:zéro", true, 0, "zéro"},
      {"007:x", true, 7, "x"},
      {"18446744073709551615:max", true, 18446744073709551615u, "max"},
      {"18446744073709551616:x", false, 0, ""},
      {"99999999999999999999:x", false, 0, ""},
      {"-7:x", false, 0, ""},
      {":x", false, 0, ""},
      {"+:x", false, 0, ""},
      {"++7:x", false, 0, ""},
      {"abc:x", false, 0, ""},
      {" 5:x", false, 0, ""},
      {"5 :x", false, 0, ""},
      {"5", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    std::optional<SpeechRequest> request = parse_speech_request(c.argument);
    ASSERT_EQ(request.has_value(), c.valid) << c.argument;
    // A refused argument has nothing more to compare; the 0 and "" in those rows are fillers.
    if (!request) continue;
    EXPECT_EQ(request->number, c.number) << c.argument;
    EXPECT_EQ(request->text, c.text) << c.argument;
  }
}

TEST(SpeechRequest, OnlyTheFirstTwoThousandCharactersAreSpoken) {
  std::string accents;
  // Each é takes two bytes, so this makes 2001 characters in 4002 bytes, and the cut must leave
  // 4000 bytes.
  for (int i = 0; i < 2001; ++i) accents += "é";
  std::optional<SpeechRequest> request = parse_speech_request("4:" + accents);
  ASSERT_TRUE(request);
  EXPECT_EQ(utf::char_count(request->text), 2000u);
  EXPECT_EQ(request->text, accents.substr(0, 4000));  // counted in characters, not in bytes

  // Exactly at the limit: 1999 letters and a three-byte euro sign are 2000 characters in 2002
  // bytes. Nothing may be cut, whereas a limit counted in bytes would split the sign. The x added
  // afterwards is character 2001 and is dropped.
  std::string exact(1999, 'a');
  exact += "€";
  request = parse_speech_request("5:" + exact);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->text, exact);
  request = parse_speech_request("6:" + exact + "x");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->text, exact);
}

TEST(SpeakForPage, ClipGoesToThePageAndTheLogCountsCharacters) {
  TempAppData appdata;
  take_scripts();
  std::string asked;
  // Takes the place of the real speaking call, so no service or key is needed, and records the
  // text it was given.
  speak_for_page_with("Ça va ?", 12, [&](std::string_view text) -> Result<std::string> {
    asked = std::string(text);
    return std::string("data:audio/mpeg;base64,SUQz");
  });
  EXPECT_EQ(asked, "Ça va ?");
  EXPECT_EQ(take_scripts(), std::vector<std::string>{R"(reader.audio(12,"data:audio/mpeg;base64,SUQz"))"});
  std::string log = todays_log_text(appdata);
  // "Ça va ?" is 7 characters but 8 bytes, so the 7 shows which is counted. The duration varies
  // and is matched by shape only. The pattern must match the whole log, so a second entry would
  // fail the test.
  std::regex line(R"(^\S+ \S+ INFO  \[voix\] Voix n° 12 : 7 caractères en \d+\.\d\d s\n$)");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
}

TEST(SpeakForPage, FailureGoesToThePageAndTheLogHoldsTheText) {
  TempAppData appdata;
  take_scripts();
  speak_for_page_with("Ligne un\nligne \"deux\"", 18446744073709551615u, [](std::string_view) -> Result<std::string> {
    return Failure{"Mistral a refusé la demande (code 400).\nbad voice"};
  });
  // In the script the line end is the two characters \n, because the message is written as a
  // quoted string literal.
  EXPECT_EQ(take_scripts(), std::vector<std::string>{"reader.audioError(18446744073709551615,"
                                                      R"("Mistral a refusé la demande (code 400).\nbad voice"))"});
  std::string log = todays_log_text(appdata);
  // The log has real line ends instead, with a tab before each continuation line. A failure also
  // records the text that could not be spoken, where a success gives only its length.
  std::regex lines(
      R"(^\S+ \S+ ERROR \[voix\] Voix n° 18446744073709551615 impossible \(21 caractères\) : )"
      R"(Mistral a refusé la demande \(code 400\)\.\n\tbad voice\n\tTexte : Ligne un\n\tligne "deux"\n$)");
  EXPECT_TRUE(std::regex_match(log, lines)) << log;
}

TEST(SpeechThread, ManyRequestsAtOnceAreAllAnsweredOnTheirOwnThreads) {
  TempAppData appdata;
  KeyVariable key{"sk-test"};
  FakeService service;
  take_scripts();
  // The threads' requests can arrive in any order, so replies queued in advance could not be
  // matched to them. The answer is built from the request itself: the input comes back as the
  // audio, which ties each script to its number.
  service.respond([](const RecordedRequest& request) {
    std::string input = Json::parse(request.body).at("input").get<std::string>();
    if (input == "refuse") return ScriptedReply{400, "non", "text/plain"};
    return ScriptedReply{200, Json{{"audio_data", input}}.dump()};
  });
  std::set<std::string> expected;
  for (int i = 1; i <= 20; ++i) {
    std::string text = i == 7 ? "refuse" : "morceau" + std::to_string(i);
    ASSERT_TRUE(start_speech_request(std::to_string(i) + ":" + text));
    expected.insert(i == 7 ? R"(reader.audioError(7,"Mistral a refusé la demande (code 400).\nnon"))"
                           : "reader.audio(" + std::to_string(i) + ",\"data:audio/mpeg;base64," + text + "\")");
  }
  // A malformed request is turned down at once and sends nothing, which is why the service must
  // have seen 20 requests and not 21.
  EXPECT_FALSE(start_speech_request("-1:x"));
  std::set<std::string> answered;
  // Scripts arrive in any order, hence the sets. The wait ends as soon as 20 different ones are
  // in, and gives up after 2000 rounds of 5 ms, at least ten seconds.
  for (int round = 0; round < 2000 && answered.size() < expected.size(); ++round) {
    for (std::string& script : take_scripts()) answered.insert(std::move(script));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(answered, expected);
  EXPECT_EQ(service.requests().size(), 20u);
  size_t spoken = 0, refused = 0;
  for (const std::string& line : log_lines(appdata)) {
    if (std::regex_match(line, std::regex(R"(INFO  \[voix\] Voix n° \d+ : \d+ caractères en \d+\.\d\d s)"))) ++spoken;
    if (line == "ERROR [voix] Voix n° 7 impossible (6 caractères) : Mistral a refusé la demande (code 400).\nnon\n"
                "Texte : refuse")
      ++refused;
  }
  EXPECT_EQ(spoken, 19u);
  EXPECT_EQ(refused, 1u);
}
