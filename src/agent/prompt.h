#pragma once
// The voice agent's instructions to the model, in French, fixed when the program is built.
extern const char* const SYSTEM_PROMPT;
