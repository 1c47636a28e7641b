#pragma once
// The support report: the dictated description transcribed, the recent logs and the settings put
// in a ZIP in Downloads by the system's tar.exe, and a mail to the support prepared in the user's
// mail program. Runs on its own thread. The system's share comes through SupportSystem, which the
// Windows side fills at start-up and the tests replace.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "common/result.h"

// What tar said when it ran.
struct ToolRun {
  std::uint32_t exit_code = 0;
  std::string error_output;  // its standard error, as it wrote it
};

struct SupportSystem {
  std::function<Result<std::string>(std::string_view wav)> transcribe;
  std::function<std::optional<std::filesystem::path>()> downloads_folder;
  // tar.exe with these arguments, without a console window, awaited; fails when it cannot start.
  std::function<Result<ToolRun>(const std::vector<std::string>& arguments)> run_tar;
  // Opens the mail by the user's route; archive is empty when there is none to attach.
  std::function<Status(const std::string& subject, const std::string& body, const std::filesystem::path& archive)>
      open_mail;
  // The warning box, topmost, awaited.
  std::function<void(const std::string& text)> warn;
  std::function<platform::LocalTime()> now = platform::local_now;
};

SupportSystem& support_system();

// The logs kept in a report: the daily logs of the last 7 days, newest first, while their sizes add
// up to at most this (the newest is always kept).
inline constexpr std::uintmax_t REPORT_LOGS_LIMIT = 10'485'760;
inline constexpr int REPORT_LOG_DAYS = 7;

// The thread's body for "support:" (the payload is {"audio": Base64 WAV or null}).
void run_support_report(const std::string& payload);
// The archive and the mail; fails with the French text the warning box shows.
Status send_support_report(const std::optional<std::string>& description);

// "YYYY-MM-DD_HH-MM-SS".
std::string report_time_stamp(const platform::LocalTime& time);
// The daily logs below the application folder to archive, as tar's relative names ("logs/Y/M/D.log").
std::vector<std::string> recent_log_names(const std::filesystem::path& app_folder, const platform::LocalTime& today);
// The mail's body: with or without a description, with the archive or with why it is missing.
std::string report_body(const std::optional<std::string>& description, const std::optional<std::string>& archive_error);
