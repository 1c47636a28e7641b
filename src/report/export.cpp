/*
 * Turns decoded clips into one MP3 on disk and reports how that ended. run_export maps the
 * buffer's state to an outcome and joins and saves only when that state is still collecting;
 * export_mp3 takes the same path without a page or a check for a changed document. Saving writes
 * the data once to a temporary file, then tries names for it until one is free. The document may
 * change while the export runs, so still_current is asked before saving and again before the page
 * is answered.
 */
#include "report/export.h"

#include "common/platform.h"
#include "core/log.h"
#include "core/page_calls.h"
#include "report/file_name.h"
#include "report/save_file.h"

namespace {

const std::uint32_t MOST_NUMBERS = 999;

enum class Ended { saved, failed, abandoned };

struct Outcome {
  Ended ended;
  std::string error;
};

Outcome join_and_save(const std::string& name, std::vector<std::string> clips, const ExportPlace& place,
                      const std::function<bool()>& still_current) {
  Result<JoinedMp3> joined = join_mp3(std::move(clips));
  if (!joined) return {Ended::failed, joined.error()};
  // The last check before anything is written, placed after the join because the document may have
  // changed meanwhile. An empty still_current counts as still current.
  if (still_current && !still_current()) return {Ended::abandoned, {}};
  std::optional<std::filesystem::path> folder = place.folder ? place.folder() : std::nullopt;
  if (!folder) return {Ended::failed, export_error("no Downloads folder")};
  Result<std::filesystem::path> saved = save_mp3(*folder, name, *joined);
  if (!saved) return {Ended::failed, saved.error()};
  if (place.show) place.show(*saved);
  return {Ended::saved, {}};
}

}  // namespace

Result<std::filesystem::path> save_mp3(const std::filesystem::path& folder, const std::string& name,
                                       const JoinedMp3& mp3) {
  // The parts are views, so header and chunks are not copied into one block, and mp3 must stay
  // alive until the write returns.
  std::vector<std::string_view> parts = {mp3.header};
  parts.insert(parts.end(), mp3.chunks.begin(), mp3.chunks.end());
  Result<std::filesystem::path> temporary = write_temporary_file(folder, parts);
  if (!temporary) return Failure{export_error(temporary.error())};
  std::string base = clean_file_name(name);
  for (std::uint32_t number = 1; number <= MOST_NUMBERS; ++number) {
    std::filesystem::path path = folder / platform::path_from_utf8(numbered_file_name(base, number, ".mp3"));
    // An outcome that is neither placed nor failed moves on to the next number: "Cours.mp3",
    // "Cours (2).mp3" and so on. After "Cours (999).mp3" the loop gives up, and the temporary file
    // is removed just as on a failure.
    Placing placing = place_file(*temporary, path);
    if (placing.outcome == Placing::Outcome::placed) return path;
    if (placing.outcome == Placing::Outcome::failed) {
      remove_temporary_file(*temporary);
      return Failure{export_error(placing.error)};
    }
  }
  remove_temporary_file(*temporary);
  return Failure{export_error("too many files with this name")};
}

Status export_mp3(const std::string& name, std::vector<std::string> clips, const ExportPlace& place) {
  // With an empty still_current the outcome cannot be abandoned, so whatever is not failed here is
  // a saved file.
  Outcome outcome = join_and_save(name, std::move(clips), place, {});
  if (outcome.ended == Ended::failed) return Failure{outcome.error};
  return {};
}

void run_export(ExportState state, const std::string& name, const ExportPlace& place,
                const std::function<bool()>& still_current, const std::function<void(std::string)>& page) {
  // Has to be counted before the clips are moved into join_and_save. A failed or abandoned state
  // counts as 0.
  std::size_t count = state.kind == ExportState::Kind::collecting ? state.clips.size() : 0;
  std::string pieces = " (" + std::to_string(count) + " morceaux)";
  Outcome outcome;
  if (state.kind == ExportState::Kind::abandoned) outcome = {Ended::abandoned, {}};
  else if (state.kind == ExportState::Kind::failed) outcome = {Ended::failed, state.error};
  else outcome = join_and_save(name, std::move(state.clips), place, still_current);

  if (outcome.ended == Ended::abandoned) {
    log_info("export", "MP3 abandonné : « " + name + " » : un autre document a été déposé");
    return;
  }
  if (outcome.ended == Ended::saved) log_info("export", "MP3 enregistré : « " + name + " »" + pieces);
  else log_error("export", "MP3 non enregistré : « " + name + " »" + pieces + " : " + outcome.error);
  // The reader shows another document now: the old export's answer would only confuse.
  if (still_current && !still_current()) return;
  page(page_call::exported(outcome.ended == Ended::saved ? page_call::Error() : page_call::Error(outcome.error)));
}
