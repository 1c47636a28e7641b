#pragma once
// The service key and the voice: the service's share of the settings. The key lives in its own
// file, mistral.key, and never reaches the log, settings.json or the page (only its last four
// characters do).
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"

// Read afresh on every call: mistral.key, then MISTRAL_API_KEY; trimmed; the first non-empty one.
std::optional<std::string> api_key();

// Stores the trimmed key (an empty one erases it). UI thread.
Status save_key(const std::string& text);
// {"keyEnd", "voice", "voices"}.
Json service_settings();
// Stores a voice id of VOICES, exactly as given. UI thread.
Status set_voice(const std::string& id);
