/*
 * Opens a support mail in the user's own mail program, with the archive attached where the route
 * allows it. Two registry strings choose the first route: Simple MAPI, or an .eml draft for the
 * new Outlook. When that route fails, or neither applies, the mailto: link is opened and the
 * archive is shown in Explorer, so only a failure of this last route reaches the caller; the
 * others are logged. The launchers that tests can replace are shared state behind a mutex.
 */
#include "report/mail_win.h"

#include <shellapi.h>
#include <shlobj.h>

#include <mutex>
#include <optional>

#include "common/platform.h"
#include "common/utf.h"
#include "common/win_text.h"
#include "core/log.h"
#include "core/system_programs_win.h"
#include "report/downloads.h"
#include "report/mail.h"
#include "report/mapi_win.h"

namespace {

std::mutex LAUNCHERS_LOCK;
MailLaunchers LAUNCHERS;

// Returns a copy, so that the lock is not held while a launcher runs.
MailLaunchers launchers() {
  std::lock_guard<std::mutex> hold(LAUNCHERS_LOCK);
  return LAUNCHERS;
}

const std::wstring USER_CHOICE = L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\mailto\\UserChoice";

// Simple MAPI from the System folder only: a mapi32.dll beside the program is never loaded.
MapiSendMailW send_mail_function() {
  // Looked up on the first call only, and a null result is kept as well. The library is not freed,
  // because the pointer must stay valid for later calls.
  static MapiSendMailW function = [] {
    HMODULE library = LoadLibraryExW(L"mapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return library ? reinterpret_cast<MapiSendMailW>(reinterpret_cast<void*>(GetProcAddress(library, "MAPISendMailW")))
                   : nullptr;
  }();
  return function;
}

bool by_simple_mapi(const std::string& subject, const std::string& body, const std::filesystem::path& archive) {
  // The MAPI structures below hold bare pointers into these strings, so the strings must live
  // until send returns. They are not const because the structures want writable pointers.
  std::wstring wide_subject = win::wide(subject), wide_body = win::wide(body);
  std::wstring name = win::wide(SUPPORT_ADDRESS), address = L"SMTP:" + name;
  std::wstring path = win::wide(platform::path_to_utf8(archive));
  std::wstring file_name = win::wide(platform::path_to_utf8(archive.filename()));
  MapiRecipDescW recipient{0, MAPI_TO_CLASS, name.data(), address.data(), 0, nullptr};
  // The position 0xFFFFFFFF tells MAPI that the attachment has no place of its own within the body
  // text.
  MapiFileDescW file{0, 0, 0xFFFFFFFF, path.data(), file_name.data(), nullptr};
  // Without an archive the message declares 0 files and a null list, and the file record above
  // goes unused.
  MapiMessageW message{0,       wide_subject.data(), wide_body.data(), nullptr, nullptr, nullptr, 0, nullptr,
                       1,       &recipient,          archive.empty() ? 0u : 1u,
                       archive.empty() ? nullptr : &file};
  MapiSendMailW send = send_mail_function();
  // The flag shows the message to the user, who sends it or closes it. Without a send function the
  // code becomes 0xFFFFFFFF, which the log shows as 4294967295.
  ULONG code = send ? send(0, 0, &message, MAPI_LOGON_UI_AND_DIALOG, 0) : 0xFFFFFFFF;
  // A user who closes the message counts as served: returning false would make open_support_mail
  // open a second mail through the mailto: link.
  if (code == MAPI_SUCCESS || code == MAPI_USER_ABORTED) {
    log_info("support", archive.empty() ? "E-mail ouvert avec Simple MAPI, sans ZIP."
                                        : "E-mail ouvert avec Simple MAPI, le ZIP est joint.");
    return true;
  }
  log_warn("support", "Échec de Simple MAPI (code " + std::to_string(code) + ").");
  return false;
}

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path && *path) folder = std::filesystem::path(path);
  CoTaskMemFree(path);
  return folder;
}

std::optional<std::filesystem::path> temporary_folder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // When the buffer is too small the call returns the size it needs. The buffer has room for 260
  // characters and the final zero, so a length of 260 is still accepted.
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(folder, length));
}

// The new Outlook by its execution alias in the user's WindowsApps folder, never by a search.
bool start_new_outlook(const std::filesystem::path& draft) {
  std::optional<std::filesystem::path> local = known_folder(FOLDERID_LocalAppData);
  if (!local) {
    // The caller turns GetLastError into the logged reason, so this path has to set a code itself.
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return start_program_detached(*local / L"Microsoft" / L"WindowsApps" / L"olk.exe", {platform::path_to_utf8(draft)});
}

bool by_outlook_draft(const std::string& subject, const std::string& body, const std::filesystem::path& archive) {
  // Logs the reason and returns false, so that each failing step below can leave with a single
  // return.
  auto failed = [](const std::string& why) {
    log_warn("support", "Échec du brouillon pour le nouvel Outlook : " + why);
    return false;
  };
  platform::FileRead read;
  if (!archive.empty()) {
    read = platform::read_file(archive);
    if (read.outcome != platform::FileRead::Outcome::ok) return failed(read.outcome == platform::FileRead::Outcome::missing
                                                                           ? "archive introuvable"
                                                                           : read.error);
  }
  std::string file_name = platform::path_to_utf8(archive.filename());
  std::string draft_text = eml_draft(subject, body, file_name, read.bytes);
  std::optional<std::filesystem::path> folder = temporary_folder();
  if (!folder) return failed(win::system_error_text(GetLastError()));
  std::filesystem::path draft_name = archive.empty() ? std::filesystem::path(L"Lirelle-signalement") : archive.filename();
  // The extension is replaced, not added: "logs.zip" gives "logs.eml". The draft is left in the
  // temporary folder, since the mail program may still have to read it after this function
  // returns.
  std::filesystem::path draft = *folder / draft_name.replace_extension(L"eml");
  if (Status written = platform::write_file(draft, draft_text); !written) return failed(written.error());
  MailLaunchers test = launchers();
  bool started = test.start_outlook ? test.start_outlook(draft) : start_new_outlook(draft);
  if (!started) return failed(win::system_error_text(GetLastError()));
  log_info("support", "Brouillon ouvert dans le nouvel Outlook, le ZIP est joint.");
  return true;
}

Status by_mailto(const std::string& subject, const std::string& body, const std::filesystem::path& archive) {
  log_info("support", "Lien mailto ouvert, et le ZIP montré dans l'Explorateur : la personne joint le fichier.");
  std::wstring link = win::wide(mailto_link(subject, body, platform::path_to_utf8(archive)));
  MailLaunchers test = launchers();
  bool opened = test.open_link
                    ? test.open_link(link)
                    : reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", link.c_str(), nullptr, nullptr,
                                                              SW_SHOWNORMAL)) > 32;
  // A mailto: link cannot carry a file, so the person attaches it by hand. It is shown even when
  // the link did not open, because the error text also asks for that file to be sent.
  if (!archive.empty()) show_in_explorer(archive);
  if (opened) return {};
  return Failure{std::string("Aucune messagerie n'est configurée sur cet ordinateur. Envoyez le fichier des logs à ") +
                 SUPPORT_ADDRESS + " : il est dans Téléchargements."};
}

}  // namespace

std::string read_registry_string(HKEY root, const std::wstring& key, const std::wstring& value) {
  wchar_t buffer[512];
  DWORD size = sizeof(buffer);
  // A missing value, one of another type and text too long for the 512 characters all give an
  // empty string, so callers cannot tell these cases apart.
  if (RegGetValueW(root, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return "";
  // The size comes back in bytes and includes the final zero: "ab" gives 6 bytes, so 3 characters,
  // and the loop drops the last one.
  std::wstring_view text(buffer, size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
  return win::narrow(text);
}

Status open_support_mail(const std::string& subject, const std::string& body, const std::filesystem::path& archive) {
  std::string prog_id = read_registry_string(HKEY_CURRENT_USER, USER_CHOICE, L"ProgId");
  // The second key is built from the ProgId, so without a ProgId there is nothing to look up.
  std::string app_id =
      prog_id.empty() ? "" : read_registry_string(HKEY_CLASSES_ROOT, win::wide(prog_id) + L"\\Application", L"AppUserModelID");
  log_info("support", "Messagerie des liens mailto : « " + prog_id + " » (" + app_id + ")");
  switch (mail_route(prog_id, app_id)) {
    case MailRoute::simple_mapi:
      // A false result breaks out of the switch into by_mailto. A route should therefore return
      // false only when it has opened no mail, or the user gets two.
      if (by_simple_mapi(subject, body, archive)) return {};
      break;
    case MailRoute::outlook_draft:
      if (by_outlook_draft(subject, body, archive)) return {};
      break;
    case MailRoute::mailto:
      break;
  }
  return by_mailto(subject, body, archive);
}

void set_mail_launchers_for_tests(MailLaunchers launchers) {
  std::lock_guard<std::mutex> hold(LAUNCHERS_LOCK);
  // Setting a default MailLaunchers brings the real programs back, as the routes test each
  // launcher before they use it.
  LAUNCHERS = std::move(launchers);
}
