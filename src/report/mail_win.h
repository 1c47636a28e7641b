#pragma once
// The support mail opened in the user's mail program: Simple MAPI, a draft for the new Outlook, or
// a mailto: link with the archive shown in Explorer. Windows only.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/result.h"

// The REG_SZ value, or empty text on any failure.
std::string read_registry_string(HKEY root, const std::wstring& key, const std::wstring& value);

// Nothing when a mail window opened, else the French text for the warning box. archive is empty
// when no archive could be made.
Status open_support_mail(const std::string& subject, const std::string& body, const std::filesystem::path& archive);

// Tests see the mailto: link and the new Outlook's start instead of the system opening them.
struct MailLaunchers {
  std::function<bool(const std::wstring& link)> open_link;
  std::function<bool(const std::filesystem::path& draft)> start_outlook;
};
void set_mail_launchers_for_tests(MailLaunchers launchers);
