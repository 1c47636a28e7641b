/*
 * Checks narration on two levels. The first tests compare the prompt, the request body, the
 * parsing of answers and the Markdown form with literal values. The fixture tests run the whole
 * stage against a scripted service: numbered text parts go in, the reply is usually chosen from
 * the part number found in the request, and the resulting events are gathered for inspection. A
 * queued reply is used before the general responder, which lets a test make a single request fail.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "common/utf.h"
#include "core/fault.h"
#include "mistral/errors.h"
#include "mistral/narration.h"
#include "service_replies.h"

namespace {

TEST(Narration, PromptAndIntroductions) {
  std::string prompt = NARRATION_PROMPT;
  // Sizes are UTF-8 bytes, so an accented letter counts as two. Any edit that changes the length
  // of a text must change its number here too.
  EXPECT_EQ(prompt.size(), 2326u);
  EXPECT_EQ(std::string(FIRST_PART_INTRO).size(), 228u);
  EXPECT_EQ(std::string(NEXT_PART_INTRO).size(), 166u);
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // "begins with".
  EXPECT_EQ(prompt.rfind("Tu es un lecteur humain et bienveillant. Tu présentes un document à une personne malvoyante.\n", 0), 0u);
  for (const char* line : {
           "\n\nRègles :\n- ",
           "\n- Ne prononce jamais de caractères spéciaux, de symboles, de puces, de balises ni de mise en forme Markdown.\n",
           "\n- Fais des phrases courtes et claires. Pas de liste, pas de Markdown, pas d'emoji.\n\n",
           "« [Image : …] »",
           "\nDécoupe le texte en sections qui suivent la structure du document : chapitres, titres, diapositives ou pages.\n"
           "Chaque section a un titre court (huit mots au plus) et un texte de un ou plusieurs paragraphes séparés par une ligne vide.\n"
           "Ne répète pas le titre au début du texte : il est déjà annoncé.\n\n"
           "Réponds uniquement avec ce JSON : {\"sections\": [{\"titre\": \"…\", \"texte\": \"…\"}]}",
       })
    EXPECT_NE(prompt.find(line), std::string::npos) << line;
  EXPECT_EQ(prompt.back(), '}');
  size_t rules = 0;
  // The increment steps past the newline just matched; without it the same bullet would be found
  // forever.
  for (size_t pos = 0; (pos = prompt.find("\n- ", pos)) != std::string::npos; ++pos) ++rules;
  EXPECT_EQ(rules, 10u);
}

TEST(Narration, RequestBody) {
  Json body = narration_request("Rapport", "Le texte.", 2, 3);
  // Part numbers count from 1 in the request: part 2 of 3 gets the introduction for a following
  // part, and the document's text comes after a blank line.
  std::string user = std::string("Document « Rapport », partie 2 sur 3. ") + NEXT_PART_INTRO + "\n\nLe texte.";
  // The whole body is compared as text, so an added, missing or changed field fails the test. Keys
  // are expected in alphabetical order, which is why "content" stands before "role".
  EXPECT_EQ(json_compact(body), "{\"max_tokens\":8000,\"messages\":[{\"content\":" + json_string(NARRATION_PROMPT) +
                                    ",\"role\":\"system\"},{\"content\":" + json_string(user) +
                                    ",\"role\":\"user\"}],\"model\":\"zai-glm-5-3-flash\",\"reasoning_effort\":"
                                    "\"low\",\"response_format\":{\"type\":\"json_object\"},\"temperature\":0.2}");
  // A document in a single piece still gets the first-part introduction, with "partie 1 sur 1".
  std::string first = narration_request("R", "x", 1, 1)["messages"][1]["content"];
  EXPECT_EQ(first, std::string("Document « R », partie 1 sur 1. ") + FIRST_PART_INTRO + "\n\nx");
}

TEST(Narration, SectionsOfTheAnswer) {
  using Sections = std::vector<Json>;
  Json a{{"titre", "A"}, {"texte", "a"}};
  struct Case {
    const char* answer;
    // No value means that not one usable section was found; an empty list in the answer gives this
    // too, not an empty vector. Titles and texts are trimmed, a blank title becomes "Suite", and
    // an entry whose title is not a string or whose text is blank or absent is dropped. In the
    // fourth row, five entries shrink to the single valid one.
    std::optional<Sections> sections;
  } cases[] = {
      {R"({"sections":[{"titre":" A ","texte":" a\n"}]})", Sections{a}},
      {R"(Voici : ```json {"sections":[{"titre":"A","texte":"a","x":1}]} ``` fin)", Sections{a}},
      {R"({"sections":[{"titre":"","texte":"a"},{"titre":"  ","texte":"b"}]})",
       Sections{{{"titre", "Suite"}, {"texte", "a"}}, {{"titre", "Suite"}, {"texte", "b"}}}},
      {R"({"sections":[{"titre":null,"texte":"a"},{"titre":"A","texte":"  "},{"titre":"A"},5,{"titre":"A","texte":"a"}]})",
       Sections{a}},
      {R"({"sections":[{"titre":1,"texte":"a"}]})", std::nullopt},  // nothing accepted
      {R"({"sections":[]})", std::nullopt},
      {R"({"sections":{"titre":"A","texte":"a"}})", std::nullopt},
      {R"({"sections":[{"titre":"A","texte":"a"}]} et {"autre":1})", std::nullopt},  // last brace too far
      {R"(} {"sections":[]})", std::nullopt},
      {"pas de JSON", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sections_of_answer(c.answer), c.sections) << c.answer;
  EXPECT_EQ(section_markdown(a), "## A\na");
  // A title of the wrong type and a missing text yield empty strings, so formatting does not throw
  // on a malformed section.
  EXPECT_EQ(section_markdown(Json{{"titre", 3}}), "## \n");
}

class NarrationStage : public ::testing::Test {
 protected:
  // Without this file the stage ends with NO_KEY before sending a request, as the key test shows
  // by deleting it.
  void SetUp() override { put_file(appdata.app_folder() / "mistral.key", "k"); }
  // Runs the stage on `parts` small texts. Job indexes count from 0 while the texts count from 1.
  // Events are not cleared, so two runs in one test add up.
  Status run(size_t parts, const std::function<bool()>& still_current = [] { return true; }) {
    texts.clear();
    for (size_t i = 0; i < parts; ++i) texts.push_back("Texte de la partie " + std::to_string(i + 1));
    std::vector<NarrationJob> jobs;
    // All texts are in place before the first job is built, since growing the vector could move
    // the strings a job was made from.
    for (size_t i = 0; i < parts; ++i) jobs.push_back({i, texts[i]});
    return run_narration_stage(
        jobs, parts, "Doc",
        [this](Json event) {
          events.push_back(std::move(event));
          // Set after the event is stored. Service handlers on other threads read this atomic
          // count and never touch the vector itself.
          reported = events.size();
        },
        still_current);
  }
  // Flattens the section titles of all events in the order reported, and checks each event's type
  // on the way.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const Json& event : events) {
      EXPECT_EQ(event["type"], "sections");
      for (const Json& item : event["items"]) out.push_back(item["titre"]);
    }
    return out;
  }

  TempAppData appdata;
  KeyVariable no_variable{std::nullopt};
  FakeService service;
  std::vector<std::string> texts;
  std::vector<Json> events;
  std::atomic<size_t> reported{0};
};

TEST_F(NarrationStage, ResultsArrivingOutOfOrderAreReportedInOrderAsSoonAsPossible) {
  // Part 3 answers first, then part 1; part 2 answers only once part 1 has been reported, which
  // happens only if part 1 is not held back until every part is in.
  std::mutex lock;
  std::condition_variable changed;
  bool third_answered = false;
  bool first_reported_before_second = false;
  service.respond([&](const RecordedRequest& request) {
    int number = part_number(request);
    if (number == 1) {
      std::unique_lock<std::mutex> hold(lock);
      // The predicate also covers part 3 having answered before this wait began, when the
      // notification would otherwise be missed. The time limit turns a stuck stage into a failure.
      EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return third_answered; }));
    }
    if (number == 2) {
      // Polls for at most about ten seconds (2000 times 5 ms), so a stage that holds part 1 back
      // fails the test and does not hang it.
      for (int i = 0; i < 2000 && reported.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Exactly 1 is required: part 3 has already answered by now, and a count of 2 would mean it
      // was reported ahead of part 2.
      first_reported_before_second = reported.load() == 1;
    }
    ScriptedReply reply = narration_reply(number);
    if (number == 3) {
      std::lock_guard<std::mutex> hold(lock);
      third_answered = true;
      changed.notify_all();
    }
    return reply;
  });
  ASSERT_TRUE(run(3));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Partie 1", "Partie 2", "Partie 3"}));
  EXPECT_TRUE(first_reported_before_second) << "part 1 waited for part 2";
}

TEST_F(NarrationStage, NeverMoreThanFourRequestsInFlight) {
  service.respond(hold_until_in_flight(4, narrate_by_part));
  ASSERT_TRUE(run(10));
  // Ten parts are enough to exceed the limit, and equality checks both sides: the stage reaches
  // four requests at once and never passes them.
  EXPECT_EQ(service.peak_in_flight(), 4);
  EXPECT_EQ(service.requests().size(), 10u);
  EXPECT_EQ(titles().size(), 10u);
  EXPECT_EQ(titles().front(), "Partie 1");
  EXPECT_EQ(titles().back(), "Partie 10");
}

TEST_F(NarrationStage, AFailedOrUnreadablePartIsReplacedAndAnEmptyOneSendsNothing) {
  service.respond(narrate_by_part);
  service.queue("chat/completions", {{400, "mauvaise demande"}});
  ASSERT_TRUE(run(1));
  service.queue("chat/completions", {chat_reply("pas de JSON du tout")});
  ASSERT_TRUE(run(1));
  // One event per run, since `run` keeps earlier events. Both runs succeed: a refused request and
  // an unreadable answer each become the same placeholder section.
  ASSERT_EQ(events.size(), 2u);
  for (const Json& event : events) EXPECT_EQ(event["items"], Json::array({unavailable_section()}));
  std::vector<std::string> lines;
  for (const std::string& line : log_lines(appdata))
    if (line.find("[narration]") != std::string::npos) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ERROR [narration] Partie 1 sur 1 : Mistral a refusé la demande (code 400).\nmauvaise demande");
  EXPECT_EQ(lines[1], "ERROR [narration] Partie 1 sur 1 : réponse illisible (usage {\"total_tokens\":3}) :\npas de JSON du tout");
}

TEST_F(NarrationStage, AcceptedPartIsLoggedWithItsSections) {
  service.queue("chat/completions",
                {chat_reply(R"({"sections":[{"titre":"Un","texte":"é"},{"titre":"Deux","texte":"b"}]})")});
  ASSERT_TRUE(run(1));
  std::vector<std::string> lines;
  for (const std::string& line : log_lines(appdata))
    if (line.find("[narration]") != std::string::npos) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  // The 20 characters are the length of "Texte de la partie 1". The accepted sections follow in
  // their Markdown form, joined by single line breaks.
  EXPECT_EQ(lines[0], "INFO  [narration] Partie 1 sur 1 (20 caractères, modèle zai-glm-5-3-flash, usage "
                      "{\"total_tokens\":3}) : 2 chapitres\n## Un\né\n## Deux\nb");
}

TEST_F(NarrationStage, AMissingOrRefusedKeyEndsTheStageWithItsText) {
  service.respond(narrate_by_part);
  service.queue("chat/completions", {{401, "non"}});
  Status refused = run(1);
  // Unlike the 400 above, a 401 is not replaced by a placeholder: it ends the stage with an error
  // and no event.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), KEY_REFUSED);
  EXPECT_TRUE(events.empty());

  std::filesystem::remove(appdata.app_folder() / "mistral.key");
  Status missing = run(6);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), NO_KEY);
  EXPECT_TRUE(events.empty()) << "no part was read, none may be reported";
  // Still the one request of the first run: with no key, none of the six parts was sent.
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(NarrationStage, AReplacedDocumentMakesNoMoreRequests) {
  service.respond(narrate_by_part);
  std::atomic<int> asked{0};
  // The first two questions are answered yes and all later ones no, so only two of the eight parts
  // are requested. Their answers are still reported and the stage ends without an error. The
  // counter is atomic because workers may ask at the same time.
  ASSERT_TRUE(run(8, [&] { return ++asked <= 2; }));
  EXPECT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(titles().size(), 2u);
}

TEST_F(NarrationStage, AFaultInAWorkerIsRaisedInTheCaller) {
  // The expected fault is kept quiet by an empty handler. The previous one is kept and put back
  // below, which happens even if the expectation fails, as EXPECT_THROW does not leave the test.
  FaultHandler quiet = set_fault_handler([](const FaultInfo&) {});
  service.respond([](const RecordedRequest& request) -> ScriptedReply {
    if (part_number(request) == 2) fault("narration worker");
    return narrate_by_part(request);
  });
  EXPECT_THROW((void)run(5), InternalFault);
  set_fault_handler(quiet);
}

}  // namespace
