/*
 * Checks how the service key is stored, found and shown by its end, and how the chosen voice is
 * kept. save_key trims and checks a key before it writes mistral.key; api_key reads that file
 * first and the environment variable second. Most tests work in a temporary APPDATA, and those
 * that look a key up fix the variable with KeyVariable, so the machine's own settings cannot
 * change the result.
 */
#include <gtest/gtest.h>

#include "common/platform.h"
#include "core/settings.h"
#include "mistral/keys.h"
#include "mistral/voices.h"
#include "temp_appdata.h"

namespace {

const char* const FORMAT_ERROR =
    "Cette clé n'a pas le bon format. Copiez de nouveau la clé que vous avez reçue, puis collez-la.";

// JSON null when no key is found.
Json key_end() { return service_settings()["keyEnd"]; }

}  // namespace

TEST(Keys, SavedKeysAndRefusedOnes) {
  // White space at both ends is cut before the check. What remains may have up to 200 characters,
  // all visible ASCII with no space inside. An empty result is no error: it empties the file,
  // which is how a key is removed.
  struct Case {
    std::string text;
    const char* error;   // nullptr: stored
    std::string stored;  // the file's bytes when stored
  } cases[] = {
      {std::string(200, 'k'), nullptr, std::string(200, 'k')},
      {std::string(201, 'k'), FORMAT_ERROR, ""},
      {"  \tabc-DEF_123!~\r\n", nullptr, "abc-DEF_123!~"},
      {"abc def", FORMAT_ERROR, ""},
      {"clé", FORMAT_ERROR, ""},
      {"a\x7f", FORMAT_ERROR, ""},
      {"a\x01", FORMAT_ERROR, ""},
      {"", nullptr, ""},
      {" \n ", nullptr, ""},
  };
  for (const Case& c : cases) {
    TempAppData appdata;
    // An old key is in place first, so a refused key that still wrote something would show.
    put_file(appdata.app_folder() / "mistral.key", "ancienne");
    Status saved = save_key(c.text);
    std::string file = file_text(appdata.app_folder() / "mistral.key");
    if (c.error) {
      ASSERT_FALSE(saved) << c.text;
      EXPECT_EQ(saved.error(), c.error);
      EXPECT_EQ(file, "ancienne") << "a refused key writes nothing";
    } else {
      EXPECT_TRUE(saved) << c.text;
      EXPECT_EQ(file, c.stored);
    }
  }
}

TEST(Keys, KeyEndComesFromTheFileThenTheVariable) {
  TempAppData appdata;
  {
    // The inner blocks end each variable's life before the next one is set, while the key file
    // carries over.
    KeyVariable variable(std::nullopt);
    EXPECT_EQ(key_end(), Json());
    ASSERT_TRUE(save_key("abc"));
    // A key shorter than four characters is shown whole.
    EXPECT_EQ(key_end(), "abc");
    ASSERT_TRUE(save_key("sk-0123456789"));
    EXPECT_EQ(key_end(), "6789");
    EXPECT_EQ(api_key(), "sk-0123456789");
  }
  {
    // An empty key file lets the environment through; its value is trimmed too.
    KeyVariable variable("  env-key-wxyz \n");
    ASSERT_TRUE(save_key(""));
    EXPECT_EQ(file_text(appdata.app_folder() / "mistral.key"), "");
    EXPECT_EQ(api_key(), "env-key-wxyz");
    EXPECT_EQ(key_end(), "wxyz");
  }
  {
    // A blank variable counts as no key, and the file is still empty from the block above.
    KeyVariable variable("   ");
    EXPECT_EQ(api_key(), std::nullopt);
  }
  {
    // The last four characters, not bytes.
    KeyVariable variable("clé-éèàù");
    // These four characters take eight bytes in UTF-8; cutting by bytes would leave only "àù".
    EXPECT_EQ(key_end(), "éèàù");
  }
}

TEST(Keys, KeyFileThatIsNotUtf8GivesNoCandidate) {
  TempAppData appdata;
  KeyVariable variable("depuis-env");
  // Neither byte can occur in UTF-8. The file is passed over without an error and the variable is
  // used.
  put_file(appdata.app_folder() / "mistral.key", "\xff\xfe");
  EXPECT_EQ(api_key(), "depuis-env");
}

TEST(Keys, WithoutAppDataTheKeyCannotBeSaved) {
  std::optional<std::string> saved_appdata = platform::get_env("APPDATA");
  platform::set_env("APPDATA", std::nullopt);
  Status saved = save_key("abcd");
  // Put back before the assertions, because a failed ASSERT leaves the function at once and later
  // tests would run without APPDATA.
  platform::set_env("APPDATA", saved_appdata);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Le dossier %APPDATA% est introuvable.");
}

TEST(Keys, VoiceIsStoredOnlyWhenKnownExactly) {
  TempAppData appdata;
  EXPECT_EQ(current_voice(), "voice_592");
  ASSERT_TRUE(set_voice("voice_589"));
  EXPECT_EQ(get_setting("voice"), "voice_589");
  EXPECT_EQ(current_voice(), "voice_589");
  // No trimming and no case folding, unlike for keys. A refusal leaves the stored voice as it was.
  for (std::string id : {"voice_589 ", "VOICE_589", "", "voice_1"}) {
    Status refused = set_voice(id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error(), "Cette voix n'existe pas.");
  }
  EXPECT_EQ(get_setting("voice"), "voice_589");
  // A stored voice that is not one of the four reads as the default.
  ASSERT_TRUE(set_setting("voice", "voice_999"));
  EXPECT_EQ(current_voice(), "voice_592");
  Json ids = Json::array();
  for (const Json& voice : voices_json()) ids.push_back(voice["id"]);
  EXPECT_EQ(ids, Json::parse(R"(["voice_592","voice_3137","voice_589","voice_3141"])"));
}
