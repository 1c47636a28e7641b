#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "common/utf.h"
#include "mistral/document_job.h"
#include "mistral/images.h"
#include "service_replies.h"

namespace {

TEST(Images, PromptAndRequestBody) {
  std::string prompt = IMAGE_PROMPT;
  EXPECT_EQ(prompt.size(), 861u);
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 9);
  EXPECT_NE(prompt.find("(logo, fond, filet, icône sans information), réponds uniquement : DECORATIF\n"), std::string::npos);
  EXPECT_EQ(json_compact(image_request("data:image/png;base64,iVBO", "# Titre\n« x »")),
            "{\"max_tokens\":400,\"messages\":[{\"content\":" + json_string(IMAGE_PROMPT) +
                ",\"role\":\"system\"},{\"content\":[{\"text\":\"Texte autour de l'image : # Titre\\n« x »\","
                "\"type\":\"text\"},{\"image_url\":\"data:image/png;base64,iVBO\",\"type\":\"image_url\"}],"
                "\"role\":\"user\"}],\"model\":\"zai-glm-5-3-flash\",\"reasoning_effort\":\"low\",\"temperature\":0.1}");
  EXPECT_EQ(image_request("u", "")["messages"][1]["content"][0]["text"], "Texte autour de l'image : ");
}

TEST(Images, AnswersReadAsResults) {
  using Kind = ImageResult::Kind;
  struct Case {
    const char* answer;
    Kind kind;
    const char* text;
  } cases[] = {
      {"DECORATIF", Kind::decorative, ""},
      {"decoratif.", Kind::decorative, ""},
      {"  Décoratif.\n", Kind::decorative, ""},
      {"DÉCORATIF", Kind::decorative, ""},
      {"**Décoratif**", Kind::decorative, ""},
      {"Un simple filet de couleur : DECORATIF", Kind::decorative, ""},
      {"", Kind::empty, ""},
      {" \n\t", Kind::empty, ""},
      {"  Un graphique en barres des ventes.\n", Kind::description, "Un graphique en barres des ventes."},
      // The word in a description is not the marker.
      {"Un cadre décoratif entoure le titre « Bilan ».", Kind::description,
       "Un cadre décoratif entoure le titre « Bilan »."},
      {"Décoratif et coloré, un bouquet de fleurs.", Kind::description, "Décoratif et coloré, un bouquet de fleurs."},
  };
  for (const Case& c : cases) {
    ImageResult result = answer_result(c.answer);
    EXPECT_EQ(result.kind, c.kind) << c.answer;
    EXPECT_EQ(result.text, c.text) << c.answer;
  }
}

TEST(Images, DescriptionPutInTheImagesPlace) {
  struct Case {
    const char* markdown;
    const char* id;
    const char* text;
    const char* result;
  } cases[] = {
      {"Avant ![img-0.jpeg](img-0.jpeg) après", "img-0.jpeg", "[Image : Un chat.]", "Avant [Image : Un chat.] après"},
      {"Avant ![img-0.jpeg](img-0.jpeg) après", "img-0.jpeg", "", "Avant  après"},
      {"![](a) et ![](a)", "a", "X", "X et ![](a)"},
      // A plain link to the id, before the image or after an earlier one, is not the image's link.
      {"Voir [la figure](b) puis ![b](b).", "b", "X", "Voir [la figure](b) puis X."},
      {"![a](a) texte [lien](b) suite ![b](b) fin", "b", "X", "![a](a) texte [lien](b) suite X fin"},
      {"![a](a) texte [lien](b) suite", "b", "X", "![a](a) texte [lien](b) suite\n\nX"},
      {"Pas de lien.", "c", "[Image : D]", "Pas de lien.\n\n[Image : D]"},
      {"Pas de lien.", "c", "", "Pas de lien."},
      {"", "c", "X", "\n\nX"},
      {"![x](c)", "c", "[Image : « ](c) » ![y]]", "[Image : « ](c) » ![y]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(put_description(c.markdown, c.id, c.text), c.result) << c.markdown;
}

TEST(Images, JobsCarryTheirPageAndItsFirstCharacters) {
  std::string long_page;
  for (int i = 0; i < 1600; ++i) long_page += "é";
  std::vector<RecognizedPage> pages{{"court", {{"a", "data:a"}, {"b", "data:b"}}}, {"sans image", {}}, {long_page, {{"c", "data:c"}}}};
  std::vector<ImageJob> jobs = image_jobs(pages);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{jobs[0].id, jobs[1].id, jobs[2].id}), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(jobs[1].url, "data:b");
  EXPECT_EQ((std::vector<std::uint64_t>{jobs[0].page_index, jobs[1].page_index, jobs[2].page_index}),
            (std::vector<std::uint64_t>{0, 0, 2}));
  EXPECT_EQ(jobs[0].context, "court");
  EXPECT_EQ(utf::char_count(jobs[2].context), 1500u);
  EXPECT_EQ(jobs[2].context.size(), 3000u);
  EXPECT_EQ(pages[2].markdown.size(), 3200u) << "the pages are not changed";
}

// The image a description request is about: its data URL.
std::string image_of(const RecordedRequest& request) {
  Json body = Json::parse(request.body, nullptr, false);
  Json content = body.is_object() ? body["messages"][1]["content"] : Json();
  if (!content.is_array()) return {};  // a narration request
  return content[1]["image_url"];
}

class ImageStage : public ::testing::Test {
 protected:
  void SetUp() override { put_file(appdata.app_folder() / "mistral.key", "k"); }
  // One page holding the links of images "i0", "i1", … each between two words.
  void page_of(size_t count) {
    pages = {{"", {}}};
    for (size_t i = 0; i < count; ++i) {
      std::string id = "i" + std::to_string(i);
      pages[0].markdown += "<" + id + "> ![" + id + "](" + id + ") ";
      pages[0].images.push_back({id, "data:image/png;base64," + id});
    }
  }
  void describe(const std::function<bool()>& still_current = [] { return true; }) {
    describe_images(image_jobs(pages), still_current, pages);
  }
  std::vector<std::string> lines() { return log_lines_of(appdata, "image"); }

  TempAppData appdata;
  KeyVariable no_variable{std::nullopt};
  FakeService service;
  std::vector<RecognizedPage> pages;
};

TEST_F(ImageStage, EachKindOfReplyGivesItsTextAndLogLines) {
  page_of(6);
  pages.push_back({"Page deux sans lien.", {{"i6", "data:image/png;base64,i6"}}});
  std::map<std::string, ScriptedReply> replies{
      {"i0", chat_reply("  Un graphique : les ventes montent de 10 %. ")},
      {"i1", chat_reply("DECORATIF")},
      {"i2", chat_reply("")},
      {"i3", {503, "occupé"}},                     // refused after the transport's retries
      {"i4", {200, R"({"choices":[]})"}},          // no answer in the reply
      {"i5", {200, "pas du JSON", "text/plain"}},  // unreadable
      {"i6", chat_reply("Un logo « Mairie ».")},
  };
  service.respond([&](const RecordedRequest& request) { return replies.at(image_of(request).substr(22)); });
  describe();
  EXPECT_EQ(pages[0].markdown,
            "<i0> [Image : Un graphique : les ventes montent de 10 %.] <i1>  "
            "<i2> [Image : sa description n'est pas disponible.] <i3> [Image : sa description n'est pas disponible.] "
            "<i4> [Image : sa description n'est pas disponible.] <i5> [Image : sa description n'est pas disponible.] ");
  EXPECT_EQ(pages[1].markdown, "Page deux sans lien.\n\n[Image : Un logo « Mairie ».]");
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 11u) << testing::PrintToString(got);
  EXPECT_EQ(got[0], "INFO  [image] Page 1, i0 : [Image : Un graphique : les ventes montent de 10 %.]");
  EXPECT_EQ(got[1], "INFO  [image] Page 1, i1 : décorative, ignorée");
  EXPECT_EQ(got[2], "WARN  [image] Page 1, i2 : pas de description : réponse vide");
  EXPECT_EQ(got[3], "INFO  [image] Page 1, i2 : [Image : sa description n'est pas disponible.]");
  EXPECT_EQ(got[4], "ERROR [image] Page 1, i3 : pas de description : Mistral a refusé la demande (code 503).\noccupé");
  EXPECT_EQ(got[5], "INFO  [image] Page 1, i3 : [Image : sa description n'est pas disponible.]");
  EXPECT_EQ(got[6], "WARN  [image] Page 1, i4 : pas de description : réponse vide");
  EXPECT_EQ(got[8].rfind("ERROR [image] Page 1, i5 : pas de description : La réponse de Mistral est illisible.\n", 0), 0u);
  EXPECT_EQ(got[10], "INFO  [image] Page 2, i6 : [Image : Un logo « Mairie ».]");
  for (const std::string& line : got) EXPECT_EQ(line.find("base64"), std::string::npos) << "image data in " << line;
}

TEST_F(ImageStage, RepliesArrivingOutOfOrderAreAppliedInOrder) {
  // Image 2 answers first, then 0, then 1.
  page_of(3);
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> answered;
  auto wait_for = [&](const std::string& id) {
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] {
      return std::find(answered.begin(), answered.end(), id) != answered.end();
    })) << "waited for " << id;
  };
  service.respond([&](const RecordedRequest& request) {
    std::string id = image_of(request).substr(22);
    if (id == "i0") wait_for("i2");
    if (id == "i1") wait_for("i0");
    std::lock_guard<std::mutex> hold(lock);
    answered.push_back(id);
    changed.notify_all();
    return chat_reply("Image " + id + ".");
  });
  describe();
  EXPECT_EQ(answered, (std::vector<std::string>{"i2", "i0", "i1"}));
  EXPECT_EQ(pages[0].markdown, "<i0> [Image : Image i0.] <i1> [Image : Image i1.] <i2> [Image : Image i2.] ");
  EXPECT_EQ(lines(), (std::vector<std::string>{"INFO  [image] Page 1, i0 : [Image : Image i0.]",
                                               "INFO  [image] Page 1, i1 : [Image : Image i1.]",
                                               "INFO  [image] Page 1, i2 : [Image : Image i2.]"}));
}

TEST_F(ImageStage, NeverMoreThanFourRequestsInFlight) {
  page_of(10);
  service.respond(hold_until_in_flight(4, [](const RecordedRequest& request) {
    return chat_reply("D" + image_of(request).substr(23));
  }));
  describe();
  EXPECT_EQ(service.peak_in_flight(), 4);
  EXPECT_EQ(service.requests().size(), 10u);
  EXPECT_EQ(pages[0].markdown.find("!["), std::string::npos) << pages[0].markdown;
  EXPECT_NE(pages[0].markdown.find("<i9> [Image : D9]"), std::string::npos) << pages[0].markdown;
}

TEST_F(ImageStage, AReplacedDocumentAsksNoMoreAndDropsTheRemainingLinks) {
  // The document changes with the first request: the jobs already taken may still ask, none after.
  page_of(6);
  std::atomic<int> asked{0};
  service.respond([&](const RecordedRequest&) {
    ++asked;
    return chat_reply("Vu.");
  });
  describe([&] { return asked.load() == 0; });
  const std::string& text = pages[0].markdown;
  EXPECT_GE(asked.load(), 1);
  EXPECT_LE(asked.load(), 4);
  size_t described = 0;
  for (size_t pos = 0; (pos = text.find("[Image : Vu.]", pos)) != std::string::npos; ++pos) ++described;
  EXPECT_EQ(described, static_cast<size_t>(asked.load()));
  EXPECT_EQ(text.find("!["), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 12), "<i4>  <i5>  ");
  size_t ignored = 0;
  for (const std::string& line : lines()) ignored += line.find(": décorative, ignorée") != std::string::npos;
  EXPECT_EQ(ignored, 6u - asked.load());
}

TEST_F(ImageStage, ManyImagesAndALongAnswer) {
  page_of(300);
  std::string long_answer(1 << 20, 'x');
  service.respond([&](const RecordedRequest& request) {
    return image_of(request).substr(22) == "i7" ? chat_reply(long_answer) : chat_reply("Court \"cité\" [x](i8).");
  });
  describe();
  EXPECT_EQ(service.requests().size(), 300u);
  EXPECT_EQ(lines().size(), 300u);
  const std::string& text = pages[0].markdown;
  EXPECT_EQ(text.find("!["), std::string::npos);
  EXPECT_NE(text.find("<i7> [Image : " + long_answer + "] <i8> [Image : Court \"cité\" [x](i8).] <i9>"), std::string::npos);
  EXPECT_NE(text.find("<i299> [Image : Court"), std::string::npos);
}


TEST_F(ImageStage, TheJobDescribesTheImagesBetweenRecognitionAndNarration) {
  Json image{{"id", "img-0.jpeg"}, {"image_base64", "data:image/png;base64,i0"}};
  Json logo{{"id", "img-1.jpeg"}, {"image_base64", "i1"}};
  Json two_pages{{"pages", Json::array({{{"markdown", "# Bilan\n\n![img-0.jpeg](img-0.jpeg)\n\nFin."}, {"images", {image}}},
                                        {{"markdown", "![img-1.jpeg](img-1.jpeg) Suite."}, {"images", {logo}}}})}};
  Json one_page{{"pages", Json::array({two_pages["pages"][0]})}};
  struct Case {
    Json reply;
    bool current;
    std::vector<std::string> statuses;
    const char* text;
    size_t image_requests;
  } cases[] = {
      {two_pages, true,
       {"Je lis le document…", "Je regarde les 2 images et graphiques…", "Je prépare la lecture…"},
       "# Bilan\n\n[Image : Un graphique.]\n\nFin.\n\n Suite.", 2},
      {one_page, true, {"Je lis le document…", "Je regarde l'image du document…", "Je prépare la lecture…"},
       "# Bilan\n\n[Image : Un graphique.]\n\nFin.", 1},
      {two_pages, false, {"Je lis le document…"},
       "# Bilan\n\n![img-0.jpeg](img-0.jpeg)\n\nFin.\n\n![img-1.jpeg](img-1.jpeg) Suite.", 0},
  };
  std::filesystem::path path = appdata.root() / "Bilan.pdf";
  put_file(path, "%PDF");
  for (const Case& c : cases) {
    FakeService fake;
    fake.queue("ocr", {{200, json_compact(c.reply)}});
    std::vector<std::string> narrated;
    fake.respond([&](const RecordedRequest& request) {
      std::string url = image_of(request);
      if (url.empty()) {
        narrated.push_back(Json::parse(request.body)["messages"][1]["content"]);
        return narrate_by_part(request);
      }
      return chat_reply(url.ends_with("i0") ? "Un graphique." : "DECORATIF");
    });
    std::vector<Json> events;
    run_document_job(path, [&](Json event) { events.push_back(std::move(event)); }, [&] { return c.current; });
    std::vector<std::string> statuses;
    std::string text;
    for (const Json& event : events) {
      if (event["type"] == "status") statuses.push_back(event["text"]);
      if (event["type"] == "document") text = event["text"];
    }
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(events.back()["type"], "done");
    EXPECT_EQ(fake.requests().size(), 1 + c.image_requests + narrated.size());
    if (c.current) {
      ASSERT_EQ(narrated.size(), 1u);
      EXPECT_NE(narrated[0].find("\n\n# Bilan\n\n[Image : Un graphique.]\n\nFin."), std::string::npos) << narrated[0];
      EXPECT_EQ(narrated[0].find("img-1"), std::string::npos);
    }
  }
}

}  // namespace
