#pragma once
// Today's log lines below a test's APPDATA, each without its time stamp.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform.h"
#include "unit/temp_appdata.h"

inline std::vector<std::string> todays_log_lines(const TempAppData& appdata) {
  platform::LocalTime now = platform::local_now();
  char relative[64];
  std::snprintf(relative, sizeof relative, "logs/%04d/%02d/%04d-%02d-%02d.log", now.year, now.month, now.year,
                now.month, now.day);
  std::istringstream text(file_text(appdata.app_folder() / relative));
  std::vector<std::string> lines;
  // Past the time stamp "YYYY-MM-DD hh:mm:ss.mmm ".
  for (std::string line; std::getline(text, line);) lines.push_back(line.size() > 24 ? line.substr(24) : line);
  return lines;
}
