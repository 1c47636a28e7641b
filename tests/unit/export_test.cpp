#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/json.h"
#include "report/export.h"
#include "report/file_name.h"
#include "core/log.h"
#include "unit/log_reading.h"

namespace {

const std::string FRAME = [] {
  std::string f("\xFF\xFB\x90\x00", 4);
  f.resize(417, 'a');
  return f;
}();

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(platform::path_to_utf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// Today's log as it stands, continuation lines included.
std::string whole_log(const TempAppData& appdata) {
  return file_text(appdata.app_folder() / "logs" / log_file_relative_path(platform::local_now()));
}

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    downloads = appdata.root() / "Downloads";
    std::filesystem::create_directories(downloads);
    place.folder = [this] { return std::optional(downloads); };
    place.show = [this](const std::filesystem::path& file) { shown.push_back(file); };
    reset_export();
  }
  void run(ExportState state, const std::string& name, std::function<bool()> current = [] { return true; }) {
    run_export(std::move(state), name, place, current, [this](std::string script) { scripts.push_back(script); });
  }
  static ExportState clips(std::vector<std::string> list) { return {ExportState::Kind::collecting, list, {}}; }

  TempAppData appdata;
  std::filesystem::path downloads;
  ExportPlace place;
  std::vector<std::filesystem::path> shown;
  std::vector<std::string> scripts;
};

}  // namespace

TEST(ExportFileName, IsCleanedForWindows) {
  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += (i % 10 == 9) ? "é" : "a";
  struct Case {
    std::string name, base;
  } cases[] = {
      {"lettre-mairie.pdf", "lettre-mairie.pdf"},
      {"a:b/c?d", "a_b_c_d"},
      {"\\*<>|\"", "______"},
      {"tab\there\x7f\u0085.", "tab_here__"},
      {"  Rapport annuel.pdf  ", "Rapport annuel.pdf"},
      {"notes. . .", "notes. . "},
      {"...", "Document"},
      {"", "Document"},
      {" \t ", "_"},  // the tab is replaced before the trim
      {long_name, long_name.substr(0, 110)},  // 100 characters, ten of them two bytes long
      {"nul.pdf", "_nul.pdf"},
      {"CON", "_CON"},
      {"Com7.txt", "_Com7.txt"},
      {"lpt1 .doc", "_lpt1 .doc"},
      {"aux2", "aux2"},
      {"COM0", "COM0"},
      {"console.pdf", "console.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_file_name(c.name), c.base) << c.name;
  EXPECT_EQ(numbered_file_name("x", 1, ".mp3"), "x.mp3");
  EXPECT_EQ(numbered_file_name("x", 999, ".mp3"), "x (999).mp3");
}

TEST(ExportBuffer, CollectsClipsUntilTakenAndKeepsTheFirstFailure) {
  reset_export();
  append_export_clip(base64_encode("one"));
  append_export_clip(base64_encode("two"));
  ExportState taken = take_export_clips();
  EXPECT_EQ(taken.kind, ExportState::Kind::collecting);
  EXPECT_EQ(taken.clips, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(take_export_clips().clips.empty());

  append_export_clip("b25l");
  append_export_clip("b2-l");
  append_export_clip("dHdv");
  append_export_clip("dHd");
  taken = take_export_clips();
  EXPECT_EQ(taken.kind, ExportState::Kind::failed);
  EXPECT_TRUE(taken.clips.empty());
  EXPECT_EQ(taken.error, "L'audio n'a pas pu être enregistré.\ninvalid character '-' at offset 2");

  // A new document: what still comes of the old export is dropped until the next begins.
  append_export_clip("b25l");
  abandon_export();
  append_export_clip("dHdv");
  EXPECT_EQ(take_export_clips().kind, ExportState::Kind::abandoned);
  abandon_export();
  reset_export();
  append_export_clip("dHdv");
  EXPECT_EQ(take_export_clips().clips, std::vector<std::string>{"two"});
}

TEST_F(Export, SavesUnderTheFirstFreeNumberAndShowsTheFile) {
  put_file(downloads / "lettre.pdf.mp3", "old");
  put_file(downloads / "lettre.pdf (2).mp3", "old 2");
  run(clips({FRAME, "not audio", FRAME}), "lettre.pdf");
  std::filesystem::path made = downloads / "lettre.pdf (3).mp3";
  EXPECT_EQ(file_text(made), FRAME + FRAME);
  EXPECT_EQ(file_text(downloads / "lettre.pdf.mp3"), "old");
  EXPECT_EQ(names_in(downloads), (std::vector<std::string>{"lettre.pdf (2).mp3", "lettre.pdf (3).mp3", "lettre.pdf.mp3"}));
  EXPECT_EQ(shown, std::vector<std::filesystem::path>{made});
  EXPECT_EQ(scripts, std::vector<std::string>{"reader.exported(null)"});
  EXPECT_EQ(todays_log_lines(appdata).back(), "INFO  [export] MP3 enregistré : « lettre.pdf » (3 morceaux)");
}

TEST_F(Export, EveryFailureIsLoggedAndAnsweredAndLeavesNoFile) {
  for (std::uint32_t i = 1; i <= 999; ++i)
    put_file(downloads / platform::path_from_utf8(numbered_file_name("Document", i, ".mp3")), "");
  std::filesystem::path missing = appdata.root() / "nowhere";
  struct Case {
    const char* what;
    ExportState state;
    std::function<std::optional<std::filesystem::path>()> folder;
    std::string detail;
    int pieces;
  } cases[] = {
      {"999 names taken", clips({FRAME}), place.folder, "too many files with this name", 1},
      {"no audio", clips({"ID3"}), place.folder, "no MP3 frame", 1},
      {"nothing collected", clips({}), place.folder, "no MP3 frame", 0},
      {"no folder", clips({FRAME}), [] { return std::nullopt; }, "no Downloads folder", 1},
      {"a clip that did not decode", {ExportState::Kind::failed, {}, "L'audio n'a pas pu être enregistré.\nwhy"}, place.folder,
       "why", 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    scripts.clear();
    place.folder = c.folder;
    run(std::move(c.state), "");
    std::string error = "L'audio n'a pas pu être enregistré.\n" + c.detail;
    EXPECT_EQ(scripts, std::vector<std::string>{"reader.exported(" + json_compact(Json(error)) + ")"});
    std::string line = "ERROR [export] MP3 non enregistré : «  » (" + std::to_string(c.pieces) +
                       " morceaux) : L'audio n'a pas pu être enregistré.\n\t" + c.detail + "\n";
    std::string log = whole_log(appdata);
    EXPECT_EQ(log.compare(log.size() - line.size(), line.size(), line), 0) << log;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}), 999);
  }
  place.folder = [missing] { return std::optional(missing); };
  scripts.clear();
  run(clips({FRAME}), "x");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].rfind("reader.exported(\"L'audio n'a pas pu être enregistré.\\n", 0), 0u) << scripts[0];
  EXPECT_GT(scripts[0].size(), std::string("reader.exported(\"L'audio n'a pas pu être enregistré.\\n\")").size());
  EXPECT_TRUE(shown.empty());
}

TEST_F(Export, ANewDocumentEndsTheExportWithNoFileAndNoAnswer) {
  run({ExportState::Kind::abandoned, {}, {}}, "old.pdf");
  run(clips({FRAME}), "old.pdf", [] { return false; });  // moved while the clips were joined
  EXPECT_TRUE(scripts.empty());
  EXPECT_TRUE(names_in(downloads).empty());
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(todays_log_lines(appdata).back(),
            "INFO  [export] MP3 abandonné : « old.pdf » : un autre document a été déposé");

  // Moved once the file was written: the whole file stays, the new document hears nothing.
  bool current = true;
  run(clips({FRAME}), "old.pdf", [&] { return std::exchange(current, false); });
  EXPECT_TRUE(scripts.empty());
  EXPECT_EQ(file_text(downloads / "old.pdf.mp3"), FRAME);
}
