/*
 * Turns a dictated payload into a support mail with an archive of recent logs. run_support_report
 * extracts the description, then send_support_report builds the archive, subject and body and
 * opens the mail. A missing description or archive only changes the wording of the body; the
 * report fails when the mail does not open. Transcription, tar, the mail and the clock are reached
 * through the shared SupportSystem, whose functions must be set before a report starts.
 */
#include "report/support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/base64.h"
#include "common/json.h"
#include "common/utf.h"
#include "core/app_path.h"
#include "core/log.h"
#include "core/page_calls.h"
#include "core/script_queue.h"

namespace {

const char* const ARCHIVE_FAILED = "Je n'arrive pas à préparer les logs.";

std::optional<std::string> description_of(const std::string& payload) {
  Json parsed = Json::parse(payload, nullptr, false);
  const Json* audio = parsed.is_object() && parsed.contains("audio") ? &parsed["audio"] : nullptr;
  if (!audio || !audio->is_string()) {
    log_info("support", "Signalement sans description dictée (pas de micro).");
    return std::nullopt;
  }
  const std::string& text = audio->get_ref<const std::string&>();
  Result<std::string> transcript = Failure{""};
  // A failed decoding and a failed transcription both end up in transcript, so one branch below
  // logs either and the report goes on without a description.
  if (Result<std::string> wav = base64_decode_explained(text))
    transcript = support_system().transcribe(*wav);
  else
    transcript = Failure{wav.error()};
  if (!transcript) {
    log_error("support", "Transcription du problème impossible : " + transcript.error());
    return std::nullopt;
  }
  // Four Base64 characters carry three bytes, so 4000 characters are logged as 3000 bytes; padding
  // makes this slightly high.
  log_info("support", "Problème dicté (" + std::to_string(text.size() * 3 / 4) + " octets audio) : « " + *transcript +
                          " »");
  if (utf::trim(*transcript).empty()) return std::nullopt;
  return *transcript;
}

// Counts days from the system clock's epoch, so dates subtract correctly across months: 31 January
// and 1 February differ by 1.
std::int64_t day_number(int year, int month, int day) {
  using namespace std::chrono;
  return sys_days(std::chrono::year(year) / std::chrono::month(unsigned(month)) / std::chrono::day(unsigned(day)))
      .time_since_epoch()
      .count();
}

// The day of a daily log's name "YYYY-MM-DD.log", or nothing for any other file.
std::optional<std::int64_t> log_day(const std::string& name) {
  int year, month, day;
  char tail;
  // The final %c proves that the text matched as far as ".lo": a name ending in ".txt" converts
  // only three fields and is refused. The length of 14 rules out anything after the "g".
  if (name.size() != 14 || std::sscanf(name.c_str(), "%4d-%2d-%2d.lo%c", &year, &month, &day, &tail) != 4 ||
      tail != 'g' || month < 1 || month > 12 || day < 1 || day > 31)
    return std::nullopt;
  return day_number(year, month, day);
}

struct Archive {
  std::filesystem::path path;
  std::optional<std::string> error;  // the detail when no archive could be made
};

Archive make_archive(const platform::LocalTime& now) {
  std::optional<std::filesystem::path> folder = app_path("");
  if (!folder) return {{}, "no APPDATA folder"};
  std::optional<std::filesystem::path> downloads = support_system().downloads_folder();
  if (!downloads) return {{}, "no Downloads folder"};
  std::filesystem::path archive = *downloads / platform::path_from_utf8("Lirelle-logs-" + report_time_stamp(now) + ".zip");
  // -a makes tar choose the format from the .zip suffix, and -C moves it to the application
  // folder, so the names added after it must be relative to that folder.
  std::vector<std::string> arguments = {"-a", "-c", "-f", platform::path_to_utf8(archive), "-C",
                                        platform::path_to_utf8(*folder)};
  std::vector<std::string> logs = recent_log_names(*folder, now);
  arguments.insert(arguments.end(), logs.begin(), logs.end());
  std::error_code ignored;
  if (std::filesystem::exists(*folder / "settings.json", ignored)) arguments.push_back("settings.json");
  // Without logs, the last argument is either settings.json or the folder given to -C; in the
  // second case there is nothing to pack and tar is not started.
  if (logs.empty() && arguments.back() != "settings.json") return {{}, "no log to send"};
  Result<ToolRun> ran = support_system().run_tar(arguments);
  if (!ran) return {{}, ran.error()};
  if (ran->exit_code != 0) {
    std::string detail = utf::make_valid(ran->error_output);
    // tar may stop on a file that changed while it read it and still leave a readable archive.
    Result<ToolRun> listed = Failure{""};
    // listed starts as a failure, so a missing archive and one that tar cannot list both return
    // the first run's error text.
    if (std::filesystem::is_regular_file(archive, ignored))
      listed = support_system().run_tar({"-t", "-f", platform::path_to_utf8(archive)});
    if (!listed || listed->exit_code != 0) return {{}, detail};
    log_warn("support", "tar a fini avec le code " + std::to_string(ran->exit_code) + ", l'archive est lisible : " +
                            utf::trim(detail));
  }
  return {archive, std::nullopt};
}

}  // namespace

// One instance for the whole process, created at the first call; callers get a reference, so what
// the start-up code or a test assigns is seen by later reports.
SupportSystem& support_system() {
  static SupportSystem system;
  return system;
}

std::string report_time_stamp(const platform::LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

std::vector<std::string> recent_log_names(const std::filesystem::path& app_folder, const platform::LocalTime& today) {
  struct Found {
    std::int64_t day;
    std::string name;
    std::uintmax_t size;
  };
  std::vector<Found> found;
  const std::int64_t last = day_number(today.year, today.month, today.day);
  std::error_code error;
  std::filesystem::path logs = app_folder / "logs";
  // The error_code overloads keep a missing or unreadable logs folder from throwing: the walk
  // simply ends with what was found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(logs, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::optional<std::int64_t> day = log_day(platform::path_to_utf8(it->path().filename()));
    // Today counts as one of the days: if last is 20000, days 19994 to 20000 pass, while 19993 and
    // future days are dropped.
    if (!day || *day > last || *day <= last - REPORT_LOG_DAYS) continue;
    std::string name = platform::path_to_utf8(it->path().lexically_relative(app_folder).generic_u8string());
    found.push_back({*day, name, it->file_size(error)});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.day > b.day; });
  std::vector<std::string> names;
  std::uintmax_t total = 0;
  for (const Found& log : found) {
    // Stops at the first log that does not fit instead of trying smaller, older ones: of
    // 6,000,000, 5,000,000 and 1,000 bytes, only the first is kept.
    if (!names.empty() && total + log.size > REPORT_LOGS_LIMIT) break;
    total += log.size;
    names.push_back(log.name);
  }
  return names;
}

std::string report_body(const std::optional<std::string>& description, const std::optional<std::string>& archive_error) {
  std::string text = description ? "Description du problème, dictée par la personne :\r\n« " + *description + " »"
                                 : std::string("Décrivez le problème : ce que vous faisiez, ce qui s'est passé, et "
                                               "l'heure approximative.");
  // Only the first line of the archive error enters the mail; without a line break, find gives
  // npos and substr keeps the whole text.
  std::string logs =
      archive_error
          ? "Les journaux de l'application Lirelle (version " LIRELLE_VERSION ") n'ont pas pu être préparés : " +
                utf::trim(archive_error->substr(0, archive_error->find('\n'))) + ".\r\n\r\n"
          : std::string("Les journaux de l'application Lirelle (version " LIRELLE_VERSION ") sont joints.\r\n"
                        "Ils contiennent le texte des documents lus : relisez-les avant d'envoyer si l'un d'eux "
                        "était confidentiel.\r\n\r\n");
  return "Bonjour,\r\n\r\n" + text + "\r\n\r\n" + logs;
}

Status send_support_report(const std::optional<std::string>& description) {
  Archive archive = make_archive(support_system().now());
  if (archive.error)
    log_error("support", "ZIP des logs impossible : " + *archive.error);
  else
    log_info("support", "ZIP des logs prêt : " + platform::path_to_utf8(archive.path));
  // The first ten characters of the stamp are its date, without the time.
  std::string subject = "Lirelle : signalement d'un problème du " + report_time_stamp(support_system().now()).substr(0, 10);
  Status opened = support_system().open_mail(subject, report_body(description, archive.error), archive.path);
  if (opened) return {};
  // Both causes are shown, since the user has neither an archive nor a mail window; otherwise the
  // mail's own error is returned unchanged.
  if (archive.error) return Failure{std::string(ARCHIVE_FAILED) + "\n" + *archive.error + "\n" + opened.error()};
  return opened;
}

void run_support_report(const std::string& payload) {
  std::optional<std::string> description = description_of(payload);
  Status sent = send_support_report(description);
  if (sent) return;
  // Heard as well when the reader is open; the page leaves it when it is not.
  queue_script(page_call::notice(sent.error()));
  // The notice is queued before this call because the warning box blocks the thread until it is
  // closed. warn may be unset.
  if (support_system().warn) support_system().warn(sent.error());
}
