#pragma once
// Files built into the program when it is built (cmake/page.cmake), served from memory as they are.
#include <string_view>

// The assembled reader page: one UTF-8 document with CRLF line ends.
extern const std::string_view EMBEDDED_PAGE;
// page/onboarding/<name>.mp3, one symbol per clip, e.g. EMBEDDED_ONBOARDING_CLE_VIDE.
extern const std::string_view EMBEDDED_ONBOARDING_BIENVENUE;
extern const std::string_view EMBEDDED_ONBOARDING_CLE;
extern const std::string_view EMBEDDED_ONBOARDING_CLE_VIDE;
extern const std::string_view EMBEDDED_ONBOARDING_CLE_REFUSEE;
