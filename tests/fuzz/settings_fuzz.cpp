// Settings left on disk by this or an older version: settings.json of any bytes, or the older
// one-file-per-setting format migrated on the first read. What the program reads from them stays
// within each setting's range, and the page's settings call is always valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/settings_page.h"
#include "common/platform.h"
#include "common/utf.h"
#include "core/settings.h"
#include "core/themes.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::filesystem::path folder = fuzz::app_data() / "Lirelle";
  std::error_code ignored;
  for (const char* name : {"settings.json", "avatar_size.txt", "theme.txt", "rate.txt", "voice.txt", "style.txt"})
    std::filesystem::remove(folder / name, ignored);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!input.empty() && input[0] == 'O') {
    // The older files: the rest cut at NUL bytes, one file each in migration order.
    static const char* const OLD[] = {"avatar_size.txt", "theme.txt", "rate.txt", "voice.txt", "style.txt"};
    std::string_view rest = input.substr(1);
    for (const char* name : OLD) {
      size_t end = rest.find('\0');
      (void)platform::write_file(folder / name, std::string(rest.substr(0, end)));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  } else {
    (void)platform::write_file(folder / "settings.json", std::string(input));
  }
  Json settings = load_settings();
  if (!settings.is_object()) fuzz::fail("the settings are not an object");
  int rate = stored_rate(), avatar = stored_avatar_size();
  if (rate < 0 || rate > 7) fuzz::fail("a rate out of its range");
  if (avatar < 60 || avatar > 200) fuzz::fail("an avatar size out of its range");
  std::string_view theme = stored_theme().code;
  if (theme != "braise" && theme != "foret") fuzz::fail("a theme that does not exist");
  if (!utf::is_valid(settings_script(std::nullopt))) fuzz::fail("the page's settings call is not valid UTF-8");
  // A change saved over what was read keeps every other member.
  Json before = load_settings();
  if (set_setting("rate", 3)) {
    Json after = load_settings();
    before["rate"] = 3;
    if (after != before) fuzz::fail("saving one setting changed another");
  }
  fuzz::tidy_log();
  return 0;
}
