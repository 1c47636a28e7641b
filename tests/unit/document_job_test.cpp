/*
 * Runs whole document jobs on files in a temporary folder, with a FakeService answering the
 * recognition and narration requests. The fixture's run collects the events a job sends and
 * shortens them to strings, and the tests compare these with the requests received and the log
 * lines written. A text file goes straight to narration, while a PDF, an Office file or an image
 * is first sent to "ocr". The splitting into paragraphs and parts is also tested directly, without
 * a job.
 */
#include <gtest/gtest.h>

#include "common/base64.h"
#include "core/fault.h"
#include "mistral/document_job.h"
#include "mistral/errors.h"
#include "mistral/narration.h"
#include "service_replies.h"

namespace {

class DocumentJob : public ::testing::Test {
 protected:
  // The job takes its key from this file; a test that removes it gets the NO_KEY error. Narration
  // requests are answered by narrate_by_part unless a test sets another responder, while "ocr"
  // replies are queued by each test that needs one.
  void SetUp() override {
    put_file(appdata.app_folder() / "mistral.key", "k");
    service.respond(narrate_by_part);
  }
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    std::filesystem::path path = appdata.root() / "docs" / platform::path_from_utf8(name);
    put_file(path, bytes);
    return path;
  }
  // Runs the job and returns its events, each as "type" or "type: text".
  std::vector<std::string> run(const std::filesystem::path& path, const std::function<bool()>& still_current = [] {
    return true;
  }) {
    // Clearing first lets one test run several jobs; events then holds the last one only.
    events.clear();
    run_document_job(path, [this](Json event) { events.push_back(std::move(event)); }, still_current);
    std::vector<std::string> summary;
    for (const Json& event : events) {
      std::string type = event["type"];
      // The text of a "document" event is the whole document, so it is left out of the summary and
      // tests read it from events. A "sections" event shows its number of items instead, as in
      // "sections 1".
      if (event.contains("text") && type != "document") type += ": " + event["text"].get<std::string>();
      if (type == "sections") type += " " + std::to_string(event["items"].size());
      summary.push_back(type);
    }
    return summary;
  }
  std::vector<std::string> lines_of(const std::string& category) {
    std::vector<std::string> lines;
    for (const std::string& line : log_lines(appdata))
      if (line.find("[" + category + "]") != std::string::npos) lines.push_back(line);
    return lines;
  }

  // Members are destroyed in reverse order, so the temporary folder outlives the service and the
  // events.
  TempAppData appdata;
  KeyVariable no_variable{std::nullopt};
  FakeService service;
  std::vector<Json> events;
};

TEST_F(DocumentJob, TextFileEvents) {
  std::vector<std::string> got = run(file("Notes.TXT", "Premier paragraphe.\r\n\r\nSecond paragraphe."));
  EXPECT_EQ(got, (std::vector<std::string>{"document", "status: Je prépare la lecture…", "sections 1", "done"}));
  // CR LF becomes LF before the text is sent on or counted: 19 + 2 + 18 gives the 39 characters of
  // the log line, where the file itself has 41. A text file counts as one page.
  EXPECT_EQ(events[0]["text"], "Premier paragraphe.\n\nSecond paragraphe.");
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_NE(service.requests()[0].body.find("Document « Notes », partie 1 sur 1."), std::string::npos);
  EXPECT_EQ(lines_of("document")[0],
            "INFO  [document] Texte du document (1 pages, 39 caractères) :\nPremier paragraphe.\n\nSecond paragraphe.");
  EXPECT_EQ(lines_of("narration")[0], "INFO  [narration] 1 parties à raconter");
  EXPECT_EQ(lines_of("document").back().rfind("INFO  [document] Lecture prête (", 0), 0u) << lines_of("document").back();
}

TEST_F(DocumentJob, RecognisedPdfEventsAndTheRequestBody) {
  Json pages = Json::parse(R"({"pages":[{"markdown":"# Titre\n\nUn.","images":[{"id":"a"},{"id":"b"}]},
                                        {"markdown":"Deux."},{"images":[]}]})");
  service.queue("ocr", {{200, json_compact(pages)}});
  std::string bytes = "%PDF-1.4 \x01\xff";
  std::vector<std::string> got = run(file("Rapport.final.pdf", bytes));
  EXPECT_EQ(got, (std::vector<std::string>{"status: Je lis le document…", "document", "status: Je prépare la lecture…",
                                           "sections 1", "done"}));
  // The pages are joined by a blank line, and a page without markdown counts as empty text, hence
  // the separator at the end. The length is 7 + 2 + 3 + 2 + 5 + 2 = 21, the number logged below.
  EXPECT_EQ(events[1]["text"], "# Titre\n\nUn.\n\nDeux.\n\n");
  std::vector<RecordedRequest> sent = service.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].url.substr(sent[0].url.size() - 4), "/ocr");
  EXPECT_EQ(sent[0].body, "{\"document\":{\"document_url\":\"data:application/pdf;base64," + base64_encode(bytes) +
                              "\",\"type\":\"document_url\"},\"extract_footer\":true,\"extract_header\":true,"
                              "\"include_image_base64\":true,\"model\":\"mistral-ocr-latest\"}");
  // Only the last extension is taken off the name.
  EXPECT_NE(sent[1].body.find("Document « Rapport.final », partie 1 sur 1."), std::string::npos);
  EXPECT_EQ(lines_of("ocr"), std::vector<std::string>{"INFO  [ocr] 3 pages lues (modèle mistral-ocr-latest), 2 images"});
  EXPECT_EQ(lines_of("document")[0].rfind("INFO  [document] Texte du document (3 pages, 21 caractères) :", 0), 0u);
}

TEST_F(DocumentJob, PrintedRecognitionRequestIsTheCompactJson) {
  // The explicit length is needed because the first byte is zero, which would end a C string at
  // once.
  std::string bytes("\x00\x01\xfe\xff%PDF \"\\", 10);
  for (const char* extension : {"pdf", "docx", "pptx", "png", "jpg", "webp", "avif"}) {
    DocumentType type = *recognised_type(extension);
    // The request text is built apart from the Json value, so the two must agree byte for byte for
    // each type.
    EXPECT_EQ(recognition_request_text(type, bytes), json_compact(recognition_body(type, bytes))) << extension;
  }
  EXPECT_FALSE(recognised_type("txt"));
  // The lookup itself knows lower case only; RAPPORT.PDF is accepted in the next test because the
  // job lowers the extension of the file's name first.
  EXPECT_FALSE(recognised_type("PDF"));
}

// The type follows from the last extension alone, as each file holds the same bytes. A leading dot
// does not start an extension, so .txt is refused, and a.txt.gz counts as gz.
TEST_F(DocumentJob, TypesByExtension) {
  struct Case {
    const char* name;
    const char* object;  // "" for a text file, "refused" for an unsupported one
    const char* mime;
  } cases[] = {
      {"RAPPORT.PDF", "document_url", "application/pdf"},
      {"a.docx", "document_url", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"a.PpTx", "document_url", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"photo.JPG", "image_url", "image/jpeg"},
      {"photo.jpeg", "image_url", "image/jpeg"},
      {"p.png", "image_url", "image/png"},
      {"p.webp", "image_url", "image/webp"},
      {"p.avif", "image_url", "image/avif"},
      {"Notes.TXT", "", ""},
      {"n.md", "", ""},
      {"n.Markdown", "", ""},
      {"n.MAR\u212ADOWN", "", ""},  // the Kelvin sign lower-cases to k
      {"t.csv", "", ""},
      {".txt", "refused", ""},
      {"archive.zip", "refused", ""},
      {"LISEZMOI", "refused", ""},
      {"fin.", "refused", ""},
      {"a.txt.gz", "refused", ""},
  };
  for (const Case& c : cases) {
    // Each case has its own folder and service, so requests() holds this case's requests only and
    // an unused "ocr" reply does not reach the next case.
    TempAppData fresh;
    put_file(fresh.app_folder() / "mistral.key", "k");
    FakeService fake;
    fake.respond(narrate_by_part);
    fake.queue("ocr", {{200, R"({"pages":[{"markdown":"Texte."}]})"}});
    std::filesystem::path path = fresh.root() / platform::path_from_utf8(c.name);
    put_file(path, "Texte.");
    events.clear();
    run_document_job(path, [this](Json event) { events.push_back(std::move(event)); }, [] { return true; });
    std::vector<RecordedRequest> sent = fake.requests();
    std::string object = c.object;
    if (object == "refused") {
      // The type is refused only after the reading status has been sent, but before any request
      // goes out.
      ASSERT_EQ(events.size(), 2u) << c.name;
      EXPECT_EQ(events[0], (Json{{"type", "status"}, {"text", "Je lis le document…"}}));
      EXPECT_EQ(events[1]["text"],
                "Je ne sais pas lire ce type de fichier.\nFormats acceptés : PDF, Word, PowerPoint, images, texte.");
      EXPECT_TRUE(sent.empty()) << c.name;
    } else if (object.empty()) {
      ASSERT_EQ(sent.size(), 1u) << c.name;
      EXPECT_EQ(sent[0].url.substr(sent[0].url.size() - 16), "chat/completions") << c.name;
      EXPECT_EQ(events.back()["type"], "done") << c.name;
    } else {
      ASSERT_EQ(sent.size(), 2u) << c.name;
      // Recognition comes first, so sent[0] is the "ocr" request and sent[1] the narration.
      Json body = Json::parse(sent[0].body);
      EXPECT_EQ(body["document"]["type"], object) << c.name;
      // The data sits under a key with the same name as the type, document_url or image_url.
      EXPECT_EQ(body["document"][object], std::string("data:") + c.mime + ";base64," + base64_encode("Texte."));
    }
  }
}

TEST_F(DocumentJob, SizeLimitIsFiftyMebibytes) {
  // An unsupported name keeps the test light: a file that passes the size check is read and then refused.
  std::filesystem::path path = appdata.root() / "gros.bin";
  // resize_file needs an existing file, so an empty one is written first and then grown.
  put_file(path, "");
  std::filesystem::resize_file(path, MAX_DOCUMENT_BYTES);
  std::vector<std::string> at_limit = run(path);
  ASSERT_EQ(at_limit.size(), 2u);
  EXPECT_EQ(at_limit[0], "status: Je lis le document…");
  // The limit itself is accepted and one byte more is not. The size is checked before the status
  // is sent, so the error is the only event.
  std::filesystem::resize_file(path, MAX_DOCUMENT_BYTES + 1);
  EXPECT_EQ(run(path), std::vector<std::string>{"error: Ce fichier est trop gros : la limite est de 50 mégaoctets."});
}

TEST_F(DocumentJob, FailuresBeforeNarration) {
  // An empty list of pages is a valid reply that gives an empty document, so the "document" event
  // still comes before the error. A reply without the pages field fails before that event. Blank
  // lines and no-break spaces do not count as text.
  struct Case {
    std::string name, bytes;
    std::optional<ScriptedReply> ocr;
    std::vector<std::string> events;
  } cases[] = {
      {"vide.txt", "", std::nullopt, {"document", "error: Je ne trouve aucun texte dans ce document."}},
      {"blancs.md", " \n\n\t\r\n \u00A0\n\n", std::nullopt,
       {"document", "error: Je ne trouve aucun texte dans ce document."}},
      {"rien.pdf", "%PDF", ScriptedReply{200, R"({"pages":[]})"},
       {"status: Je lis le document…", "document", "error: Je ne trouve aucun texte dans ce document."}},
      {"sans.pdf", "%PDF", ScriptedReply{200, R"({"model":"x","pagez":[1]})"},
       {"status: Je lis le document…", "error: La lecture du document par Mistral a échoué.\nRéponse sans pages."}},
      {"refus.png", "png", ScriptedReply{422, "non"},
       {"status: Je lis le document…", "error: Mistral a refusé la demande (code 422).\nnon"}},
  };
  for (const Case& c : cases) {
    if (c.ocr) service.queue("ocr", {*c.ocr});
    EXPECT_EQ(run(file(c.name, c.bytes)), c.events) << c.name;
  }
  // Text files write no "ocr" line, so the first line comes from rien.pdf and the second from
  // sans.pdf.
  EXPECT_EQ(lines_of("ocr")[0], "INFO  [ocr] 0 pages lues (modèle mistral-ocr-latest), 0 images");
  EXPECT_EQ(lines_of("ocr")[1], "ERROR [ocr] Réponse sans pages : {\"model\":\"x\",\"pagez\":[1]}");
  // The three requests are the recognitions of the three cases that have a scripted reply.
  EXPECT_TRUE(service.requests().size() == 3u) << "no narration was asked for";
}

TEST_F(DocumentJob, AMissingFileSendsNoStatus) {
  std::vector<std::string> got = run(appdata.root() / "absent.pdf");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("error: Je n'arrive pas à ouvrir ce fichier.\n", 0), 0u);
  // The error must go on after its first line, with a cause whose wording is not fixed here.
  EXPECT_GT(got[0].size(), std::string("error: Je n'arrive pas à ouvrir ce fichier.\n").size());
  EXPECT_EQ(lines_of("document")[0].rfind("ERROR [document] Échec après ", 0), 0u);
}

TEST_F(DocumentJob, AFolderFailsWhenItIsReadAsAFileWould) {
  // "Dossier" has no extension, yet the error is about reading and not about the type: the file is
  // read before its type is refused. The folder named notes.txt goes the way of a text file, which
  // sends no reading status.
  struct Case {
    std::string name, status;
  } cases[] = {{"Dossier", "status: Je lis le document…"}, {"notes.txt", ""}};
  for (const Case& c : cases) {
    std::filesystem::path folder = appdata.root() / "docs" / c.name;
    std::filesystem::create_directories(folder);
    std::vector<std::string> got = run(folder);
    ASSERT_EQ(got.size(), c.status.empty() ? 1u : 2u) << testing::PrintToString(got);
    if (!c.status.empty()) EXPECT_EQ(got[0], c.status);
    EXPECT_EQ(got.back().rfind("error: Je n'arrive pas à lire ce fichier.\n", 0), 0u) << got.back();
  }
}

TEST_F(DocumentJob, ParagraphsAndParts) {
  // Each string is split at blank lines, a line holding only blanks included. Paragraphs are
  // trimmed, and empty ones are dropped.
  EXPECT_EQ(paragraphs_of({" a \n\n\n\nb\n \n\nc", "", "d\n\ne"}),
            (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  auto sizes = [](const std::vector<size_t>& lengths) {
    std::vector<std::string> paragraphs;
    for (size_t length : lengths) paragraphs.push_back(std::string(length, 'x'));
    std::vector<size_t> out;
    for (const std::string& part : pack_parts(paragraphs)) out.push_back(part.size());
    return out;
  };
  // A paragraph joins a part if the part's present size plus its own keeps to the limit, 3,000 for
  // the first part and 8,000 for the others. Only the separator being added is left out of the
  // sum; earlier ones are in the size. So 4000 and 3998 make 8,000 with their separator, and 1
  // more byte opens a new part. A paragraph is cut only when an empty part could not hold it: 5000
  // is cut at the start, but 4000 after a 1 moves on whole.
  struct Case {
    std::vector<size_t> paragraphs, parts;
  } cases[] = {
      {{1500, 1500, 1}, {3002, 1}},
      {{1500, 1501}, {1500, 1501}},
      {{5000, 10}, {3000, 2012}},            // too long for the first part: cut to fill it
      {{10, 3000}, {10, 3000}},
      {{1, 4000, 4000, 1}, {1, 8002, 1}},    // the 2 separator bytes are not counted
      {{1, 4000, 3998, 1}, {1, 8000, 1}},
      {{1, 4000, 4001}, {1, 4000, 4001}},
      {{1, 9000, 5}, {1, 8000, 1007}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(sizes(c.paragraphs), c.parts) << testing::PrintToString(c.paragraphs);
  EXPECT_EQ(pack_parts({"a", "b"}), std::vector<std::string>{"a\n\nb"});
}

// Every part keeps to its limit whatever the input; a paragraph too long for one is cut at line
// breaks first, then at sentence ends, then at blanks, and only then between two characters.
TEST_F(DocumentJob, AParagraphLongerThanAPartIsCutWhereItReadsBest) {
  auto parts_of = [](const std::string& text) { return pack_parts(paragraphs_of({text})); };
  // The 2 extra bytes are the separator that the packing does not count when it adds the last
  // paragraph.
  auto within_limits = [](const std::vector<std::string>& parts) {
    for (size_t i = 0; i < parts.size(); ++i)
      if (parts[i].empty() || parts[i].size() > (i == 0 ? FIRST_PART_LIMIT : PART_LIMIT) + 2) return false;
    return true;
  };
  // Lines are never cut when a whole line fits.
  std::string csv, text;
  for (int row = 0; csv.size() < 2'000'000; ++row) csv += std::to_string(row) + ";Dupont;Marie;Lyon;2024-03-1" + std::to_string(row % 10) + "\n";
  for (int line = 0; text.size() < 300'000; ++line) text += "Ligne " + std::to_string(line) + " du journal, écrite seule.\n";
  for (const std::string& input : {csv, text}) {
    std::vector<std::string> parts = parts_of(input);
    ASSERT_GT(parts.size(), 2u);
    EXPECT_TRUE(within_limits(parts));
    // The lines are far shorter than 200 bytes, so a gap that large would mean a line that still
    // fitted was left out.
    EXPECT_GT(parts[0].size(), FIRST_PART_LIMIT - 200) << "the first part is filled, then closed";
    std::string joined;
    // A cut drops the line break it falls on, so one line feed after each part restores the input
    // exactly. A cut inside a line would add a line feed and show up here.
    for (const std::string& part : parts) joined += part + "\n";
    EXPECT_EQ(joined, input) << "every line whole, in order, once";
  }

  std::string sentences;  // one line of sentences
  while (sentences.size() < 20'000) sentences += "Une phrase de lecture tranquille. Et puis une autre ! ";
  std::vector<std::string> parts = parts_of(sentences);
  EXPECT_TRUE(within_limits(parts));
  // The last part is left out because it ends with the text and not at a cut.
  for (size_t i = 0; i + 1 < parts.size(); ++i) EXPECT_TRUE(parts[i].ends_with(".") || parts[i].ends_with("!")) << parts[i];

  std::string words;  // no sentence end at all
  while (words.size() < 20'000) words += "mot ";
  parts = parts_of(words);
  EXPECT_TRUE(within_limits(parts));
  // The blank at a cut belongs to neither part.
  for (const std::string& part : parts) EXPECT_TRUE(part.starts_with("mot") && part.ends_with("mot")) << part;

  std::string letters;  // nothing to cut at: between two characters, never inside one
  while (letters.size() < 20'000) letters += "é";
  parts = parts_of(letters);
  EXPECT_TRUE(within_limits(parts));
  std::string rejoined;
  // Nothing is dropped when the cut falls between two characters, so the parts are joined with no
  // separator.
  for (const std::string& part : parts) rejoined += part;
  EXPECT_EQ(rejoined, letters);
  // What remains of a cut paragraph is packed like any other: the last 2,000 bytes share their
  // part with "fin".
  EXPECT_EQ(parts_of(std::string(5000, 'x') + "\n\nfin"), (std::vector<std::string>{std::string(3000, 'x'), std::string(2000, 'x') + "\n\nfin"}));
}

TEST_F(DocumentJob, ManyPartsAreReportedInOrder) {
  std::string text;
  // A second paragraph would bring the first part to 5,800 bytes, over 3,000. Later, two make
  // 5,802 with their separator and a third would pass 8,000. The 11 paragraphs left therefore give
  // five pairs and one alone.
  for (int i = 0; i < 12; ++i) text += std::string(2900, 'a' + i) + "\n\n";
  std::vector<std::string> got = run(file("long.txt", text));
  // 2,900 bytes alone in the first part, then two paragraphs a part: 7 parts.
  EXPECT_EQ(got.size(), 2u + 7u + 1u) << testing::PrintToString(got);
  std::vector<std::string> titles;
  for (const Json& event : events)
    if (event["type"] == "sections") titles.push_back(event["items"][0]["titre"]);
  // Several requests may be under way together, yet the sections must be reported in the order of
  // the text.
  EXPECT_EQ(titles, (std::vector<std::string>{"Partie 1", "Partie 2", "Partie 3", "Partie 4", "Partie 5", "Partie 6",
                                              "Partie 7"}));
  EXPECT_LE(service.peak_in_flight(), 4);
}

TEST_F(DocumentJob, AStaleJobStopsAskingAndStillEndsWithDone) {
  service.queue("ocr", {{200, R"({"pages":[{"markdown":"Un.\n\nDeux."}]})"}});
  // The job is stale from the start, but still_current does not hold back the recognition or the
  // "document" event. It stops the narration, and "done" is sent all the same.
  std::vector<std::string> got = run(file("a.pdf", "%PDF"), [] { return false; });
  EXPECT_EQ(got, (std::vector<std::string>{"status: Je lis le document…", "document", "done"}));
  EXPECT_EQ(service.requests().size(), 1u) << "only the recognition went out";
  EXPECT_EQ(lines_of("document").back().rfind("INFO  [document] Travail arrêté : un autre document a été déposé (", 0),
            0u);
}

TEST_F(DocumentJob, NoKeyEndsTheJobWithTheKeyText) {
  // SetUp has already written the key, so it is removed here. A text file needs none until
  // narration, which is why two events come before the error.
  std::filesystem::remove(appdata.app_folder() / "mistral.key");
  EXPECT_EQ(run(file("a.txt", "Un.\n\nDeux.")),
            (std::vector<std::string>{"document", "status: Je prépare la lecture…", std::string("error: ") + NO_KEY}));
}

TEST_F(DocumentJob, AFaultInAStageWorkerStillEndsTheJob) {
  // set_fault_handler returns the handler it replaces, so quiet holds the earlier one. It is put
  // back before the first ASSERT, which would leave the test at once on a failure.
  FaultHandler quiet = set_fault_handler([](const FaultInfo&) {});
  // The exception leaves the responder while the job waits for its narration; its text must reach
  // the last event instead of being lost with the worker.
  service.respond([](const RecordedRequest&) -> ScriptedReply { throw std::runtime_error("panne du travailleur"); });
  std::vector<std::string> got = run(file("a.txt", "Un."));
  set_fault_handler(quiet);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].rfind("error: ", 0), 0u);
  EXPECT_NE(got[2].find("panne du travailleur"), std::string::npos);
}

}  // namespace
