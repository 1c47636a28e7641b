// The narration's reply, from the HTTP body on: the JSON of the chat reply, the model's answer in
// it, and the sections read from that answer. Every section the page gets has a title and a text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/utf.h"
#include "fuzz_support.h"
#include "mistral/narration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::app_data();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The bytes as the whole reply body, in pieces.
  set_http_exchange([&](const HttpRequest&) -> Result<std::unique_ptr<ReplyBody>> {
    return std::unique_ptr<ReplyBody>(new fuzz::PiecesBody(200, fuzz::pieces_of(input)));
  });
  Result<std::vector<Json>> sections = narrate_part("Titre", "Un texte.", 1, 1);
  set_http_exchange({});
  // And as the model's answer itself.
  std::optional<std::vector<Json>> direct = sections_of_answer(std::string(input));
  for (const std::vector<Json>* list : {sections ? &*sections : nullptr, direct ? &*direct : nullptr}) {
    if (!list) continue;
    for (const Json& section : *list) {
      if (!section.is_object() || !section.contains("titre") || !section.contains("texte") ||
          !section["titre"].is_string() || !section["texte"].is_string())
        fuzz::fail("a section without its title or text");
      if (section["texte"].get<std::string>().empty()) fuzz::fail("a section without text");
      if (section["titre"].get<std::string>().empty()) fuzz::fail("a section without a title");
    }
  }
  fuzz::tidy_log();
  return 0;
}
