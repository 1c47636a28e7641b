// Speech recognition with the real WinHTTP client against the stand-in: the form arrives unchanged.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "mistral/transcription.h"
#include "service_stand_in.h"
#include "unit/fake_service.h"

namespace {

class TranscriptionWin : public ::testing::Test {
 protected:
  void SetUp() override { set_service_base_url(service.base_url()); }
  void TearDown() override { set_service_base_url(LIRELLE_DEFAULT_SERVICE_BASE_URL); }

  TempAppData appdata;
  KeyVariable key{"key-123"};
  ServiceStandIn service;
};

std::string fixture(const char* name) {
  return file_text(platform::path_from_utf8(std::string(LIRELLE_SOURCE_DIR) + "/tests/fixtures/" + name));
}

TEST_F(TranscriptionWin, UploadsTheFormByteForByteAndReturnsTheTrimmedText) {
  // The small fixture, and a recording of two megabytes holding every byte value.
  std::string large(2 << 20, '\0');
  // The cast keeps the low 8 bits: i = 1 gives 7919 >> 3 = 989, stored as 221. Zeros and line
  // breaks inside the recording thus get tested too.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) >> 3);
  struct Case {
    std::string wav, body;
  } cases[] = {
      {fixture("question.wav"), fixture("transcription_body.bin")},
      {large, transcription_body(large)},
  };
  ASSERT_EQ(cases[0].body.size(), 375u);
  for (const Case& c : cases) {
    // Clears the record, so that the single request counted below is this case's own.
    service.control("reset");
    Result<std::string> text = transcribe(c.wav);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "Bonjour, ceci est un essai.");
    Json sent = service.requests("audio/transcriptions");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["target"], "/v1/audio/transcriptions");
    EXPECT_EQ(recorded_header(sent[0], "Content-Type"), "multipart/form-data; boundary=qoqlmgm-pfnn-8a9q5p");
    // The form adds 323 bytes around the recording: the small one has 375 - 323 = 52 bytes.
    EXPECT_EQ(sent[0]["body_size"], c.wav.size() + 323);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes on a failure.
    EXPECT_TRUE(base64_decode(sent[0]["body_base64"].get<std::string>()) == c.body);
  }
}

TEST_F(TranscriptionWin, BrokenAndUnreadableReplies) {
  struct Case {
    const char* reply;
    std::string error;
  } cases[] = {
      {R"({"status":200,"json":{"text":"coupé"},"fault":"cut"})", "La réponse de Mistral est incomplète.\n"},
      {R"({"status":200,"body":"<html>"})", "La réponse de Mistral est illisible.\n"},
  };
  for (const Case& c : cases) {
    service.queue("audio/transcriptions", Json::array({Json::parse(c.reply)}));
    Result<std::string> text = transcribe("RIFF");
    ASSERT_FALSE(text) << c.reply;
    // Only the fixed first line is compared; the next check demands that some detail follows it.
    EXPECT_EQ(text.error().substr(0, c.error.size()), c.error) << text.error();
    EXPECT_GT(text.error().size(), c.error.size()) << "no detail: " << text.error();
  }
}

}  // namespace
