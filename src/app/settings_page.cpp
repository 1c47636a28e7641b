/*
 * Builds the page call that carries the settings; the shell's keys are written over the service's
 * object, so they win on a shared name.
 */
#include "app/settings_page.h"

#include "common/json.h"
#include "core/page_calls.h"
#include "core/settings.h"
#include "mistral/keys.h"

std::string settings_script(const std::optional<std::string>& error) {
  Json settings = service_settings();
  Json theme = get_setting("theme");
  // Anything but the exact string "foret", a missing value included, gives "braise".
  settings["theme"] = (theme.is_string() && theme.get<std::string>() == "foret") ? "foret" : "braise";
  settings["rate"] = stored_rate();
  settings["avatar"] = stored_avatar_size();
  settings["avatarRange"] = Json::array({60, 200});
  return page_call::settings(settings, error);
}
