// The support report's thread with the system's share replaced: what it transcribes, what tar is
// asked to archive, what the mail says, what the log says and when the warning box shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/base64.h"
#include "core/app_path.h"
#include "core/script_queue.h"
#include "report/support.h"
#include "unit/log_reading.h"
#include "unit/temp_appdata.h"

namespace {

// One call to open_mail; an empty archive path means the mail has nothing attached.
struct Mail {
  std::string subject, body;
  std::filesystem::path archive;
};

// The system as the tests script it; everything it was asked is recorded.
class FakeSystem {
 public:
  // Swaps the functions in the shared support_system() for ones that record into this object. They
  // hold its address, so it must stay in place until the destructor puts the old ones back. Only
  // one should be alive at a time, declared after the TempAppData whose folder holds its
  // Downloads.
  explicit FakeSystem(const TempAppData& appdata) : downloads(appdata.root() / "Downloads") {
    std::filesystem::create_directories(downloads);
    SupportSystem& system = support_system();
    // The copy must be taken before the first replacement; otherwise the destructor would put back
    // functions that point to a dead object.
    saved_ = system;
    system.transcribe = [this](std::string_view wav) -> Result<std::string> {
      transcribed.emplace_back(wav);
      return transcript;
    };
    system.downloads_folder = [this]() -> std::optional<std::filesystem::path> {
      if (no_downloads) return std::nullopt;
      return downloads;
    };
    system.run_tar = [this](const std::vector<std::string>& arguments) -> Result<ToolRun> {
      tar_calls.push_back(arguments);
      // The first call creates the archive; a later one is taken for the listing that checks it.
      // The choice rests on the number of recorded calls, so a test that runs a second report must
      // clear tar_calls first.
      if (tar_calls.size() > 1) return list_run;
      // A tar that cannot start writes no file, so this comes before the archive is made.
      if (!tar_start_error.empty()) return Failure{tar_start_error};
      // Argument 3 is the path after -a, -c and -f. The file is written whatever exit code tar_run
      // holds, which lets a test pair a bad exit with an archive that exists.
      if (tar_writes_archive) put_file(platform::path_from_utf8(arguments[3]), "PK");
      return tar_run;
    };
    system.open_mail = [this](const std::string& subject, const std::string& body, const std::filesystem::path& archive) {
      mails.push_back({subject, body, archive});
      return mail_result;
    };
    system.warn = [this](const std::string& text) { boxes.push_back(text); };
    // A fixed clock makes the archive's name and the subject's date predictable, and decides which
    // logs count as recent.
    system.now = [] { return platform::LocalTime{2026, 12, 15, 9, 5, 7, 0}; };
  }
  ~FakeSystem() { support_system() = saved_; }

  std::filesystem::path downloads;
  bool no_downloads = false;
  Result<std::string> transcript = std::string("Le lecteur ne parle plus.");
  std::string tar_start_error;
  bool tar_writes_archive = true;
  ToolRun tar_run{0, ""};
  // What the second tar call returns; the default, code 0, means the archive can be listed.
  Result<ToolRun> list_run = ToolRun{0, ""};
  // Left as it is, this counts as success: the mail opened and no box is due.
  Status mail_result;
  std::vector<std::string> transcribed;
  std::vector<std::vector<std::string>> tar_calls;
  std::vector<Mail> mails;
  std::vector<std::string> boxes;

 private:
  SupportSystem saved_;
};

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Stands in the mail whenever there is no usable dictated description.
const std::string ASK_TO_DESCRIBE =
    "Décrivez le problème : ce que vous faisiez, ce qui s'est passé, et l'heure approximative.";

TEST(SupportReport, WithoutARecordingTheMailAsksForTheDescription) {
  // Null, text that is not JSON, a missing field and a number all count as no recording, not as an
  // error. Each payload gets its own folder and fake, so the count of one mail holds for every
  // pass.
  for (const char* payload : {"{\"audio\":null}", "pas du JSON", "{}", "{\"audio\":12}"}) {
    TempAppData appdata;
    FakeSystem system(appdata);
    run_support_report(payload);
    EXPECT_TRUE(system.transcribed.empty());
    ASSERT_EQ(system.mails.size(), 1u) << payload;
    EXPECT_NE(system.mails[0].body.find(ASK_TO_DESCRIBE), std::string::npos);
    EXPECT_TRUE(has_line(todays_log_lines(appdata), "INFO  [support] Signalement sans description dictée (pas de micro)."));
    EXPECT_TRUE(system.boxes.empty());
  }
}

TEST(SupportReport, TheDictatedDescriptionIsTranscribedLoggedAndPutInTheMail) {
  TempAppData appdata;
  // Dated the day the fake clock shows, so there is a recent log to archive.
  put_file(appdata.app_folder() / "logs/2026/12/2026-12-15.log", "x");
  FakeSystem system(appdata);
  std::string wav = "RIFF....WAVEfmt ";
  std::string payload = "{\"audio\":\"" + base64_encode(wav) + "\"}";
  run_support_report(payload);
  // The transcriber receives the decoded bytes, not the Base64 text.
  ASSERT_EQ(system.transcribed, std::vector<std::string>{wav});
  ASSERT_EQ(system.mails.size(), 1u);
  const Mail& mail = system.mails[0];
  EXPECT_EQ(mail.subject, "Lirelle : signalement d'un problème du 2026-12-15");
  EXPECT_EQ(mail.body,
            "Bonjour,\r\n\r\nDescription du problème, dictée par la personne :\r\n« Le lecteur ne parle plus. »\r\n\r\n"
            "Les journaux de l'application Lirelle (version 0.1.0) sont joints.\r\nIls contiennent le texte des "
            "documents lus : relisez-les avant d'envoyer si l'un d'eux était confidentiel.\r\n\r\n");
  EXPECT_EQ(mail.archive, system.downloads / "Lirelle-logs-2026-12-15_09-05-07.zip");
  // The logged size is worked out from the Base64 length, padding included: 16 bytes encode to 24
  // characters, and 24 * 3 / 4 gives 18.
  EXPECT_TRUE(has_line(todays_log_lines(appdata), "INFO  [support] Problème dicté (" +
                                                      std::to_string(base64_encode(wav).size() * 3 / 4) +
                                                      " octets audio) : « Le lecteur ne parle plus. »"));
}

TEST(SupportReport, AnUnreadableOrEmptyDescriptionLeavesTheMailAskingForOne) {
  struct Case {
    std::string audio;
    Result<std::string> transcript;
    std::string log;
  } cases[] = {
      {"UklGRg=", std::string("x"), "ERROR [support] Transcription du problème impossible : length 7 is not a multiple of 4"},
      {"UklG Rg==", std::string("x"), "ERROR [support] Transcription du problème impossible : length 9 is not a multiple of 4"},
      {"UklGRg==", Failure{"La transcription a échoué.\nHTTP 500"},
       "ERROR [support] Transcription du problème impossible : La transcription a échoué.\n\tHTTP 500"},
      {"UklGRg==", std::string("   "), "INFO  [support] Problème dicté (6 octets audio) : «     »"},
  };
  // The first two recordings fail on their length before transcription matters, the third fails in
  // transcription, and the last yields only blanks. That one is logged as a normal dictation, with
  // its three blanks between the quotation marks, yet the mail still asks for a description.
  for (const Case& c : cases) {
    TempAppData appdata;
    FakeSystem system(appdata);
    system.transcript = c.transcript;
    run_support_report("{\"audio\":\"" + c.audio + "\"}");
    ASSERT_EQ(system.mails.size(), 1u);
    EXPECT_NE(system.mails[0].body.find(ASK_TO_DESCRIBE), std::string::npos) << c.audio;
    std::vector<std::string> lines = todays_log_lines(appdata);
    // A failure's text can run over two log lines, so the lines are joined again before searching.
    std::string joined;
    for (const std::string& line : lines) joined += line + "\n";
    EXPECT_NE(joined.find(c.log), std::string::npos) << joined;
  }
}

TEST(SupportReport, TarGetsTheRecentLogsAndTheSettingsButNeverTheKey) {
  TempAppData appdata;
  FakeSystem system(appdata);
  std::filesystem::path folder = appdata.app_folder();
  put_file(folder / "settings.json", "{}");
  // The key file has to exist, or its absence from tar's arguments would prove nothing.
  put_file(folder / "mistral.key", "secret-key");
  put_file(folder / "logs/2026/12/2026-12-15.log", "today");
  put_file(folder / "logs/2026/12/2026-12-09.log", "six days ago");
  // The window is seven days including today: from 15 December back to the 9th. The 8th is just
  // outside it.
  put_file(folder / "logs/2026/12/2026-12-08.log", "seven days ago");
  put_file(folder / "logs/2026/11/2026-11-30.log", "older");
  put_file(folder / "logs/2026/12/notes.txt", "not a log");
  EXPECT_TRUE(send_support_report(std::nullopt));
  // Exit code 0 is enough; the archive is listed only after a bad exit.
  ASSERT_EQ(system.tar_calls.size(), 1u);
  // Comparing the whole list rules out any additional file. Names are relative to the folder after
  // -C, logs run from newest to oldest, and the settings come last.
  std::vector<std::string> expected = {"-a", "-c", "-f",
                                       platform::path_to_utf8(system.downloads / "Lirelle-logs-2026-12-15_09-05-07.zip"),
                                       "-C", platform::path_to_utf8(*app_path("")),
                                       "logs/2026/12/2026-12-15.log", "logs/2026/12/2026-12-09.log", "settings.json"};
  EXPECT_EQ(system.tar_calls[0], expected);
}

TEST(SupportReport, TheLogsKeptStayWithinTheirSizeNewestFirst) {
  TempAppData appdata;
  std::filesystem::path folder = appdata.app_folder();
  // The second log would bring the total to 10 bytes over the limit. The third, 5 bytes long,
  // would still fit beside the first, but is left out too: the selection stops at the first log
  // that does not fit, so no day is skipped in between.
  put_file(folder / "logs/2026/12/2026-12-15.log", std::string(REPORT_LOGS_LIMIT - 10, 'a'));
  put_file(folder / "logs/2026/12/2026-12-14.log", std::string(20, 'b'));
  put_file(folder / "logs/2026/12/2026-12-13.log", std::string(5, 'c'));
  platform::LocalTime today{2026, 12, 15, 9, 0, 0, 0};
  EXPECT_EQ(recent_log_names(folder, today), (std::vector<std::string>{"logs/2026/12/2026-12-15.log"}));
  // The newest log alone over the limit is still sent.
  put_file(folder / "logs/2026/12/2026-12-15.log", std::string(REPORT_LOGS_LIMIT + 1, 'a'));
  EXPECT_EQ(recent_log_names(folder, today), (std::vector<std::string>{"logs/2026/12/2026-12-15.log"}));
  // Across the turn of a year.
  put_file(folder / "logs/2026/12/2026-12-31.log", "x");
  // Six days before 2 January 2027 is 27 December, so the 31st is in the window and the logs from
  // mid-December are not.
  EXPECT_EQ(recent_log_names(folder, {2027, 1, 2, 0, 0, 0, 0}), (std::vector<std::string>{"logs/2026/12/2026-12-31.log"}));
}

TEST(SupportReport, WithoutAnArchiveTheMailStillOpensAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(FakeSystem&)> set_up;
    std::string detail;
  } cases[] = {
      {"tar absent", [](FakeSystem& s) { s.tar_start_error = "Le fichier spécifié est introuvable."; },
       "Le fichier spécifié est introuvable."},
      {"tar fails", [](FakeSystem& s) {
         s.tar_run = {1, "tar.exe: logs: Cannot stat\r\n"};
         s.tar_writes_archive = false;
       }, "tar.exe: logs: Cannot stat\r\n"},
      {"no Downloads", [](FakeSystem& s) { s.no_downloads = true; }, "no Downloads folder"},
  };
  for (const Case& c : cases) {
    TempAppData appdata;
    put_file(appdata.app_folder() / "logs/2026/12/2026-12-15.log", "x");
    FakeSystem system(appdata);
    // Applied after the fake is built, so it overrides the defaults before the report runs.
    c.set_up(system);
    run_support_report("{\"audio\":null}");
    ASSERT_EQ(system.mails.size(), 1u) << c.name;
    EXPECT_EQ(system.mails[0].archive, std::filesystem::path()) << c.name;
    // tar's output ends with a line end, so the detail is compared up to the first \r; the details
    // without one are used whole.
    EXPECT_NE(system.mails[0].body.find("n'ont pas pu être préparés : " + std::string(c.detail.substr(0, c.detail.find('\r')))),
              std::string::npos)
        << system.mails[0].body;
    EXPECT_TRUE(has_line(todays_log_lines(appdata), "ERROR [support] ZIP des logs impossible : " +
                                                        c.detail.substr(0, c.detail.find('\r'))))
        << c.name;
    // No box is needed here, since the mail opened and gives the reason itself.
    EXPECT_TRUE(system.boxes.empty()) << c.name;
  }
}

TEST(SupportReport, TarEndingBadlyWithAReadableArchiveGoesOnWithAWarning) {
  TempAppData appdata;
  put_file(appdata.app_folder() / "logs/2026/12/2026-12-15.log", "x");
  FakeSystem system(appdata);
  // Exit code 1 while the archive was written: the fake's second answer, code 0, then says it can
  // be read.
  system.tar_run = {1, "tar.exe: file changed as we read it"};
  run_support_report("{}");
  ASSERT_EQ(system.tar_calls.size(), 2u);
  // The second call lists the archive, and its success is what keeps the attachment and turns the
  // problem into a warning.
  EXPECT_EQ(system.tar_calls[1][0], "-t");
  ASSERT_EQ(system.mails.size(), 1u);
  EXPECT_EQ(system.mails[0].archive, system.downloads / "Lirelle-logs-2026-12-15_09-05-07.zip");
  EXPECT_TRUE(has_line(todays_log_lines(appdata),
                       "WARN  [support] tar a fini avec le code 1, l'archive est lisible : tar.exe: file changed as we read it"));
}

TEST(SupportReport, AMailThatCannotOpenShowsTheWarningBoxWithEveryLine) {
  TempAppData appdata;
  put_file(appdata.app_folder() / "logs/2026/12/2026-12-15.log", "x");
  FakeSystem system(appdata);
  system.mail_result = Failure{"Aucune messagerie n'est configurée sur cet ordinateur."};
  // Empties the shared queue, so that the scripts read below come from this report alone.
  flush_script_queue(true, [](const std::string&) {});
  run_support_report("{}");
  EXPECT_EQ(system.boxes, std::vector<std::string>{"Aucune messagerie n'est configurée sur cet ordinateur."});
  // The page hears the box's text too.
  std::vector<std::string> scripts;
  flush_script_queue(true, [&scripts](const std::string& script) { scripts.push_back(script); });
  EXPECT_EQ(scripts, std::vector<std::string>{"reader.notice(\"Aucune messagerie n'est configurée sur cet ordinateur.\")"});
  // Without an archive either, the box says both.
  system.boxes.clear();
  // Without this, the next report's first tar call would count as a listing and the start error
  // set below would never be returned.
  system.tar_calls.clear();
  system.tar_start_error = "introuvable";
  run_support_report("{}");
  // The archive's failure and its detail come first, then the mail's, which is still set from
  // above.
  EXPECT_EQ(system.boxes, std::vector<std::string>{"Je n'arrive pas à préparer les logs.\nintrouvable\n"
                                                   "Aucune messagerie n'est configurée sur cet ordinateur."});
}

}  // namespace
