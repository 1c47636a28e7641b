// The support report on Windows, under Wine with the stand-ins: tar.exe (Debian's bsdtar) in the
// prefix's System folder, a recording Simple MAPI provider registered as the mail client, and the
// mailto: link, the new Outlook's start and Explorer recorded through their seams.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/win_text.h"
#include "core/app_path.h"
#include "core/system_programs_win.h"
#include "report/downloads.h"
#include "report/mail.h"
#include "report/mail_win.h"
#include "report/support.h"
#include "report/support_win.h"
#include "unit/log_reading.h"
#include "unit/temp_appdata.h"
#include "win/program_child.h"

namespace {

using program_test::beside_tests;

const std::wstring USER_CHOICE = L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\mailto\\UserChoice";

// The size is in bytes and includes the closing null: two characters take (2 + 1) * 2 = 6 bytes. A
// null name writes the key's default value, and a missing key is created.
void set_string(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  RegSetKeyValueW(root, key.c_str(), name, REG_SZ, value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t)));
}

// The system's share as the program connects it, with the stand-ins in place for one test.
class SupportOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::filesystem::path> tar = system_program(L"tar.exe");
    ASSERT_TRUE(tar);
    // FALSE lets the copy replace a tar.exe left there by an earlier test.
    CopyFileW(beside_tests(L"stand-ins\\tar.exe").c_str(), tar->c_str(), FALSE);
    // The default value names the mail client, and DLLPath under that client's own key leads to
    // the recording library.
    set_string(HKEY_LOCAL_MACHINE, L"Software\\Clients\\Mail", nullptr, L"LirelleTestMail");
    set_string(HKEY_LOCAL_MACHINE, L"Software\\Clients\\Mail\\LirelleTestMail", L"DLLPath",
               beside_tests(L"stand-ins\\lirelle_test_mapi.dll").wstring());
    // The record lies in this test's own temporary folder, so it cannot hold the mail of another
    // test.
    record_ = appdata_.root() / "mapi-record.txt";
    SetEnvironmentVariableW(L"LIRELLE_MAPI_RECORD", record_.c_str());
    SetEnvironmentVariableW(L"LIRELLE_MAPI_RESULT", nullptr);
    connect_support_system();
    // The clock is set after connect_support_system, so that connecting cannot put another one in
    // its place. The time 9:05:07 becomes 09-05-07 in the archive's name.
    support_system().now = [] { return platform::LocalTime{2026, 12, 15, 9, 5, 7, 0}; };
    // The recorders hold this, so TearDown must take them out before the fixture is gone.
    // link_opens_ is read at each call, which lets a test change it after SetUp.
    set_mail_launchers_for_tests({[this](const std::wstring& link) {
                                    links_.push_back(win::narrow(link));
                                    return link_opens_;
                                  },
                                  [this](const std::filesystem::path& draft) {
                                    drafts_.push_back(draft);
                                    return true;
                                  }});
    set_program_start_for_tests([this](const std::filesystem::path&, const std::wstring& command_line) {
      explorer_.push_back(win::narrow(command_line));
    });
    std::filesystem::path folder = *app_path("");
    // The log and the settings belong in the archive. The key file lies beside them so that a test
    // can prove it is left out.
    put_file(folder / "logs/2026/12/2026-12-15.log", "une ligne\n");
    put_file(folder / "settings.json", "{\"theme\":\"foret\"}");
    put_file(folder / "mistral.key", "cle-secrete-0000");
  }
  void TearDown() override {
    // Without this, the test that expects no mail program would find the one chosen by an earlier
    // test.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, USER_CHOICE.c_str(), L"ProgId");
    set_mail_launchers_for_tests({});
    set_program_start_for_tests({});
    SetEnvironmentVariableW(L"LIRELLE_MAPI_RECORD", nullptr);
    SetEnvironmentVariableW(L"LIRELLE_MAPI_RESULT", nullptr);
    std::error_code ignored;
    // The error code keeps remove from throwing when the archive cannot be deleted.
    if (std::optional<std::filesystem::path> downloads = downloads_folder())
      std::filesystem::remove(*downloads / archive_name(), ignored);
  }
  // Follows from the fixed clock in SetUp: change both together.
  static std::wstring archive_name() { return L"Lirelle-logs-2026-12-15_09-05-07.zip"; }
  // The Downloads folder must exist for this call: the optional is used without a test.
  std::filesystem::path archive() const { return *downloads_folder() / archive_name(); }
  // The archive's names, as tar lists them.
  std::vector<std::string> archived() const {
    // If tar cannot be run the list is empty, which fails the comparison with the expected names.
    Result<ProgramOutput> listed = run_system_program(L"tar.exe", {"-t", "-f", platform::path_to_utf8(archive())});
    std::vector<std::string> names;
    if (!listed) return names;
    std::string line;
    for (char c : listed->output)
      if (c == '\n') {
        // tar may end its lines with \r\n; a \r left on would make each name differ from the
        // expected one.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        names.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    return names;
  }
  std::string mapi_record() const { return file_text(record_); }

  // These tests share the prefix's mail settings and Downloads: one at a time.
  program_test::ProgramTurn turn_{L"LirelleTestSupportTurn"};
  // APPDATA with blanks and accents, so that every argument to tar needs its quotes.
  TempAppData appdata_{"Jean Paul é"};
  std::filesystem::path record_;
  // What the link recorder answers: false plays a computer where no program opens mailto: links.
  bool link_opens_ = true;
  std::vector<std::string> links_, explorer_;
  std::vector<std::filesystem::path> drafts_;
};

TEST_F(SupportOnWindows, SimpleMapiGetsTheMailWithTheArchiveOfTheLogsAndSettingsButNotTheKey) {
  set_string(HKEY_CURRENT_USER, USER_CHOICE, L"ProgId", L"Thunderbird.Url.mailto");
  run_support_report("{\"audio\":null}");
  std::string record = mapi_record();
  EXPECT_NE(record.find("flags=9\n"), std::string::npos) << record;
  EXPECT_NE(record.find("subject=Lirelle : signalement d'un problème du 2026-12-15\n"), std::string::npos) << record;
  EXPECT_NE(record.find("body=Bonjour,\r\n\r\nDécrivez le problème"), std::string::npos) << record;
  EXPECT_NE(record.find(std::string("name=") + SUPPORT_ADDRESS + "\naddress=SMTP:" + SUPPORT_ADDRESS + "\n"),
            std::string::npos);
  EXPECT_NE(record.find("class=1\n"), std::string::npos);
  // One file is attached, under the archive's bare name. The position 4294967295 is -1 read as an
  // unsigned 32-bit number.
  EXPECT_NE(record.find("files=1\nposition=4294967295\npath=" + platform::path_to_utf8(archive()) +
                        "\nfile=Lirelle-logs-2026-12-15_09-05-07.zip\n"),
            std::string::npos)
      << record;
  // The whole list is compared, so mistral.key or any other extra file in the archive fails the
  // test. The names are relative to the program's folder.
  EXPECT_EQ(archived(), (std::vector<std::string>{"logs/2026/12/2026-12-15.log", "settings.json"}));
  EXPECT_TRUE(links_.empty());
  EXPECT_TRUE(program_test::log_holds(appdata_, "INFO  [support] E-mail ouvert avec Simple MAPI, le ZIP est joint."));
  EXPECT_TRUE(program_test::log_holds(appdata_, "INFO  [support] Messagerie des liens mailto : « Thunderbird.Url.mailto » ()"));
}

TEST_F(SupportOnWindows, AClosedMapiWindowIsASuccessAndAnyOtherAnswerFallsBackToTheLink) {
  set_string(HKEY_CURRENT_USER, USER_CHOICE, L"ProgId", L"Outlook.URL.mailto.15");
  SetEnvironmentVariableW(L"LIRELLE_MAPI_RESULT", L"1");
  EXPECT_TRUE(send_support_report(std::nullopt));
  EXPECT_TRUE(links_.empty());
  SetEnvironmentVariableW(L"LIRELLE_MAPI_RESULT", L"2");
  EXPECT_TRUE(send_support_report(std::nullopt));
  // links_ and explorer_ are not cleared between the two sends, so one entry in each shows that
  // only the second send opened a link and Explorer.
  ASSERT_EQ(links_.size(), 1u);
  // %20%3A%20 is the blank, colon and blank after Lirelle, percent-encoded for the link.
  EXPECT_TRUE(links_[0].starts_with(std::string("mailto:") + SUPPORT_ADDRESS + "?subject=Lirelle%20%3A%20"));
  EXPECT_TRUE(program_test::log_holds(appdata_, "WARN  [support] Échec de Simple MAPI (code 2)."));
  ASSERT_EQ(explorer_.size(), 1u);
  EXPECT_NE(explorer_[0].find("/select,\"" + platform::path_to_utf8(archive()) + "\""), std::string::npos);
}

TEST_F(SupportOnWindows, AMapiLibraryBesideTheProgramIsNeverLoaded) {
  // The program's own folder comes early in the usual Windows library search, so a load by bare
  // name could pick up this copy.
  std::filesystem::path planted = beside_tests(L"mapi32.dll");
  ASSERT_TRUE(CopyFileW(beside_tests(L"stand-ins\\lirelle_test_mapi.dll").c_str(), planted.c_str(), FALSE));
  set_string(HKEY_CURRENT_USER, USER_CHOICE, L"ProgId", L"Thunderbird.Url.mailto");
  EXPECT_TRUE(send_support_report(std::nullopt));
  wchar_t name[MAX_PATH] = {};
  // If no mapi32.dll is loaded, name stays empty and so does its parent path, which also differs
  // from the planted folder.
  if (HMODULE mapi = GetModuleHandleW(L"mapi32.dll")) GetModuleFileNameW(mapi, name, MAX_PATH);
  EXPECT_NE(std::filesystem::path(name).parent_path(), planted.parent_path()) << win::narrow(name);
  // The checks before this are EXPECT, so the copy is deleted even when one of them fails, and
  // later tests do not meet it.
  DeleteFileW(planted.c_str());
}

TEST_F(SupportOnWindows, TheNewOutlookGetsADraftNamedLikeTheArchive) {
  set_string(HKEY_CURRENT_USER, USER_CHOICE, L"ProgId", L"AppXLirelleTestOlk");
  // The ProgId is invented, so its name alone says nothing of the new Outlook; the AppUserModelID
  // under it does.
  set_string(HKEY_CLASSES_ROOT, L"AppXLirelleTestOlk\\Application", L"AppUserModelID",
             L"Microsoft.OutlookForWindows_8wekyb3d8bbwe!Microsoft.OutlookforWindows");
  EXPECT_TRUE(send_support_report(std::string("L'écran reste noir.")));
  ASSERT_EQ(drafts_.size(), 1u);
  EXPECT_EQ(drafts_[0].filename(), L"Lirelle-logs-2026-12-15_09-05-07.eml");
  std::string draft = file_text(drafts_[0]);
  // X-Unsent: 1 makes Outlook open the file as a message still to be sent, not as one received.
  EXPECT_TRUE(draft.starts_with(std::string("X-Unsent: 1\r\nTo: ") + SUPPORT_ADDRESS + "\r\n"));
  EXPECT_NE(draft.find("Content-Disposition: attachment; filename=\"Lirelle-logs-2026-12-15_09-05-07.zip\""),
            std::string::npos);
  EXPECT_TRUE(links_.empty());
  EXPECT_TRUE(program_test::log_holds(appdata_, "INFO  [support] Brouillon ouvert dans le nouvel Outlook, le ZIP est joint."));
  // TearDown deletes neither the draft nor the class key, so the test removes both itself.
  std::filesystem::remove(drafts_[0]);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"AppXLirelleTestOlk");
}

TEST_F(SupportOnWindows, WithNoMailProgramTheBoxNamesTheSupportAndExplorerShowsTheArchive) {
  // No ProgId is written here: the test relies on TearDown having deleted the value after the
  // tests before it.
  link_opens_ = false;
  Status sent = send_support_report(std::nullopt);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), std::string("Aucune messagerie n'est configurée sur cet ordinateur. Envoyez le fichier des logs à ") +
                              SUPPORT_ADDRESS + " : il est dans Téléchargements.");
  // Explorer is opened even though sending failed, since the user must now attach the archive by
  // hand.
  EXPECT_EQ(explorer_.size(), 1u);
  EXPECT_TRUE(program_test::log_holds(appdata_, "INFO  [support] Messagerie des liens mailto : «  » ()"));
}

TEST(SystemPrograms, BothOutputsAreReadAndAMissingProgramSaysWhy) {
  // cmd runs three commands joined by &: the first writes to the output, the second to the error
  // output through 1>&2, and the third sets the exit code.
  Result<ProgramOutput> ran = run_system_program(L"cmd.exe", {"/c", "echo dehors& echo erreur 1>&2& exit 3"});
  ASSERT_TRUE(ran) << ran.error();
  // A program that ran and ended with 3 is still a successful result; only one that could not be
  // run, as in the last check, is a failure.
  EXPECT_EQ(ran->exit_code, 3u);
  EXPECT_NE(ran->output.find("dehors"), std::string::npos);
  EXPECT_NE(ran->error_output.find("erreur"), std::string::npos);
  EXPECT_EQ(ran->output.find("erreur"), std::string::npos);
  EXPECT_FALSE(run_system_program(L"lirelle-no-such-program.exe", {}));
}

}  // namespace
