/*
 * Converts between UTF-8 and wide strings through the utf functions, and turns system error codes
 * into text.
 */
#include "common/win_text.h"

#include "common/utf.h"

namespace win {

std::wstring wide(std::string_view utf8) {
  std::u16string units = utf::to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) {
  // wchar_t has 16 bits on Windows, so the units are viewed in place, without a copy.
  return utf::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

std::optional<std::string> narrow_strict(std::wstring_view utf16) {
  return utf::from_utf16_strict(
      std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

std::string system_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, hence the cast and the
  // LocalFree below. Placeholders stay as they are, since no arguments are passed.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length && buffer) text = utf::trim(narrow(std::wstring_view(buffer, length)));
  if (buffer) LocalFree(buffer);
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

}  // namespace win
