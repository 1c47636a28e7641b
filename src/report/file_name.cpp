/*
 * Makes a Windows file name out of free document text. The order of the steps matters: refused
 * characters become "_" first, then the ends are trimmed, and only that result is compared with
 * the device names, because trimming can uncover one, as in " nul".
 */
#include "report/file_name.h"

#include <algorithm>
#include <cctype>

#include "common/utf.h"

namespace {

const std::size_t NAME_CHARS = 100;

bool refused(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return std::u32string_view(U"\\/:*?<>|\"").find(c) != std::u32string_view::npos;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 0x7F can be.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Windows takes "nul", "NUL.pdf" or "nul .txt" for the device, whatever follows the first dot.
bool is_device_name(std::string_view base) {
  // Without a dot, find gives npos and substr keeps the whole name. "nul .txt" becomes "NUL " here
  // and "NUL" once its spaces are dropped.
  std::string stem = upper_ascii(base.substr(0, base.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    if (stem == device) return true;
  // COM1 to COM9 and LPT1 to LPT9 match; "COM0", "COM10" and "COMA" do not.
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace

std::string clean_file_name(std::string_view name) {
  std::string first = utf::first_chars(name, NAME_CHARS);
  std::string replaced;
  std::size_t pos = 0;
  // utf::next moves pos past the character it returns, which is what ends the loop.
  while (pos < first.size()) {
    char32_t c = utf::next(first, pos);
    utf::append(replaced, refused(c) ? U'_' : c);
  }
  std::string base = utf::trim(replaced);
  while (!base.empty() && base.back() == '.') base.pop_back();
  if (base.empty()) return "Document";
  if (is_device_name(base)) return "_" + base;
  return base;
}

std::string numbered_file_name(const std::string& base, std::uint32_t number, std::string_view extension) {
  std::string name = base;
  if (number >= 2) name += " (" + std::to_string(number) + ")";
  return name + std::string(extension);
}
