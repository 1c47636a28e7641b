// A stand-in Simple MAPI provider for the Windows tests, registered in the test prefix as the
// default mail client: Wine's mapi32 hands MAPISendMailW to it. It writes what it was sent, one
// field a line, to the file named by LIRELLE_MAPI_RECORD, and answers the code in
// LIRELLE_MAPI_RESULT (0 when unset).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "report/mapi_win.h"

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t value[1024];
  DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

void field(std::wstring& out, const wchar_t* name, const wchar_t* value) {
  out += name;
  out += L"=";
  out += value ? value : L"(null)";
  out += L"\n";
}

}  // namespace

extern "C" __declspec(dllexport) ULONG WINAPI MAPISendMailW(ULONG_PTR session, ULONG_PTR ui_param,
                                                            MapiMessageW* message, ULONG flags, ULONG reserved) {
  std::wstring record;
  field(record, L"session", std::to_wstring(session).c_str());
  field(record, L"ui", std::to_wstring(ui_param).c_str());
  field(record, L"flags", std::to_wstring(flags).c_str());
  field(record, L"reserved", std::to_wstring(reserved).c_str());
  if (message) {
    field(record, L"subject", message->lpszSubject);
    field(record, L"body", message->lpszNoteText);
    field(record, L"recipients", std::to_wstring(message->nRecipCount).c_str());
    for (ULONG i = 0; i < message->nRecipCount; ++i) {
      field(record, L"class", std::to_wstring(message->lpRecips[i].ulRecipClass).c_str());
      field(record, L"name", message->lpRecips[i].lpszName);
      field(record, L"address", message->lpRecips[i].lpszAddress);
    }
    field(record, L"files", std::to_wstring(message->nFileCount).c_str());
    for (ULONG i = 0; i < message->nFileCount; ++i) {
      field(record, L"position", std::to_wstring(message->lpFiles[i].nPosition).c_str());
      field(record, L"path", message->lpFiles[i].lpszPathName);
      field(record, L"file", message->lpFiles[i].lpszFileName);
    }
  }
  std::wstring path = variable(L"LIRELLE_MAPI_RECORD");
  if (!path.empty()) {
    if (FILE* file = _wfopen(path.c_str(), L"wb")) {
      int size = WideCharToMultiByte(CP_UTF8, 0, record.data(), int(record.size()), nullptr, 0, nullptr, nullptr);
      std::string bytes(size_t(size), '\0');
      WideCharToMultiByte(CP_UTF8, 0, record.data(), int(record.size()), bytes.data(), size, nullptr, nullptr);
      fwrite(bytes.data(), 1, bytes.size(), file);
      fclose(file);
    }
  }
  std::wstring result = variable(L"LIRELLE_MAPI_RESULT");
  return result.empty() ? 0 : ULONG(std::wcstoul(result.c_str(), nullptr, 10));
}
