#pragma once
// The ten tools through which the voice agent acts on the reader, and the conversions of the
// model's tool calls: into actions for the page, into the history's "tool_calls", into log labels.
#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"

// One tool call as the model streams it; arguments stay the raw JSON text the model wrote.
struct ToolCall {
  std::string id;
  std::string name;
  std::string arguments;
  bool operator==(const ToolCall&) const = default;
};

// The ten definitions, in the order of every request's "tools"; built anew at each call.
Json tools();
// "required" lists every property, in sorted order.
Json make_tool(const std::string& name, const std::string& description, const Json& properties);

// The calls that name one of the definitions, in order; none when the turn is no longer current.
std::vector<ToolCall> known_calls(const std::vector<ToolCall>& calls, bool current, const Json& definitions);
// {"name", "args"}: the arguments parsed as one JSON value, null when they do not parse.
Json page_actions(const std::vector<ToolCall>& calls);
Json history_tool_calls(const std::vector<ToolCall>& calls);
// "name(arguments)" per call.
std::vector<std::string> call_labels(const std::vector<ToolCall>& calls);
// A call whose id never arrived gets one made from the turn and its place, so that the history's
// reply and tool messages still match and the next request is not refused.
void give_missing_ids(std::vector<ToolCall>& calls, std::uint64_t turn);

// The strings of the page's "titles", in order; none when it is not an array.
std::vector<std::string> read_titles(const Json& titles);
// "n. title" for the titles after the first `given`, numbered from given + 1.
std::vector<std::string> numbered_titles(const std::vector<std::string>& titles, std::uint64_t given);
