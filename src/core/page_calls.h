#pragma once
// Every call the program makes into the page, each from its fixed template. Request and exchange
// numbers are printed in decimal; every other argument as compact JSON (texts as string literals,
// null where there is no error).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace page_call {

using Error = std::optional<std::string>;

std::string onboarding(const Json& texts);
std::string start(std::string_view name);
std::string event(const Json& document_event);
std::string audio(std::uint64_t id, std::string_view url);
std::string audio_error(std::uint64_t id, std::string_view message);
std::string heard(std::uint64_t id, std::string_view text);
std::string answer_text(std::uint64_t id, std::string_view sentence);
std::string answer_end(std::uint64_t id, const Json& actions, const Error& error);
std::string exported(const Error& error);
std::string settings(const Json& settings, const Error& error);  // the only template with ", "
std::string show_settings();
std::string notice(std::string_view text);

// Window-life calls of the page object lirelle; never queued.
inline const char* const OPENING = "lirelle.opening()";
inline const char* const OPENED = "lirelle.opened()";
inline const char* const PAUSE = "lirelle.pause()";
inline const char* const MINI_SHOWN = "lirelle.miniShown()";
std::string mini(bool on);
std::string drop_hover(bool on);

}  // namespace page_call
