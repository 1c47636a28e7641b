#pragma once
// The four recorded clips of the guided set-up and their exact words. Both tables list the clips
// in the same order; the page asks for a clip by its name.
#include <optional>
#include <string_view>

#include "common/json.h"

struct OnboardingClip {
  std::string_view name;
  std::string_view bytes;  // an MP3 file, built into the program
};

struct OnboardingText {
  std::string_view name;
  std::string_view text;
};

extern const OnboardingClip ONBOARDING_CLIPS[4];
extern const OnboardingText ONBOARDING_TEXTS[4];

// The clip whose name has exactly these bytes (case-sensitive), or nothing.
std::optional<std::string_view> find_onboarding_clip(std::string_view name);

// ONBOARDING_TEXTS as the object that reader.onboarding takes: one member per clip name.
Json onboarding_texts_json();
