#pragma once
// The last stage of the document job: each part retold by the chat model as titled sections written
// for listening, up to four parts in flight, reported strictly in part order, each as soon as it and
// every part before it are done.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

struct NarrationJob {
  size_t index;           // 0 for the first part
  std::string_view text;  // owned by the document job
};

inline constexpr size_t MAX_NARRATION_WORKERS = 4;
extern const char* const NARRATION_MODEL;
extern const char* const NARRATION_PROMPT;
extern const char* const FIRST_PART_INTRO;
extern const char* const NEXT_PART_INTRO;
extern const char* const UNREADABLE_NARRATION;  // "La narration de Mistral est illisible."

// Sends one "sections" event per part that yields sections. A failed part yields the unavailable
// section, except a missing or refused key, which stops the stage and is returned: without a key no
// part can be read, and the page must say so instead of apologising for every part.
Status run_narration_stage(const std::vector<NarrationJob>& jobs, size_t total, const std::string& title,
                           const std::function<void(Json)>& on_event, const std::function<bool()>& still_current);

// The request body of one part (number counts from 1).
Json narration_request(const std::string& title, std::string_view text, size_t number, size_t total);
// The sections of one part (never empty), or the error text.
Result<std::vector<Json>> narrate_part(const std::string& title, std::string_view text, size_t number, size_t total);
// The sections of the model's answer text, or nothing when the answer is not accepted.
std::optional<std::vector<Json>> sections_of_answer(const std::string& answer);

std::optional<Json> section_from(const Json& value);
std::vector<Json> sections_from(const Json& array);
std::string section_markdown(const Json& section);
Json unavailable_section();
