// A stand-in for the system's tar.exe under Wine, which has none: Debian's bsdtar (the same
// libarchive family as Windows' tar) does the work. Windows paths among the arguments become Unix
// paths; bsdtar runs through /bin/sh, and since a Windows process cannot wait for a Unix one, the
// shell leaves its exit code in a file that this program waits for. Its standard output and error
// are passed back as they came.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using UnixName = char*(CDECL*)(LPCWSTR);

std::string utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
  return out;
}

bool windows_path(const std::wstring& text) {
  return (text.size() >= 3 && text[1] == L':' && (text[2] == L'\\' || text[2] == L'/')) || text.starts_with(L"\\\\");
}

std::string unix_path(const std::wstring& path) {
  static UnixName convert = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return utf8(path);
  char* name = convert(path.c_str());
  if (!name) return utf8(path);
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string read_whole(const std::wstring& path) {
  std::string bytes;
  if (FILE* file = _wfopen(path.c_str(), L"rb")) {
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
    fclose(file);
  }
  return bytes;
}

void pass_on(const std::string& bytes, DWORD which) {
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(GetStdHandle(which), bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"lirelle-tar-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(temp, nullptr);  // a new prefix may not have made it yet
  CreateDirectoryW(folder.c_str(), nullptr);
  std::string unix_folder = unix_path(folder);

  std::string command = "/usr/bin/bsdtar";
  for (int i = 1; i < count; ++i) command += " " + shell_quoted(windows_path(argv[i]) ? unix_path(argv[i]) : utf8(argv[i]));
  std::string dir = shell_quoted(unix_folder);
  std::string script = command + " >" + dir + "/out 2>" + dir + "/err </dev/null; echo $? >" + dir + "/rc.tmp; mv " +
                       dir + "/rc.tmp " + dir + "/rc\n";
  std::wstring script_path = folder + L"\\run.sh";
  if (FILE* file = _wfopen(script_path.c_str(), L"wb")) {
    fwrite(script.data(), 1, script.size(), file);
    fclose(file);
  }
  std::wstring command_line = L"/bin/sh \"" + wide(unix_path(script_path)) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &started)) {
    pass_on("tar stand-in: /bin/sh could not start\n", STD_ERROR_HANDLE);
    return 2;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  std::wstring rc_path = folder + L"\\rc";
  for (int waited = 0; GetFileAttributesW(rc_path.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 20) {
    if (waited > 60000) {
      pass_on("tar stand-in: bsdtar did not end\n", STD_ERROR_HANDLE);
      return 2;
    }
    Sleep(20);
  }
  int code = atoi(read_whole(rc_path).c_str());
  pass_on(read_whole(folder + L"\\out"), STD_OUTPUT_HANDLE);
  pass_on(read_whole(folder + L"\\err"), STD_ERROR_HANDLE);
  for (const wchar_t* name : {L"\\out", L"\\err", L"\\rc", L"\\run.sh"}) DeleteFileW((folder + name).c_str());
  RemoveDirectoryW(folder.c_str());
  return code;
}
