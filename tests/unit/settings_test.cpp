/*
 * Runs the settings functions against a temporary application folder and compares both the values
 * they return and the exact bytes they leave on disk. Loading migrates older one-value text files
 * into settings.json; setting a value rewrites that file through a temporary one; the stored_
 * functions check a value's type and range each time it is read. The last test follows the same
 * values into the script call that fills the settings page.
 */
#include <gtest/gtest.h>

#include "app/settings_page.h"
#include "common/platform.h"
#include "core/settings.h"
#include "core/themes.h"
#include "temp_appdata.h"

namespace {

// Only builds the path; the file need not exist.
std::filesystem::path settings_file(const TempAppData& appdata) { return appdata.app_folder() / "settings.json"; }

}  // namespace

// Text is trimmed first, including the no-break space written as two bytes. For rate and
// avatar_size, digits with an optional plus become a number up to 4294967295; one more, a minus
// sign or a decimal point leaves the text as a string. Voice stays a string even when it reads 42.
// No range is checked at this stage.
TEST(Settings, MigratesTheOlderFilesAndDeletesThem) {
  struct Case {
    const char* file;
    std::string text;
    Json migrated;
  } cases[] = {
      {"rate", " 3 \r\n", 3},
      {"rate", "+3", 3},
      {"rate", "-3", "-3"},
      {"rate", "3.5", "3.5"},
      {"rate", "4294967295", 4294967295u},
      {"rate", "4294967296", "4294967296"},
      {"rate", "+", "+"},
      {"theme", "foret\n", "foret"},
      {"voice", "42", "42"},
      {"avatar_size", "", ""},
      {"avatar_size", "\xc2\xa0" "150\t", 150},
  };
  // Each case needs a fresh folder, because once settings.json exists the older files would no
  // longer be what is read.
  for (const Case& c : cases) {
    TempAppData appdata;
    put_file(appdata.app_folder() / (std::string(c.file) + ".txt"), c.text);
    // Adds no member to the result, yet it is deleted along with the file that was migrated.
    put_file(appdata.app_folder() / "style.txt", "ancien");
    Json expected = Json::object();
    expected[c.file] = c.migrated;
    EXPECT_EQ(load_settings(), expected) << c.file << " " << c.text;
    EXPECT_EQ(Json::parse(file_text(settings_file(appdata))), expected);
    EXPECT_FALSE(std::filesystem::exists(appdata.app_folder() / (std::string(c.file) + ".txt")));
    EXPECT_FALSE(std::filesystem::exists(appdata.app_folder() / "style.txt"));
  }
}

TEST(Settings, MigratesEveryOlderFileTogether) {
  TempAppData appdata;
  // Only the first entry spells out std::pair; the list's element type is deduced from it and the
  // other braces convert to that type.
  for (auto [name, text] : {std::pair{"avatar_size", "120"}, {"theme", "foret"}, {"rate", "5"}, {"voice", "voice_589"}})
    put_file(appdata.app_folder() / (std::string(name) + ".txt"), text);
  // Nothing has been loaded yet, and a missing file reads as empty text here. It shows that the
  // load on the next line is what writes the file.
  EXPECT_EQ(file_text(settings_file(appdata)), "");
  load_settings();
  EXPECT_EQ(file_text(settings_file(appdata)),
            "{\n  \"avatar_size\": 120,\n  \"rate\": 5,\n  \"theme\": \"foret\",\n  \"voice\": \"voice_589\"\n}");
  EXPECT_EQ(stored_rate(), 5);
  EXPECT_EQ(stored_avatar_size(), 120);
  EXPECT_EQ(stored_theme().code, "foret");
}

// With no value to carry over, loading writes nothing and leaves style.txt in place, unlike a load
// that migrates another file.
TEST(Settings, OnlyStyleFileMigratesNothing) {
  TempAppData appdata;
  put_file(appdata.app_folder() / "style.txt", "x");
  EXPECT_EQ(load_settings(), Json::object());
  EXPECT_FALSE(std::filesystem::exists(settings_file(appdata)));
  EXPECT_TRUE(std::filesystem::exists(appdata.app_folder() / "style.txt"));
}

// The four contents are a valid array, a valid null, cut-off JSON and bytes that are not UTF-8.
// Only an object counts as settings, so each reads as empty and a missing key gives a null value.
// The next set then starts from an empty object, and nothing of the old contents survives.
TEST(Settings, UnusableFileReadsAsEmptyAndTheNextSetReplacesIt) {
  for (std::string bad : {"[1,2]", "null", "{\"rate\":", "\xff\xfe{}"}) {
    TempAppData appdata;
    put_file(settings_file(appdata), bad);
    EXPECT_EQ(load_settings(), Json::object()) << bad;
    EXPECT_EQ(get_setting("rate"), Json()) << bad;
    ASSERT_TRUE(set_setting("rate", 4)) << bad;
    EXPECT_EQ(file_text(settings_file(appdata)), "{\n  \"rate\": 4\n}");
  }
}

// Each set reads the whole object, changes one member and writes everything back, so zz survives
// two rewrites. Keys come out sorted at every level with two-space indents and no final newline;
// arrays keep their order and the é stays as it is instead of becoming an escape.
TEST(Settings, SetKeepsUnknownMembersAndWritesSortedIndentedBytes) {
  TempAppData appdata;
  put_file(settings_file(appdata), R"({"zz":{"b":[1,"é"]},"rate":1,"onboarded":false})");
  ASSERT_TRUE(set_setting("theme", "foret"));
  ASSERT_TRUE(set_setting("onboarded", true));
  EXPECT_EQ(file_text(settings_file(appdata)),
            "{\n  \"onboarded\": true,\n  \"rate\": 1,\n  \"theme\": \"foret\",\n"
            "  \"zz\": {\n    \"b\": [\n      1,\n      \"é\"\n    ]\n  }\n}");
  EXPECT_FALSE(std::filesystem::exists(appdata.app_folder() / "settings.json.tmp"));
  EXPECT_EQ(get_setting("zz")["b"][1], "é");
}

TEST(Settings, EmptyObjectIsWrittenAsTwoBraces) {
  TempAppData appdata;
  ASSERT_TRUE(save_settings(Json::object()));
  EXPECT_EQ(file_text(settings_file(appdata)), "{}");
}

TEST(Settings, FailedSaveKeepsTheFileAndExplains) {
  TempAppData appdata;
  put_file(settings_file(appdata), R"({"rate":1})");
  // A folder where the temporary file must go: the write fails.
  std::filesystem::create_directories(appdata.app_folder() / "settings.json.tmp" / "x");
  // The inner folder x keeps the blocking folder from being empty, so a plain
  // std::filesystem::remove could not clear it away either.
  Status saved = set_setting("rate", 6);
  ASSERT_FALSE(saved);
  // The message's first line is the fixed text and the system's detail follows after a newline, so
  // only the part before the newline can be compared exactly.
  EXPECT_EQ(saved.error().substr(0, saved.error().find('\n')), SAVE_ERROR);
  EXPECT_GT(saved.error().size(), std::string(SAVE_ERROR).size() + 1);  // the system's detail follows
  EXPECT_EQ(file_text(settings_file(appdata)), R"({"rate":1})");
}

// This differs from a file with unusable contents, which the next set replaces. Here the contents
// are unknown, so a save must fail rather than lose them.
TEST(Settings, AnExistingFileThatCannotBeReadIsNeverOverwritten) {
  TempAppData appdata;
  // A folder in place of settings.json cannot be read: the settings read as the older files,
  // but nothing may replace what cannot be seen.
  std::filesystem::create_directories(settings_file(appdata) / "inside");
  put_file(appdata.app_folder() / "rate.txt", "5");
  EXPECT_EQ(stored_rate(), 5);
  // The old file must outlive this load: its value could not be stored in settings.json, so
  // deleting it would lose the rate.
  EXPECT_TRUE(std::filesystem::exists(appdata.app_folder() / "rate.txt"));
  Status saved = set_setting("theme", "foret");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().substr(0, saved.error().find('\n')), SAVE_ERROR);
  EXPECT_TRUE(std::filesystem::exists(settings_file(appdata) / "inside"));
}

TEST(Settings, WithoutAppDataEverythingIsDefaultAndSavingFails) {
  std::optional<std::string> saved_appdata = platform::get_env("APPDATA");
  platform::set_env("APPDATA", std::nullopt);
  EXPECT_EQ(load_settings(), Json::object());
  EXPECT_EQ(stored_rate(), 2);
  Status saved = set_setting("rate", 3);
  // Restored before the first ASSERT, which returns from the test on failure and would leave the
  // later tests without the variable.
  platform::set_env("APPDATA", saved_appdata);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), std::string(SAVE_ERROR) + "\nno APPDATA folder");
}

// Setting accepts any value; the readers do the checking. Rate must be an integer from 0 to 7,
// otherwise it is 2, and avatar size one from 60 to 200, otherwise 100. Even 3.0 is refused, being
// stored as a floating-point number. The 64-bit maximum would turn into -1 in a careless signed
// conversion. Each row stores one key, so the other column shows its default.
TEST(Settings, StoredValuesAsTheirReadersCheckThem) {
  struct Case {
    const char* key;
    Json stored;
    int rate, avatar;
  } cases[] = {
      {"rate", 0, 0, 100},          {"rate", 7, 7, 100},           {"rate", 8, 2, 100},
      {"rate", -1, 2, 100},         {"rate", 2.5, 2, 100},         {"rate", "3", 2, 100},
      {"rate", 3.0, 2, 100},        {"avatar_size", 59, 2, 100},   {"avatar_size", 60, 2, 60},
      {"avatar_size", 200, 2, 200}, {"avatar_size", 201, 2, 100},  {"avatar_size", 18446744073709551615u, 2, 100},
      {"avatar_size", true, 2, 100},
  };
  for (const Case& c : cases) {
    TempAppData appdata;
    ASSERT_TRUE(set_setting(c.key, c.stored));
    EXPECT_EQ(stored_rate(), c.rate) << c.key << " " << c.stored;
    EXPECT_EQ(stored_avatar_size(), c.avatar) << c.key << " " << c.stored;
  }
}

// Lookup returns a pointer to the table's own entry, or null when case or spacing differs. A
// stored theme that matches nothing, or is not a string, falls back to THEMES[0].
TEST(Settings, ThemeLookupIsExact) {
  ASSERT_NE(find_theme("foret"), nullptr);
  EXPECT_EQ(find_theme("foret"), &THEMES[1]);
  EXPECT_EQ(find_theme("braise"), &THEMES[0]);
  for (std::string_view code : {"FORET", "", "foret ", "Foret"}) EXPECT_EQ(find_theme(code), nullptr) << code;
  EXPECT_EQ(theme_panel_rgb(THEMES[0]), 0x1C1412u);
  EXPECT_EQ(theme_panel_rgb(THEMES[1]), 0x0F1A14u);
  for (Json stored : {Json("Foret"), Json("foret "), Json(1), Json()}) {
    TempAppData appdata;
    ASSERT_TRUE(set_setting("theme", stored));
    EXPECT_EQ(stored_theme().code, "braise") << stored;
  }
}

TEST(Settings, PageReceivesEverySettingWithItsRange) {
  TempAppData appdata;
  KeyVariable no_variable(std::nullopt);
  std::string script = settings_script(std::nullopt);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The members come in alphabetical order, which the expected text relies on.
  EXPECT_EQ(script.rfind("reader.settings({\"avatar\":100,\"avatarRange\":[60,200],\"keyEnd\":null,\"rate\":2,"
                         "\"theme\":\"braise\",\"voice\":\"voice_592\",\"voices\":[{",
                         0),
            0u)
      << script;
  EXPECT_TRUE(script.ends_with("}]}, null)")) << script;
  ASSERT_TRUE(set_setting("avatar_size", 150));
  ASSERT_TRUE(set_setting("theme", "foret"));
  ASSERT_TRUE(set_setting("rate", 7));
  // The second argument is null without an error and otherwise a JSON string, so the line break
  // inside the message must arrive as a backslash and n. A raw line break would end the script's
  // string literal.
  std::string with_error = settings_script("Un souci.\ndétail");
  EXPECT_NE(with_error.find("\"avatar\":150,"), std::string::npos);
  EXPECT_NE(with_error.find("\"rate\":7,\"theme\":\"foret\""), std::string::npos);
  EXPECT_TRUE(with_error.ends_with("}]}, \"Un souci.\\ndétail\")")) << with_error;
}
