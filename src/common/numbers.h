#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// An optional "+" and one or more ASCII digits, of a value of at most max; nothing otherwise.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);
