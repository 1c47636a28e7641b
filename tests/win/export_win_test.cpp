// The export under Wine: the prefix's Downloads folder, names that exist, device names, a folder
// that refuses files, and Explorer started from the Windows folder (recorded, not run).
#include <windows.h>

#include <gtest/gtest.h>

#include "common/platform.h"
#include "common/win_text.h"
#include "report/downloads.h"
#include "report/export.h"
#include "report/file_name.h"
#include "unit/temp_appdata.h"

namespace {

const std::string FRAME = [] {
  // The length is passed explicitly because the last of the four bytes is NUL, and a plain C
  // string would end before it. The rest is filled with 'a' up to 417 bytes, so an exported file
  // can be compared byte for byte.
  std::string f("\xFF\xFB\x90\x00", 4);
  f.resize(417, 'a');
  return f;
}();

struct Started {
  std::filesystem::path program;
  std::wstring command_line;
};

class ExportWin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook replaces the real program start with a record, so no Explorer opens during the
    // tests. It captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    set_program_start_for_tests([this](const std::filesystem::path& program, const std::wstring& command_line) {
      started.push_back({program, command_line});
    });
  }
  void TearDown() override {
    set_program_start_for_tests({});
    // The error code overload keeps a name that was never created from throwing here, so the
    // remaining files are still removed.
    std::error_code ignored;
    for (const auto& path : made) std::filesystem::remove(path, ignored);
  }
  // Runs the export as the program does, into place, and gives back the page's answer.
  std::string export_now(const std::string& name, const ExportPlace& place) {
    std::vector<std::string> scripts;
    // The state already holds two frames, so a successful export writes FRAME twice, 834 bytes.
    run_export({ExportState::Kind::collecting, {FRAME, FRAME}, {}}, name, place, [] { return true; },
               [&](std::string script) { scripts.push_back(script); });
    // Exactly one script counts as an answer. None or several give an empty string, which matches
    // no expected answer, so a doubled reply fails the test as a missing one does.
    return scripts.size() == 1 ? scripts[0] : "";
  }
  static std::vector<std::wstring> folder_names(const std::filesystem::path& folder) {
    std::vector<std::wstring> names;
    // The iteration order is unspecified, so the tests rely only on how many names come back.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
  }

  TempAppData appdata;
  std::vector<Started> started;
  // These files lie in the prefix's own Downloads folder, outside the temporary folder, so each
  // has to be removed by name.
  std::vector<std::filesystem::path> made;
};

}  // namespace

TEST_F(ExportWin, SavesInThePrefixDownloadsUnderAFreeNameAndSelectsItInExplorer) {
  std::optional<std::filesystem::path> downloads = downloads_folder();
  ASSERT_TRUE(downloads);
  EXPECT_EQ(downloads->filename(), L"Downloads");
  EXPECT_TRUE(std::filesystem::is_directory(*downloads));
  // The process id keeps test processes running side by side from taking each other's names in the
  // shared Downloads folder.
  std::string name = "lettre " + std::to_string(platform::process_id()) + ".pdf";
  std::filesystem::path first = *downloads / win::wide(name + ".mp3");
  std::filesystem::path second = *downloads / win::wide(name + " (2).mp3");
  std::filesystem::path third = *downloads / win::wide(name + " (3).mp3");
  // The names are listed before the first file is written, so TearDown cleans up even when a check
  // stops the test halfway.
  made = {first, second, third};
  put_file(first, "one");
  put_file(second, "two");

  // The plain name and "(2)" are taken, so the export has to settle on "(3)". The document's own
  // .pdf stays in the name, and .mp3 goes after the number.
  EXPECT_EQ(export_now(name, {downloads_folder, show_in_explorer}), "reader.exported(null)");
  EXPECT_EQ(file_text(third), FRAME + FRAME);
  EXPECT_EQ(file_text(first), "one");
  EXPECT_EQ(file_text(second), "two");

  wchar_t windows[MAX_PATH];
  UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  std::filesystem::path explorer = std::filesystem::path(std::wstring(windows, length)) / L"explorer.exe";
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, explorer);
  // The program is repeated as the first quoted argument, and the path is quoted on its own
  // directly after "/select,", with no space between them.
  EXPECT_EQ(started[0].command_line, L"\"" + explorer.wstring() + L"\" /select,\"" + third.wstring() + L"\"");
  EXPECT_TRUE(std::filesystem::exists(explorer)) << "Explorer stands in the Windows folder";
}

TEST_F(ExportWin, ADeviceNameGivesARealFileAndNineHundredNinetyNineNamesAreTheMost) {
  std::filesystem::path folder = appdata.root() / L"Downloads";
  std::filesystem::create_directories(folder);
  ExportPlace place{[folder] { return std::optional(folder); }, show_in_explorer};
  // Windows reserves these names in any letter case and also with an extension, so writing to
  // nul.pdf could reach the null device instead of a file. The leading underscore makes each an
  // ordinary name.
  const std::pair<const char*, const wchar_t*> devices[] = {
      {"nul.pdf", L"_nul.pdf.mp3"}, {"CON", L"_CON.mp3"}, {"com1.txt", L"_com1.txt.mp3"}};
  for (const auto& [name, file] : devices) {
    EXPECT_EQ(export_now(name, place), "reader.exported(null)") << name;
    EXPECT_EQ(file_text(folder / file), FRAME + FRAME) << name;
  }
  EXPECT_EQ(folder_names(folder).size(), 3u);
  // Numbers 1 to 999 take every name the next export may try, so it has to give up instead of
  // going on to 1000.
  for (std::uint32_t i = 1; i <= 999; ++i)
    put_file(folder / win::wide(numbered_file_name("plein", i, ".mp3")), "");
  // The line break inside the message arrives as a backslash and an n, because the answer is a
  // script and the text stands in a string literal there.
  EXPECT_EQ(export_now("plein", place),
            "reader.exported(\"L'audio n'a pas pu être enregistré.\\ntoo many files with this name\")");
  EXPECT_EQ(folder_names(folder).size(), 3u + 999);
  // The three starts belong to the device names above, so the failed export opened no Explorer.
  EXPECT_EQ(started.size(), 3u);
}

// A folder that refuses new files; the ExportReadOnlyFolder test makes one (an immutable Linux
// folder) and runs this with its path, since Wine as root ignores the read-only bits.
TEST_F(ExportWin, AFolderThatRefusesFilesGivesTheSystemsTextAndNoFile) {
  std::optional<std::string> refusing = platform::get_env("LIRELLE_REFUSING_FOLDER");
  if (!refusing) GTEST_SKIP() << "run by the ExportReadOnlyFolder test, which prepares the folder";
  std::filesystem::path folder = platform::path_from_utf8(*refusing);
  std::string answer = export_now("lettre.pdf", {[folder] { return std::optional(folder); }, show_in_explorer});
  // Only the beginning is compared, since the system's own text follows it and depends on the
  // system. The next check requires that text not to be empty: the answer must be longer than the
  // prefix with its closing quote and bracket.
  EXPECT_EQ(answer.rfind("reader.exported(\"L'audio n'a pas pu être enregistré.\\n", 0), 0u) << answer;
  EXPECT_GT(answer.size(), std::string("reader.exported(\"L'audio n'a pas pu être enregistré.\\n\")").size()) << answer;
  EXPECT_TRUE(folder_names(folder).empty());
  EXPECT_TRUE(started.empty());
}
