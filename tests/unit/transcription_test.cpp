/*
 * Checks the transcription call at three levels: the bytes of the multipart form, the reading of a
 * reply's text, and the whole call through a fake service. The first two groups call
 * transcription_body and transcription_text directly, with no key or service. The Transcribe
 * fixture adds a temporary data folder, a key and the fake, and a reply must be queued before the
 * call that consumes it. The binary fixture is the reference for both the form built alone and the
 * form sent.
 */
#include <gtest/gtest.h>

#include "common/platform.h"
#include "fake_service.h"
#include "mistral/transcription.h"

static std::string fixture(const char* name) {
  platform::FileRead read =
      platform::read_file(platform::path_from_utf8(std::string(LIRELLE_SOURCE_DIR) + "/tests/fixtures/" + name));
  // Only records a failure and goes on, so a missing fixture gives whatever bytes were read and
  // the caller's own size or content check fails too.
  EXPECT_EQ(read.outcome, platform::FileRead::Outcome::ok) << name;
  return read.bytes;
}

TEST(Transcription, BodyIsTheFormAroundTheRecordingByteForByte) {
  std::string wav = fixture("question.wav");
  std::string expected = fixture("transcription_body.bin");
  // The recording's size is pinned because the log test counts on it: 52 bytes of sound plus 323
  // of form make the 375 it looks for.
  ASSERT_EQ(wav.size(), 52u);
  std::string body = transcription_body(wav);
  EXPECT_EQ(body.size(), wav.size() + 323);
  EXPECT_EQ(body, expected);
  // No recording still sends every head and the closing.
  std::string empty = transcription_body("");
  EXPECT_EQ(empty.size(), 323u);
  // The 323 bytes are 296 of heads before the recording and 27 of closing after it, so cutting the
  // recording out of the fixture must give the empty form.
  EXPECT_EQ(empty, expected.substr(0, 296) + expected.substr(expected.size() - 27));
  EXPECT_EQ(std::string(TRANSCRIPTION_CONTENT_TYPE), std::string("multipart/form-data; boundary=") + MULTIPART_BOUNDARY);
}

// Trimming covers the no-break space as well as ASCII blanks. Valid JSON without a usable text,
// whether the field is null, absent, a number or the root is no object, gives an empty text and
// not an error.
TEST(Transcription, ReplyText) {
  struct Case {
    const char* reply;
    const char* text;
  } cases[] = {
      {R"({"text":"  Quelle heure est-il ?\r\n","language":"fr"})", "Quelle heure est-il ?"},
      {R"({"text":"\u00a0\n\t"})", ""},
      {R"({"text":null})", ""},
      {R"({"language":"fr"})", ""},
      {R"({"text":42})", ""},
      {R"(["texte"])", ""},
      {R"("texte")", ""},
  };
  for (const Case& c : cases) {
    Result<std::string> text = transcription_text(c.reply);
    ASSERT_TRUE(text.ok()) << c.reply;
    EXPECT_EQ(*text, c.text) << c.reply;
  }
}

TEST(Transcription, ReplyThatIsNotJsonIsUnreadable) {
  // The last reply is a JSON string cut before its closing quote, so it fails in the parser like
  // the HTML page and the empty body.
  for (const char* reply : {"<html>erreur</html>", "", R"({"text":"coupé)"}) {
    Result<std::string> text = transcription_text(reply);
    ASSERT_FALSE(text.ok()) << reply;
    const std::string first = "La réponse de Mistral est illisible.\n";
    EXPECT_EQ(text.error().substr(0, first.size()), first) << reply;
    EXPECT_GT(text.error().size(), first.size()) << "the parser's description follows";
  }
}

class Transcribe : public ::testing::Test {
 protected:
  TempAppData appdata;
  KeyVariable key{"sk-test"};
  FakeService service;
};

TEST_F(Transcribe, UploadsTheFormAndReturnsTheTrimmedText) {
  service.queue("audio/transcriptions", {{200, R"({"text":" Lis le chapitre deux. \n","model":"m"})"}});
  Result<std::string> text = transcribe(fixture("question.wav"));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Lis le chapitre deux.");
  std::vector<RecordedRequest> sent = service.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].url.ends_with("/v1/audio/transcriptions")) << sent[0].url;
  // The boundary is written out here, so changing the constant alone fails this test.
  EXPECT_EQ(sent[0].header("Content-Type"), "multipart/form-data; boundary=qoqlmgm-pfnn-8a9q5p");
  EXPECT_EQ(sent[0].body, fixture("transcription_body.bin"));
  // The INFO line reports the whole form's size.
  bool logged = false;
  for (const std::string& line : log_lines(appdata))
    logged = logged || (line.starts_with("INFO  [mistral] audio/transcriptions : code 200 en ") &&
                        line.ends_with(" s (375 octets envoyés)"));
  EXPECT_TRUE(logged);
}

TEST_F(Transcribe, Failures) {
  struct Case {
    ScriptedReply reply;
    std::string error;
  } cases[] = {
      {{200, R"({"text":"début)", "application/json", std::nullopt, "connection reset"},
       "La réponse de Mistral est incomplète.\nconnection reset"},
      {{200, "pas du JSON"}, "La réponse de Mistral est illisible.\n"},
      {{401, "{}"}, "La clé API Mistral est refusée : appuyez sur la touche P pour la changer dans les paramètres."},
  };
  for (Case& c : cases) {
    // One reply per case is enough because none of these is retried. The recording is empty since
    // only the reply matters.
    service.queue("audio/transcriptions", {c.reply});
    Result<std::string> text = transcribe("");
    ASSERT_FALSE(text.ok()) << c.error;
    EXPECT_EQ(text.error().substr(0, c.error.size()), c.error);
    // An expected error ending in a newline is only the start, and a detail must follow it. For
    // the others it is enough that the error is not empty.
    EXPECT_GT(text.error().size(), c.error.ends_with("\n") ? c.error.size() : 0);
  }
  // Invalid UTF-8: replaced in a text media type, else the reply cannot be read.
  service.queue("audio/transcriptions", {{200, "{\"text\":\"caf\xff\"}", "Text/Plain; charset=utf-8"},
                                         {200, "{\"text\":\"caf\xff\"}", "application/json"}});
  Result<std::string> replaced = transcribe("");
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(*replaced, "caf\uFFFD");
  Result<std::string> refused = transcribe("");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "La réponse de Mistral est incomplète.\nla réponse n'est pas de l'UTF-8 valide");
  // Nothing said: an empty text, not an error.
  service.queue("audio/transcriptions", {{200, R"({"text":null})"}});
  Result<std::string> silence = transcribe("");
  ASSERT_TRUE(silence) << silence.error();
  EXPECT_EQ(*silence, "");
}
