#pragma once
// The settings as the page receives them: the shell's own and the service's share together.
#include <optional>
#include <string>

// The page call "reader.settings({}, {})" with every setting and its possible values.
std::string settings_script(const std::optional<std::string>& error);
