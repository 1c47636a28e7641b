#pragma once
// The daily log: %APPDATA%\Lirelle\logs\YYYY\MM\YYYY-MM-DD.log, one line per call, from any thread.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/platform.h"

enum class LogLevel { info, warn, error };

// "INFO ", "WARN " or "ERROR": five characters, so the columns after it line up.
const char* level_word(LogLevel level);

// Appends one line; never fails towards the caller and writes nothing when APPDATA is not set.
void write_log(LogLevel level, std::string_view category, std::string_view message);
void log_info(std::string_view category, std::string message);
void log_warn(std::string_view category, std::string message);
void log_error(std::string_view category, std::string message);

// Trailing white space cut, CR LF made LF, and a TAB after every LF (continuation lines).
std::string clean_log_message(std::string_view message);
std::string format_log_line(const platform::LocalTime& time, LogLevel level, std::string_view category,
                            std::string_view message);
// YYYY/MM/YYYY-MM-DD.log below the logs folder.
std::filesystem::path log_file_relative_path(const platform::LocalTime& time);
