#pragma once
// Replies the service would give, for the tests of the document pipeline.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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

// A responder whose first replies wait (at most 5 s) until count requests have arrived, and then a
// moment more for one beyond them: a request more in flight than allowed shows in the service's peak.
inline FakeService::Responder hold_until_in_flight(int count, FakeService::Responder reply) {
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int arrived = 0;
  };
  auto gate = std::make_shared<Gate>();
  return [gate, count, reply](const RecordedRequest& request) {
    {
      std::unique_lock<std::mutex> hold(gate->lock);
      ++gate->arrived;
      gate->changed.notify_all();
      gate->changed.wait_for(hold, std::chrono::seconds(5), [&] { return gate->arrived >= count; });
      gate->changed.wait_for(hold, std::chrono::milliseconds(300), [&] { return gate->arrived > count; });
    }
    return reply(request);
  };
}
