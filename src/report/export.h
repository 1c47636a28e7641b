#pragma once
// The export thread: joins the collected clips into one MP3 in the Downloads folder, logs the
// result and answers the page with reader.exported.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "report/export_buffer.h"
#include "report/mp3.h"

// Where the file goes and how it is shown; the Windows build gives the Downloads folder and
// Explorer, tests give their own.
struct ExportPlace {
  std::function<std::optional<std::filesystem::path>()> folder;
  std::function<void(const std::filesystem::path& file)> show;
};

// Saves under "{base}.mp3", or "{base} (2).mp3" up to 999 when names exist; returns the new path.
Result<std::filesystem::path> save_mp3(const std::filesystem::path& folder, const std::string& name,
                                       const JoinedMp3& mp3);

// Joins, saves and shows the file. Nothing on success, else the French error text.
Status export_mp3(const std::string& name, std::vector<std::string> clips, const ExportPlace& place);

// The body of the export thread. still_current says whether the document that the export began
// with is still the reader's: once it is not, the export ends with no file and no page call.
void run_export(ExportState state, const std::string& name, const ExportPlace& place,
                const std::function<bool()>& still_current, const std::function<void(std::string)>& page);
