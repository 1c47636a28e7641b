/*
 * Cleans a text for synthesis, posts it with the current voice and turns the reply into a data
 * URL. for_voice works in two passes: it first replaces single characters, freely adding blanks
 * around the words it inserts, then collapses the white space this leaves. speak chains the steps
 * and passes on the first failure.
 */
#include "mistral/speech.h"

#include <vector>

#include "common/utf.h"
#include "mistral/transport.h"
#include "mistral/voices.h"

// ASCII digits only; a slash between digits of another script becomes a blank.
static bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// What a character becomes; nullptr keeps it as it is.
static const char* voice_replacement(const std::vector<char32_t>& chars, size_t i) {
  // An empty string drops the character, which differs from nullptr: "**mot**" becomes "mot".
  switch (chars[i]) {
    case U'#': case U'*': case U'[': case U']': case U'`': case U'{': case U'}':
      return "";
    case U'/': {
      // Neighbours of the original text: a date keeps its slashes, anything else is a pause.
      bool between_digits = i > 0 && i + 1 < chars.size() && is_ascii_digit(chars[i - 1]) &&
                            is_ascii_digit(chars[i + 1]);
      // "12/05" keeps its slash, while "et/ou" becomes "et ou". A slash at either end of the text
      // has one neighbour at most and becomes a blank.
      return between_digits ? nullptr : " ";
    }
    case U'\\': case U'_':
      return " ";
    // The blanks on both sides keep the words apart when the symbol touches its neighbours: "2<3"
    // gives "2 inférieur à 3".
    case U'<': return " inférieur à ";
    case U'>': return " supérieur à ";
    case U'\u2264': return " inférieur ou égal à ";
    case U'\u2265': return " supérieur ou égal à ";
    case U'@': return " arobase ";
    case U'^': return " puissance ";
    case U'~': return " environ ";
    default: return nullptr;
  }
}

std::string for_voice(std::string_view text) {
  std::vector<char32_t> chars;
  // Decoded up front because the slash rule needs the characters on both sides.
  for (size_t pos = 0; pos < text.size();) chars.push_back(utf::next(text, pos));

  std::string spoken;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (const char* replacement = voice_replacement(chars, i))
      spoken += replacement;
    else
      utf::append(spoken, chars[i]);
  }

  // Every run of white space becomes one blank, none at either end.
  std::string joined;
  bool pending_blank = false;
  for (size_t pos = 0; pos < spoken.size();) {
    size_t start = pos;
    char32_t c = utf::next(spoken, pos);
    if (utf::is_white_space(c)) {
      // White space only notes that a blank is due; it is written before the next visible
      // character. Leading white space notes nothing, as joined is still empty, and trailing white
      // space never gets its blank.
      pending_blank = !joined.empty();
      continue;
    }
    if (pending_blank) joined += ' ';
    pending_blank = false;
    joined.append(spoken, start, pos - start);
  }
  return joined;
}

Json speech_request(std::string_view input, std::string_view voice_id) {
  return Json{{"model", SPEECH_MODEL}, {"input", input}, {"voice_id", voice_id}, {"response_format", "mp3"}};
}

Result<std::string> speech_clip(const Json& reply) {
  if (reply.is_object()) {
    auto audio = reply.find("audio_data");
    // An empty clip counts as a failure, just like a missing one.
    if (audio != reply.end() && audio->is_string() && !audio->get_ref<const std::string&>().empty())
      return CLIP_URL_PREFIX + audio->get<std::string>();
  }
  return Failure{NO_SPEECH};
}

Result<std::string> speak(std::string_view text) {
  Result<Json> reply = post_json("audio/speech", speech_request(for_voice(text), current_voice()));
  if (!reply) return Failure{reply.error()};
  return speech_clip(*reply);
}
