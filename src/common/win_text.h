#pragma once
// UTF-16 at the Win32 calls, UTF-8 everywhere else. Windows builds only.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace win {

std::wstring wide(std::string_view utf8);
// Invalid UTF-16 (a lone surrogate) becomes U+FFFD.
std::string narrow(std::wstring_view utf16);
// Nothing when the text holds a lone surrogate.
std::optional<std::string> narrow_strict(std::wstring_view utf16);
// The system's own text for an error code, trimmed; "error {code}" when the system has none.
std::string system_error_text(DWORD code);

}  // namespace win
