/*
 * Builds one log entry and appends it to the file of its day. write_log reads the clock, finds the
 * logs folder, lets format_log_line assemble stamp, level, category and cleaned message, and takes
 * LOG_LOCK just for creating the folders and appending. The formatting helpers touch no shared
 * state, so they need no lock.
 */
#include "core/log.h"

#include <cstdio>
#include <mutex>

#include "common/utf.h"
#include "core/app_path.h"

// Serialises the file work of one line; guards no data. Always the innermost lock.
static std::mutex LOG_LOCK;

const char* level_word(LogLevel level) {
  switch (level) {
    case LogLevel::info: return "INFO ";
    case LogLevel::warn: return "WARN ";
    case LogLevel::error: return "ERROR";
  }
  // Reached only by a value outside the enumeration, which then reads as information.
  return "INFO ";
}

std::string clean_log_message(std::string_view message) {
  std::string trimmed = utf::trim_end(message);
  std::string cleaned;
  cleaned.reserve(trimmed.size() + 8);
  for (size_t i = 0; i < trimmed.size(); ++i) {
    char c = trimmed[i];
    // Drops the CR of a CR LF pair and keeps a lone CR. "a\r\nb\n" is first trimmed to "a\r\nb"
    // and comes out as "a\n\tb"; the TAB marks b as a continuation, not a new entry.
    if (c == '\r' && i + 1 < trimmed.size() && trimmed[i + 1] == '\n') continue;
    cleaned += c;
    if (c == '\n') cleaned += '\t';
  }
  return cleaned;
}

std::string format_log_line(const platform::LocalTime& t, LogLevel level, std::string_view category,
                            std::string_view message) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  std::string line = stamp;
  line += level_word(level);
  line += " [";
  line += category;
  line += "] ";
  line += clean_log_message(message);
  line += '\n';
  return line;
}

std::filesystem::path log_file_relative_path(const platform::LocalTime& t) {
  char year[8], month[8], file[32];
  std::snprintf(year, sizeof year, "%04d", t.year);
  std::snprintf(month, sizeof month, "%02d", t.month);
  std::snprintf(file, sizeof file, "%04d-%02d-%02d.log", t.year, t.month, t.day);
  return std::filesystem::path(year) / month / file;
}

void write_log(LogLevel level, std::string_view category, std::string_view message) {
  try {
    // One clock reading serves both the file name and the stamp, so an entry written around
    // midnight lands in the file of the day it shows.
    platform::LocalTime now = platform::local_now();
    std::optional<std::filesystem::path> logs = app_path("logs");
    if (!logs) return;
    std::filesystem::path file = *logs / log_file_relative_path(now);
    std::string line = format_log_line(now, level, category, message);

    std::lock_guard<std::mutex> hold(LOG_LOCK);
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    platform::append_file(file, line);
  } catch (...) {
    // A log line is lost silently rather than disturbing its writer.
  }
}

void log_info(std::string_view category, std::string message) { write_log(LogLevel::info, category, message); }
void log_warn(std::string_view category, std::string message) { write_log(LogLevel::warn, category, message); }
void log_error(std::string_view category, std::string message) { write_log(LogLevel::error, category, message); }
