#include <gtest/gtest.h>

#include "common/platform.h"
#include "mistral/transcription.h"

static std::string fixture(const char* name) {
  platform::FileRead read =
      platform::read_file(platform::path_from_utf8(std::string(LIRELLE_SOURCE_DIR) + "/tests/fixtures/" + name));
  EXPECT_EQ(read.outcome, platform::FileRead::Outcome::ok) << name;
  return read.bytes;
}

TEST(Transcription, BodyIsTheFormAroundTheRecordingByteForByte) {
  std::string wav = fixture("question.wav");
  std::string expected = fixture("transcription_body.bin");
  ASSERT_EQ(wav.size(), 52u);
  std::string body = transcription_body(wav);
  EXPECT_EQ(body.size(), wav.size() + 323);
  EXPECT_EQ(body, expected);
  // No recording still sends every head and the closing.
  std::string empty = transcription_body("");
  EXPECT_EQ(empty.size(), 323u);
  EXPECT_EQ(empty, expected.substr(0, 296) + expected.substr(expected.size() - 27));
  EXPECT_EQ(std::string(TRANSCRIPTION_CONTENT_TYPE), std::string("multipart/form-data; boundary=") + MULTIPART_BOUNDARY);
}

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
  for (const char* reply : {"<html>erreur</html>", "", R"({"text":"coupé)"}) {
    Result<std::string> text = transcription_text(reply);
    ASSERT_FALSE(text.ok()) << reply;
    const std::string first = "La réponse de Mistral est illisible.\n";
    EXPECT_EQ(text.error().substr(0, first.size()), first) << reply;
    EXPECT_GT(text.error().size(), first.size()) << "the parser's description follows";
  }
}
