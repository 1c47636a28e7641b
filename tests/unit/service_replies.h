#pragma once
// Replies the service would give, for the tests of the document pipeline.
#include <regex>
#include <string>

#include "common/json.h"
#include "fake_service.h"

inline ScriptedReply chat_reply(const std::string& content, const Json& usage = Json{{"total_tokens", 3}}) {
  Json reply{{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}, {"usage", usage}};
  return {200, json_compact(reply)};
}

// The part's number from a narration request ("partie N sur M"), 0 when there is none.
inline int part_number(const RecordedRequest& request) {
  std::smatch match;
  static const std::regex pattern(R"(partie (\d+) sur (\d+))");
  if (!std::regex_search(request.body, match, pattern)) return 0;
  return std::stoi(match[1].str());
}

// One section per part: "Partie N" / "Texte N."
inline ScriptedReply narration_reply(int number) {
  Json sections{{"sections", Json::array({{{"titre", "Partie " + std::to_string(number)},
                                           {"texte", "Texte " + std::to_string(number) + "."}}})}};
  return chat_reply(json_compact(sections));
}

inline ScriptedReply narrate_by_part(const RecordedRequest& request) { return narration_reply(part_number(request)); }
