/*
 * Finds, checks and stores the service key, and gathers the settings shown with it. Nothing is
 * cached here: service_settings goes through api_key, so a key stored by save_key shows at the
 * next call. A key file that is missing, unreadable, not valid UTF-8 or blank lets the environment
 * variable take over.
 */
#include "mistral/keys.h"

#include <filesystem>

#include "common/platform.h"
#include "common/utf.h"
#include "core/app_path.h"
#include "core/settings.h"
#include "mistral/voices.h"

static const char* const BAD_KEY_FORMAT =
    "Cette clé n'a pas le bon format. Copiez de nouveau la clé que vous avez reçue, puis collez-la.";
static const char* const NO_APP_FOLDER = "Le dossier %APPDATA% est introuvable.";

std::optional<std::string> api_key() {
  if (std::optional<std::filesystem::path> path = app_path("mistral.key")) {
    platform::FileRead read = platform::read_file(*path);
    if (read.outcome == platform::FileRead::Outcome::ok && utf::is_valid(read.bytes)) {
      std::string key = utf::trim(read.bytes);
      if (!key.empty()) return key;
    }
  }
  if (std::optional<std::string> variable = platform::get_env("MISTRAL_API_KEY")) {
    std::string key = utf::trim(*variable);
    if (!key.empty()) return key;
  }
  return std::nullopt;
}

Status save_key(const std::string& text) {
  std::string key = utf::trim(text);
  if (key.size() > 200) return Failure{BAD_KEY_FORMAT};
  // Codes 33 to 126 are printable ASCII without the space, so a key pasted with a line break
  // inside is refused. An empty key passes the loop and is written as an empty file, which api_key
  // skips.
  for (unsigned char c : key)
    if (c < 33 || c > 126) return Failure{BAD_KEY_FORMAT};
  std::optional<std::filesystem::path> path = app_path("mistral.key");
  if (!path) return Failure{NO_APP_FOLDER};
  // A failure here is not lost: without the folder, the write below fails and returns its own
  // error.
  std::error_code ignored;
  std::filesystem::create_directories(path->parent_path(), ignored);
  // Written beside the file and moved over it, so a request on another thread never reads half a key.
  if (Status written = platform::write_file_atomic(*path, key); !written)
    return Failure{std::string(SAVE_ERROR) + "\n" + written.error()};
  return {};
}

Json service_settings() {
  Json share = Json::object();
  share["voices"] = voices_json();
  share["voice"] = current_voice();
  std::optional<std::string> key = api_key();
  share["keyEnd"] = key ? Json(utf::last_chars(*key, 4)) : Json();
  return share;
}

Status set_voice(const std::string& id) {
  if (!is_known_voice(id)) return Failure{"Cette voix n'existe pas."};
  return set_setting("voice", id);
}
