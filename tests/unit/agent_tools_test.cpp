#include <gtest/gtest.h>

#include "agent/tools.h"
#include "unit/temp_appdata.h"

namespace {
using Texts = std::vector<std::string>;
}

TEST(AgentTools, DefinitionsAreTheGoldenOnesByteForByte) {
  std::string golden = file_text(std::filesystem::path(LIRELLE_SOURCE_DIR) / "tests/fixtures/agent_tools.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(json_indented(tools()) + "\n", golden);
  EXPECT_EQ(json_compact(tools()), json_compact(tools()));  // built anew, the same every time
  Texts names;
  for (const Json& tool : tools()) names.push_back(tool["function"]["name"]);
  EXPECT_EQ(names, (Texts{"reprendre_lecture", "lire_chapitre", "changer_vitesse", "changer_taille_avatar",
                          "changer_theme", "afficher", "exporter_audio", "signaler_probleme", "mettre_en_pause",
                          "ignorer"}));
  EXPECT_EQ(tools()[9]["function"]["description"].get<std::string>().rfind("Ne répond pas : ", 0), 0u);
}

TEST(AgentTools, RequiredListsEveryPropertyInSortedOrder) {
  Json tool = make_tool("essai", "Un essai.", {{"zeta", {{"type", "integer"}}}, {"alpha", {{"type", "string"}}}});
  EXPECT_EQ(tool["function"]["parameters"]["required"], (Json{"alpha", "zeta"}));
  Json none = make_tool("vide", "Rien.", Json::object());
  EXPECT_EQ(json_compact(none["function"]["parameters"]), "{\"properties\":{},\"required\":[],\"type\":\"object\"}");
}

TEST(AgentTools, OnlyCallsOfKnownToolsAreKeptAndOnlyWhileCurrent) {
  std::vector<ToolCall> calls = {{"a", "lire_chapitre", "{\"numero\": 3}"},
                                 {"b", "effacer_disque", "{}"},
                                 {"c", "", "{}"},
                                 {"d", "LIRE_CHAPITRE", "{}"},
                                 {"e", "lire_chapitre", "{\"numero\":"}};
  std::vector<ToolCall> kept = known_calls(calls, true, tools());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, "a");
  EXPECT_EQ(kept[1].id, "e");
  EXPECT_TRUE(known_calls(calls, false, tools()).empty());

  EXPECT_EQ(json_compact(page_actions(kept)),
            "[{\"args\":{\"numero\":3},\"name\":\"lire_chapitre\"},{\"args\":null,\"name\":\"lire_chapitre\"}]");
  EXPECT_EQ(json_compact(history_tool_calls({kept[0]})),
            "[{\"function\":{\"arguments\":\"{\\\"numero\\\": 3}\",\"name\":\"lire_chapitre\"},\"id\":\"a\","
            "\"type\":\"function\"}]");
  EXPECT_EQ(call_labels(calls), (Texts{"lire_chapitre({\"numero\": 3})", "effacer_disque({})", "({})",
                                       "LIRE_CHAPITRE({})", "lire_chapitre({\"numero\":)"}));
}

TEST(AgentTools, ArgumentsParseAsOneJsonValueOrNull) {
  struct Case {
    const char* arguments;
    Json args;
  } cases[] = {
      {" {\"vitesse\": 1.25} ", {{"vitesse", 1.25}}}, {"", nullptr}, {"{} {}", nullptr},
      {"[1]", {1}},                                   {"null", nullptr}, {"{\"a\":", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(page_actions({{"i", "afficher", c.arguments}})[0]["args"], c.args) << c.arguments;
}

TEST(AgentTools, CallsWithoutAnIdGetOneOfTheirOwn) {
  std::vector<ToolCall> calls = {{"", "mettre_en_pause", "{}"}, {"x7", "ignorer", ""}, {"", "afficher", "{}"}};
  give_missing_ids(calls, 42);
  EXPECT_EQ(calls[0].id, "lirelle_42_1");
  EXPECT_EQ(calls[1].id, "x7");
  EXPECT_EQ(calls[2].id, "lirelle_42_3");
}

TEST(AgentTools, TitlesAreReadAndNumbered) {
  EXPECT_EQ(read_titles(Json{"Un", 2, nullptr, "Deux"}), (Texts{"Un", "Deux"}));
  EXPECT_EQ(read_titles(Json{{"a", "b"}}), Texts{});
  Texts five = {"A", "B", "C", "D", "E"};
  EXPECT_EQ(numbered_titles(five, 3), (Texts{"4. D", "5. E"}));
  EXPECT_EQ(numbered_titles(five, 0).front(), "1. A");
  EXPECT_EQ(numbered_titles(five, 5), Texts{});
  EXPECT_EQ(numbered_titles(five, 9), Texts{});
}
