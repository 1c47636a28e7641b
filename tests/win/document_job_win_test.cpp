// A dropped document through the intake, the job and the real WinHTTP client, against the stand-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "app/intake.h"
#include "common/base64.h"
#include "core/script_queue.h"
#include "mistral/document_job.h"
#include "service_stand_in.h"
#include "unit/fake_service.h"

namespace {

// Drops a file, lets the job run in the background and collects what it queues for the page. The
// key comes from the file alone, since the variable is left unset.
class DocumentJobWin : public ::testing::Test {
 protected:
  void SetUp() override {
    set_service_base_url(service.base_url());
    put_file(appdata.app_folder() / "mistral.key", "key-123");
    // The script queue outlives a test, so what an earlier one left is thrown away before it can
    // pass for this job's first scripts.
    flush_script_queue(true, [](const std::string&) {});
  }
  void TearDown() override { set_service_base_url(LIRELLE_DEFAULT_SERVICE_BASE_URL); }
  // Empties the queue every 10 ms until the last script is "done" or an error, or for about a
  // minute. It asserts nothing: after an error or a timeout the caller gets the scripts so far,
  // and its own checks fail.
  std::vector<std::string> scripts_until_done() {
    std::vector<std::string> scripts;
    for (int i = 0; i < 6000; ++i) {
      flush_script_queue(true, [&](const std::string& script) { scripts.push_back(script); });
      if (!scripts.empty() && scripts.back() == "reader.event({\"type\":\"done\"})") break;
      if (!scripts.empty() && scripts.back().find("\"type\":\"error\"") != std::string::npos) break;
      Sleep(10);
    }
    return scripts;
  }

  TempAppData appdata;
  KeyVariable no_variable{std::nullopt};
  ServiceStandIn service;
};

TEST_F(DocumentJobWin, ARecognisedPdfIsNarratedFourPartsAtATimeAndReportedInOrder) {
  // Ten paragraphs of 2,900 bytes: the first alone, then two a part: six parts.
  std::string markdown;
  // i runs from 0 to 10, which makes eleven paragraphs of the letters a to k: one for the first
  // part and two for each of the other five, so 1 + 5 × 2 fills six parts.
  for (int i = 0; i < 11; ++i) markdown += std::string(2900, 'a' + i) + "\n\n";
  service.queue("ocr", Json::array({{{"json", {{"pages", Json::array({{{"markdown", markdown}}})}}}}}));
  Json held = Json::array();
  // If fewer than four requests ran together, these would wait out hold_max and the peak checked
  // at the end would fall short of 4.
  for (int i = 0; i < 4; ++i) held.push_back({{"hold_until_in_flight", 4}, {"hold_max", 20}});
  service.queue("chat/completions", held);  // the first four answer only once four are in flight

  std::string pdf = "%PDF-1.7 rapport";
  std::filesystem::path path = appdata.root() / "Rapport.pdf";
  put_file(path, pdf);
  // The job goes on after this call, and its progress is seen only through the script queue.
  accept_document(path);
  std::vector<std::string> scripts = scripts_until_done();

  // Four scripts are the least for which the range between the three opening ones and the last is
  // valid; with exactly four it is empty.
  ASSERT_GE(scripts.size(), 4u);
  EXPECT_EQ(scripts[0], "reader.start(\"Rapport.pdf\")");
  EXPECT_EQ(scripts[1], "reader.event({\"text\":\"Je lis le document…\",\"type\":\"status\"})");
  EXPECT_EQ(scripts[2], "reader.event({\"text\":\"Je prépare la lecture…\",\"type\":\"status\"})");
  std::vector<std::string> expected_titles;
  for (int i = 1; i <= 6; ++i)
    expected_titles.push_back("reader.event({\"items\":[{\"texte\":\"Texte de la partie " + std::to_string(i) +
                              ".\",\"titre\":\"Partie " + std::to_string(i) + "\"}],\"type\":\"sections\"})");
  // Parts are requested four at a time but must be reported from 1 to 6. Comparing the whole range
  // also shows that no other script slips in between.
  EXPECT_EQ(std::vector<std::string>(scripts.begin() + 3, scripts.end() - 1), expected_titles);
  EXPECT_EQ(scripts.back(), "reader.event({\"type\":\"done\"})");

  Json ocr = service.requests("ocr");
  ASSERT_EQ(ocr.size(), 1u);
  // The body is compared as text, so the sorted keys, the data URL and the options are all fixed
  // here.
  EXPECT_EQ(ocr[0]["body"], "{\"document\":{\"document_url\":\"data:application/pdf;base64," + base64_encode(pdf) +
                                "\",\"type\":\"document_url\"},\"extract_footer\":true,\"extract_header\":true,"
                                "\"include_image_base64\":true,\"model\":\"mistral-ocr-latest\"}");
  EXPECT_EQ(service.requests("chat/completions").size(), 6u);
  // Exactly 4 out of six parts: the limit is reached and not passed.
  EXPECT_EQ(service.peaks()["chat/completions"], 4);

}


TEST_F(DocumentJobWin, ThePicturesOfASampleAreDescribedAndTheDecorativeOneLeftOut) {
  // The garden sample holds a bar chart and a thin rule; the demo stand-in reads the PDF itself.
  ServiceStandIn demo("--demo");
  // Replaces the address given in SetUp, and must come before the document is accepted, since the
  // job starts sending from there.
  set_service_base_url(demo.base_url());
  std::filesystem::path path = appdata.root() / "bilan-jardin.pdf";
  std::filesystem::copy_file(std::filesystem::path(LIRELLE_SOURCE_DIR) / "samples" / "bilan-jardin.pdf", path);
  accept_document(path);
  std::vector<std::string> scripts = scripts_until_done();

  ASSERT_GE(scripts.size(), 6u);
  // The count covers both pictures, the thin rule included: it is only left out once its
  // description has been asked for.
  EXPECT_EQ(scripts[2], "reader.event({\"text\":\"Je regarde les 2 images et graphiques…\",\"type\":\"status\"})");
  EXPECT_EQ(scripts.back(), "reader.event({\"type\":\"done\"})");
  // The sections may come in several scripts, so they are joined before the searches below.
  std::string sections;
  for (const std::string& script : scripts)
    if (script.find("\"type\":\"sections\"") != std::string::npos) sections += script;
  EXPECT_NE(sections.find("[Image : Une image en largeur de 360 sur 200 pixels, aux couleurs dominantes blanc, vert et "
                          "bleu.]"),
            std::string::npos)
      << sections;
  // No picture's reference may remain in the text, neither the chart's, replaced by its
  // description, nor that of the rule, which is dropped.
  EXPECT_EQ(sections.find("img-"), std::string::npos) << sections;
  EXPECT_EQ(sections.find("indisponible"), std::string::npos) << sections;
  // Requests with a picture are counted apart from the narration: two descriptions, then a single
  // part to narrate.
  EXPECT_EQ(demo.requests("chat/completions:image").size(), 2u);
  EXPECT_EQ(demo.requests("chat/completions").size(), 1u);
}

}  // namespace
