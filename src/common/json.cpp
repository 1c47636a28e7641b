/*
 * Prints JSON values compactly or indented and looks up object members without throwing on a
 * missing key.
 */
#include "common/json.h"

std::string json_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_indented(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string json_string(std::string_view text) { return json_compact(Json(std::string(text))); }

const Json& json_member(const Json& value, const char* key) {
  // One shared null that outlives the call, so a miss can still return a reference.
  static const Json none;
  if (!value.is_object()) return none;
  auto found = value.find(key);
  return found == value.end() ? none : *found;
}
