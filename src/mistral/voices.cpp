/*
 * Keeps the fixed table of voices and checks the stored setting against it, so an unknown id or a
 * value of the wrong type never leaves current_voice.
 */
#include "mistral/voices.h"

#include "core/settings.h"

const Voice VOICES[4] = {
    {"voice_592", "Marie"},
    {"voice_3137", "Manon"},
    {"voice_589", "Léa"},
    {"voice_3141", "Camille"},
};

bool is_known_voice(std::string_view id) {
  for (const Voice& voice : VOICES)
    if (voice.id == id) return true;
  return false;
}

std::string current_voice() {
  Json voice = get_setting("voice");
  // The type test must come first, because get<std::string> throws on other JSON types.
  if (voice.is_string() && is_known_voice(voice.get<std::string>())) return voice.get<std::string>();
  return std::string(VOICES[0].id);
}

Json voices_json() {
  Json list = Json::array();
  for (const Voice& voice : VOICES) list.push_back({{"id", voice.id}, {"name", voice.name}});
  return list;
}
