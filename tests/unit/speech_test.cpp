/*
 * Checks the path from raw text to spoken clip, first piece by piece and then as a whole.
 * for_voice turns marked-up text into plain words, speech_request wraps them with the voice's id
 * into the JSON body, and speech_clip turns the reply's audio_data into a data: address or a
 * failure. The last tests run speak, which joins these steps, against a scripted service. The
 * voice comes from the stored setting, so the tests that depend on it work in a temporary APPDATA
 * folder.
 */
#include <gtest/gtest.h>

#include "core/settings.h"
#include "fake_service.h"
#include "mistral/speech.h"
#include "mistral/voices.h"
#include "temp_appdata.h"

// Each pair fixes one cleaning rule. A slash survives only between two ASCII digits, so 12/03/2024
// stays whole while oui/non gets a blank. Symbols read as words get blanks around them (x≤y), and
// runs of blanks, tabs, line ends, U+00A0 and U+2028 shrink to one blank, with none left at either
// end.
TEST(ForVoice, CleansTheTextForTheVoice) {
  struct Case {
    const char* text;
    const char* spoken;
  } cases[] = {
      {"## Chapitre *un* : **le départ**", "Chapitre un : le départ"},
      {"[lien](adresse) `code` {x}", "lien(adresse) code x"},
      {"#*#**", ""},
      {"Le 12/03/2024 à 9/10", "Le 12/03/2024 à 9/10"},
      {"oui/non", "oui non"},
      {"/début et fin/", "début et fin"},
      {"/", ""},
      {"1/*2", "1 2"},  // the slash's right neighbour is the star, not the digit
      {"1*/2", "1 2"},
      {"3/é", "3 é"},
      {"\xd9\xa1/\xd9\xa2", "\xd9\xa1 \xd9\xa2"},  // Arabic-Indic digits are not ASCII digits
      {"nom_de_fichier et C:\\dossier", "nom de fichier et C: dossier"},
      {"a < b", "a inférieur à b"},
      {"a>b", "a supérieur à b"},
      {"≥", "supérieur ou égal à"},
      {"x≤y", "x inférieur ou égal à y"},
      {"moi@exemple.fr", "moi arobase exemple.fr"},
      {"2^10 ~5", "2 puissance 10 environ 5"},
      {"50 % | a & b = c + d !", "50 % | a & b = c + d !"},
      {"  un\t\tdeux\r\ntrois\xc2\xa0quatre\xe2\x80\xa8 ", "un deux trois quatre"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(for_voice(c.text), c.spoken) << c.text;
}

TEST(Speech, RequestBodyIsTheCleanedTextInTheVoiceWithSortedKeys) {
  EXPECT_EQ(json_compact(speech_request(for_voice("# L'été *chaud*"), "voice_589")),
            R"({"input":"L'été chaud","model":"voxtral-mini-tts-3-0","response_format":"mp3","voice_id":"voice_589"})");
  // Stars alone clean down to nothing, and the body is still built with an empty input: the
  // builder does not refuse it.
  EXPECT_EQ(json_compact(speech_request(for_voice("**"), "voice_592")),
            R"({"input":"","model":"voxtral-mini-tts-3-0","response_format":"mp3","voice_id":"voice_592"})");
}

TEST(Speech, ClipFromTheReply) {
  EXPECT_EQ(*speech_clip(Json::parse(R"({"audio_data":"SUQzBA==","id":"x"})")), "data:audio/mpeg;base64,SUQzBA==");
  // Not checked here: the page finds out whether it plays.
  EXPECT_EQ(*speech_clip(Json::parse(R"({"audio_data":"pas du base64 !"})")),
            "data:audio/mpeg;base64,pas du base64 !");
  // These replies are all valid JSON but hold no non-empty string under audio_data, and three are
  // not even objects. Each must end as the same failure text, not as an exception from the JSON
  // library.
  for (const char* reply : {R"({"audio_data":""})", R"({})", R"({"audio_data":null})", R"({"audio_data":12})",
                            R"({"audio_data":["SUQz"]})", R"(["SUQz"])", R"("SUQz")", "null"}) {
    Result<std::string> clip = speech_clip(Json::parse(reply));
    ASSERT_FALSE(clip.ok()) << reply;
    EXPECT_EQ(clip.error(), "La voix de Mistral n'a rien renvoyé.") << reply;
  }
}

TEST(Voices, CurrentVoiceIsTheSettingOnlyWhenItIsExactlyAKnownId) {
  TempAppData appdata;
  // Nothing is stored yet in the fresh folder, so this is the default voice.
  EXPECT_EQ(current_voice(), "voice_592");
  struct Case {
    Json stored;
    const char* voice;
  } cases[] = {
      {"voice_3141", "voice_3141"}, {"voice_589", "voice_589"}, {"voice_31411", "voice_592"},
      {"Voice_3141", "voice_592"},  {" voice_3141", "voice_592"}, {3141, "voice_592"},
      {nullptr, "voice_592"},       {Json::array({"voice_3141"}), "voice_592"},
  };
  for (const Case& c : cases) {
    // Storing an unknown voice succeeds; the check happens when it is read. The JSON type counts
    // as well, so the number 3141 and a one-element array both fall back to voice_592.
    ASSERT_TRUE(set_setting("voice", c.stored).ok());
    EXPECT_EQ(current_voice(), c.voice) << c.stored.dump();
  }
}

TEST(Voices, ListInTableOrder) {
  EXPECT_EQ(json_compact(voices_json()),
            R"([{"id":"voice_592","name":"Marie"},{"id":"voice_3137","name":"Manon"},)"
            R"({"id":"voice_589","name":"Léa"},{"id":"voice_3141","name":"Camille"}])");
}

// Members are built in this order and destroyed in reverse, so the service goes away before the
// key variable and APPDATA are restored. Each test gets its own set.
class Speak : public ::testing::Test {
 protected:
  TempAppData appdata;
  KeyVariable key{"sk-test"};
  FakeService service;
};

TEST_F(Speak, SendsTheCleanedTextInTheChosenVoiceAndReturnsTheClip) {
  ASSERT_TRUE(set_setting("voice", "voice_3137").ok());
  service.queue("audio/speech", {{200, R"({"audio_data":"SUQzBAAA","usage":{}})"}});
  Result<std::string> clip = speak("Le 1/2 **gras**\n<fin>");
  ASSERT_TRUE(clip) << clip.error();
  EXPECT_EQ(*clip, "data:audio/mpeg;base64,SUQzBAAA");
  std::vector<RecordedRequest> sent = service.requests();
  // One call to speak makes exactly one request.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].url.ends_with("/v1/audio/speech")) << sent[0].url;
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  // The slash in 1/2 stands between digits and stays, the stars go, the line end becomes a blank,
  // and < and > become words whose outer blanks are trimmed at the end.
  EXPECT_EQ(sent[0].body, R"({"input":"Le 1/2 gras inférieur à fin supérieur à","model":"voxtral-mini-tts-3-0",)"
                          R"("response_format":"mp3","voice_id":"voice_3137"})");
}

TEST_F(Speak, FailuresComeBackAsTheirTexts) {
  struct Case {
    ScriptedReply reply;
    std::string error;
  } cases[] = {
      {{200, R"({"audio_data":""})"}, "La voix de Mistral n'a rien renvoyé."},
      {{200, R"({"id":"x"})"}, "La voix de Mistral n'a rien renvoyé."},
      {{200, "<html>"}, "La réponse de Mistral est illisible.\n"},
      {{400, R"({"detail":"voix inconnue"})"}, "Mistral a refusé la demande (code 400).\n{\"detail\":\"voix inconnue\"}"},
      {{200, "", "", "connection refused"}, "Je n'arrive pas à joindre Mistral. Vérifiez la connexion à Internet.\n"
                                            "connection refused"},
  };
  for (Case& c : cases) {
    service.queue("audio/speech", {c.reply});
    Result<std::string> clip = speak("Bonjour");
    ASSERT_FALSE(clip.ok()) << c.error;
    // Only the start is compared. For the <html> reply the expected text stops after the line end,
    // which leaves the wording of the detail that follows free.
    EXPECT_EQ(clip.error().substr(0, c.error.size()), c.error);
  }
}
