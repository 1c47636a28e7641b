#pragma once
// JSON values and the program's two printed forms. Objects keep their keys in sorted (byte) order.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using Json = nlohmann::json;

// No blanks or line breaks between tokens. Strings escape only the double quote, the backslash
// and the control characters (\b \t \n \f \r, else \u00xx in lower case); invalid UTF-8 becomes U+FFFD.
std::string json_compact(const Json& value);
// Two blanks per level, ": " after keys, no line break after the last brace (settings.json).
std::string json_indented(const Json& value);
// A text as a JSON string literal, by the same escaping rules.
std::string json_string(std::string_view text);
// The member of an object, or null when the value is no object or has no such key.
const Json& json_member(const Json& value, const char* key);
