#pragma once
// The user's settings: one JSON object in %APPDATA%\Lirelle\settings.json. No cache: every read
// loads the file, every change loads, changes and saves it whole (a temporary file, then a rename).
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

// Never fails: an empty object when nothing usable is found. Migrates the older one-file-per-setting
// format when settings.json holds no object.
Json load_settings();
Status save_settings(const Json& settings);
// Loads, sets the member and saves under SETTINGS_LOCK. UI thread only.
// Fails with "Je n'arrive pas à enregistrer le réglage.\n{detail}".
Status set_setting(const std::string& key, Json value);
// A copy of the member, or null.
Json get_setting(const std::string& key);

// The stored values as their readers check them.
int stored_rate();         // 0..7, else 2
int stored_avatar_size();  // 60..200, else 100

extern const char* const SAVE_ERROR;  // "Je n'arrive pas à enregistrer le réglage."
