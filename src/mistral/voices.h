#pragma once
#include <string>
#include <string_view>

#include "common/json.h"

struct Voice {
  std::string_view id;
  std::string_view name;
};

// The four synthesis voices, in the order shown to the user; the first is the default.
extern const Voice VOICES[4];

// The "voice" setting when it is exactly one of the four ids, else the default; read on every call.
std::string current_voice();
// [{"id","name"}, ...] in table order.
Json voices_json();
bool is_known_voice(std::string_view id);
