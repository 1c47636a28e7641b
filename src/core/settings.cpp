/*
 * Reads, changes and saves the settings object, going back to the file on each call. load_checked
 * does the reading: it returns the object in settings.json or, failing that, what
 * migrate_old_files gathers, so even a plain load may write a new settings.json and delete old
 * files. set_setting holds SETTINGS_LOCK from load to save, so two changes made through it cannot
 * overwrite each other. The typed readers at the end turn an unusable value into a default.
 */
#include "core/settings.h"

#include <cstdint>
#include <mutex>

#include "common/numbers.h"
#include "common/platform.h"
#include "common/utf.h"
#include "core/app_path.h"

const char* const SAVE_ERROR = "Je n'arrive pas à enregistrer le réglage.";

static std::mutex SETTINGS_LOCK;

// Keys of the older format, in migration order; style.txt is only deleted.
static const char* const OLD_KEYS[] = {"avatar_size", "theme", "rate", "voice"};

namespace {

// What reading settings.json gave: an object, nothing usable, or a read failure of a file that exists.
struct Loaded {
  // Stays an object on every path, so callers may look up or set members without checking the
  // type.
  Json settings = Json::object();
  std::optional<std::string> read_error;
};

// The older files are deleted only once their members are safely in settings.json.
Json migrate_old_files(bool may_save) {
  Json migrated = Json::object();
  for (const char* key : OLD_KEYS) {
    std::optional<std::filesystem::path> path = app_path(std::string(key) + ".txt");
    if (!path) continue;
    platform::FileRead read = platform::read_file(*path);
    if (read.outcome != platform::FileRead::Outcome::ok || !utf::is_valid(read.bytes)) continue;
    std::string text = utf::trim(read.bytes);
    std::string name = key;
    std::optional<std::uint64_t> number;
    // These two become numbers when the text parses as one: "5" in rate.txt is stored as 5. Other
    // text is kept as a string, which stored_integer later answers with its fallback.
    if (name == "rate" || name == "avatar_size") number = parse_unsigned(text, 0xFFFFFFFFu);
    if (number) migrated[name] = *number;
    else migrated[name] = text;
  }
  // may_save is false when settings.json exists but could not be read; the old values then serve
  // this one load and no file is touched.
  if (migrated.empty() || !may_save) return migrated;
  if (save_settings(migrated)) {
    for (const char* old : {"avatar_size.txt", "theme.txt", "rate.txt", "voice.txt", "style.txt"})
      if (std::optional<std::filesystem::path> path = app_path(old)) platform::remove_file(*path);
  }
  return migrated;
}

Loaded load_checked() {
  Loaded loaded;
  std::optional<std::filesystem::path> path = app_path("settings.json");
  if (!path) return loaded;
  platform::FileRead read = platform::read_file(*path);
  if (read.outcome == platform::FileRead::Outcome::ok && utf::is_valid(read.bytes)) {
    Json parsed = Json::parse(read.bytes, nullptr, false);
    if (parsed.is_object()) {
      loaded.settings = std::move(parsed);
      return loaded;
    }
  }
  // A file that exists but cannot be read must never be replaced by a save that lost its members.
  if (read.outcome == platform::FileRead::Outcome::failed) loaded.read_error = read.error;
  loaded.settings = migrate_old_files(!loaded.read_error);
  return loaded;
}

}  // namespace

// Drops the read error, so a reader gets old or empty settings where set_setting would refuse to
// go on.
Json load_settings() { return load_checked().settings; }

// Takes no lock itself: set_setting already holds SETTINGS_LOCK when it calls this, directly or
// through a migration, and the mutex is not recursive.
Status save_settings(const Json& settings) {
  std::optional<std::filesystem::path> path = app_path("settings.json");
  if (!path) return Failure{"no APPDATA folder"};
  std::error_code ignored;
  std::filesystem::create_directories(path->parent_path(), ignored);
  std::filesystem::path temporary = *path;
  temporary.replace_extension(".json.tmp");
  // The new text goes to settings.json.tmp first, so a failed write leaves the present
  // settings.json as it was.
  if (Status written = platform::write_file(temporary, json_indented(settings)); !written) return written;
  return platform::replace_file(temporary, *path);
}

Status set_setting(const std::string& key, Json value) {
  std::lock_guard<std::mutex> hold(SETTINGS_LOCK);
  Loaded loaded = load_checked();
  if (loaded.read_error) return Failure{std::string(SAVE_ERROR) + "\n" + *loaded.read_error};
  loaded.settings[key] = std::move(value);
  if (Status saved = save_settings(loaded.settings); !saved)
    return Failure{std::string(SAVE_ERROR) + "\n" + saved.error()};
  return {};
}

Json get_setting(const std::string& key) {
  Json settings = load_settings();
  auto member = settings.find(key);
  return member == settings.end() ? Json() : *member;
}

// Both bounds are included. An unsigned value is capped at 1073741824 before the conversion,
// because a huge one could turn negative; the cap still lies above the limits used below, so such
// a value yields the fallback. For the rate, 7 is kept and 8 gives 2.
static int stored_integer(const std::string& key, int low, int high, int fallback) {
  Json value = get_setting(key);
  if (value.is_number_integer()) {
    // Unsigned and signed integers both; a fraction is not an integer here.
    long long number = value.is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(
                                                        value.get<std::uint64_t>(), 1u << 30))
                                                  : value.get<long long>();
    if (number >= low && number <= high) return static_cast<int>(number);
  }
  return fallback;
}

int stored_rate() { return stored_integer("rate", 0, 7, 2); }
int stored_avatar_size() { return stored_integer("avatar_size", 60, 200, 100); }
