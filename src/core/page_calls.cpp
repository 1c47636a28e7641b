/*
 * Builds the script text of the calls into the page by joining a fixed function name with
 * arguments already turned into JSON. Nothing is sent from here: each function just returns a
 * string. Texts go through json_string and objects through json_compact, so an argument reads as
 * one literal in the script, whatever quotes or line breaks it holds.
 */
#include "core/page_calls.h"

namespace page_call {

// Only an absent error gives null; an empty but present text still counts as an error and is
// written as a string.
static std::string error_json(const Error& error) { return error ? json_string(*error) : "null"; }

static std::string numbered(const char* name, std::uint64_t id, const std::string& argument) {
  return std::string(name) + "(" + std::to_string(id) + "," + argument + ")";
}

std::string onboarding(const Json& texts) { return "reader.onboarding(" + json_compact(texts) + ")"; }
std::string start(std::string_view name) { return "reader.start(" + json_string(name) + ")"; }
std::string event(const Json& document_event) { return "reader.event(" + json_compact(document_event) + ")"; }
std::string audio(std::uint64_t id, std::string_view url) { return numbered("reader.audio", id, json_string(url)); }
std::string audio_error(std::uint64_t id, std::string_view message) {
  return numbered("reader.audioError", id, json_string(message));
}
std::string heard(std::uint64_t id, std::string_view text) { return numbered("reader.heard", id, json_string(text)); }
std::string answer_text(std::uint64_t id, std::string_view sentence) {
  return numbered("reader.answerText", id, json_string(sentence));
}
// The actions and the error travel as one ready-joined argument of numbered: id 3, an empty array
// and no error give reader.answerEnd(3,[],null).
std::string answer_end(std::uint64_t id, const Json& actions, const Error& error) {
  return numbered("reader.answerEnd", id, json_compact(actions) + "," + error_json(error));
}
std::string exported(const Error& error) { return "reader.exported(" + error_json(error) + ")"; }
std::string settings(const Json& settings, const Error& error) {
  return "reader.settings(" + json_compact(settings) + ", " + error_json(error) + ")";
}
std::string show_settings() { return "reader.showSettings()"; }
std::string notice(std::string_view text) { return "reader.notice(" + json_string(text) + ")"; }

std::string mini(bool on) { return on ? "lirelle.mini(true)" : "lirelle.mini(false)"; }
std::string drop_hover(bool on) { return on ? "lirelle.dropHover(true)" : "lirelle.dropHover(false)"; }

}  // namespace page_call
