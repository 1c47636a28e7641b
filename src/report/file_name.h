#pragma once
// The name of the exported file, made from the document's name.
#include <cstdint>
#include <string>
#include <string_view>

// The base of the file name: the first 100 characters, the characters that Windows refuses in a
// name (and control characters) as "_", trimmed, without trailing dots, "Document" when nothing
// is left, and a leading "_" when its stem is a device name (CON, NUL, COM1…), which Windows
// would open instead of a file.
std::string clean_file_name(std::string_view name);

// "{base}.mp3" for the first attempt, "{base} ({number}).mp3" for the next ones.
std::string numbered_file_name(const std::string& base, std::uint32_t number, std::string_view extension);
