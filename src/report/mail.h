#pragma once
// The support mail's texts, as each of its three routes carries them: the Simple MAPI message, the
// .eml draft for the new Outlook, and the mailto: link. Portable: the routes themselves are in
// mail_win.cpp.
#include <cstddef>
#include <string>
#include <string_view>

// The one recipient of every support mail.
inline constexpr const char* SUPPORT_ADDRESS = "support@lirelle.fr";
inline constexpr const char* EML_BOUNDARY = "lirelle-mail-7f3a9c";
// Mail programs and browsers cut long links: the whole mailto: link stays within this many bytes.
inline constexpr size_t MAILTO_LIMIT = 2000;

// Standard Base64 with padding in lines of 76 characters joined by CR LF (none after the last).
std::string base64_lines(std::string_view bytes);
// Every byte but ASCII letters, digits and "-._~" as "%XX".
std::string percent_encode(std::string_view text);

// The MIME draft with the body and the archive attached, every line ended by CR LF.
std::string eml_draft(std::string_view subject, std::string_view body, std::string_view archive_name,
                      std::string_view archive_bytes);

// "mailto:{address}?subject={}&body={}". The instruction to attach the archive comes first in the
// body, so that a handler that cuts the link keeps it; the body is cut (at a whole character) so
// that the link stays within MAILTO_LIMIT. Without an archive there is nothing to attach.
std::string mailto_link(std::string_view subject, std::string_view body, std::string_view archive_path);

enum class MailRoute { simple_mapi, outlook_draft, mailto };
// The route the user's mailto: handler calls for (its ProgId and AppUserModelID, either may be empty).
MailRoute mail_route(std::string_view prog_id, std::string_view app_user_model_id);
