#pragma once
// The page as an agent turn sees it, for the tests: the scripts it was given, in order, and a hook
// that runs on each (to cancel the turn at a chosen point).
#include <functional>
#include <string>
#include <vector>

#include "agent/turn.h"

struct RecordingPage {
  std::vector<std::string> scripts;
  std::function<void(const std::string&)> on_script;
  PageCallback callback = [this](std::string script) {
    scripts.push_back(script);
    if (on_script) on_script(script);
  };
  RecordingPage() = default;
  RecordingPage(const RecordingPage&) = delete;
  RecordingPage& operator=(const RecordingPage&) = delete;
};

struct RecordedTurn {
  std::uint64_t number;
  Json usage;
};
// Runs one turn on the calling thread, as its own thread would.
inline RecordedTurn run_recorded_turn(const Json& request, RecordingPage& page) {
  std::uint64_t turn = AGENT_TURN.fetch_add(1) + 1;
  return {turn, run_turn(turn, request, page.callback)};
}
