/*
 * Finds WebView2Loader.dll beside the running executable, loads it, and calls one of its exports
 * for the runtime version. The version request goes through the function lookup, which goes
 * through the shared module handle, so the first call to any of the public functions triggers the
 * load and later calls reuse its result. A failure at any step travels up as the error text of the
 * Result. The module is not freed here, so function pointers taken from it stay usable.
 */
#include "reader/webview2_loader.h"

#include <objbase.h>

#include <filesystem>
#include <mutex>

#include "common/win_text.h"

namespace {

std::filesystem::path program_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A path that does not fit is cut and the buffer size itself is returned, so a length equal to
    // the size means another try with twice the room: 260, 520, then 1040 characters.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<HMODULE> load_loader() {
  std::filesystem::path folder = program_folder();
  if (folder.empty()) return Failure{"program folder unknown"};
  std::filesystem::path dll = folder / L"WebView2Loader.dll";
  // A full path plus LOAD_WITH_ALTERED_SEARCH_PATH: the DLL and its own dependencies come from
  // the program's folder, not from the current folder.
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    // Read before the text is built, because a later system call can overwrite the thread's last
    // error.
    DWORD error = GetLastError();
    return Failure{"WebView2Loader.dll: " + win::system_error_text(error)};
  }
  return module;
}

}  // namespace

Result<HMODULE> webview2_loader() {
  static std::once_flag once;
  // The Failure is only a starting value that call_once replaces before a caller reads it. A
  // failed load is kept too: a DLL that was absent the first time is not tried again in this
  // process.
  static Result<HMODULE> loaded = Failure{""};
  std::call_once(once, [] { loaded = load_loader(); });
  return loaded;
}

Result<FARPROC> webview2_loader_function(const char* name) {
  Result<HMODULE> module = webview2_loader();
  if (!module) return Failure{module.error()};
  FARPROC function = GetProcAddress(*module, name);
  if (!function) return Failure{std::string("WebView2Loader.dll: no ") + name};
  return function;
}

Result<std::string> webview2_runtime_version() {
  using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  Result<FARPROC> function = webview2_loader_function("GetAvailableCoreWebView2BrowserVersionString");
  if (!function) return Failure{function.error()};
  LPWSTR version = nullptr;
  // Through void*: GetProcAddress's type says nothing about the real signature.
  auto get_version = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(*function));
  HRESULT result = get_version(nullptr, &version);
  if (FAILED(result) || !version) {
    if (version) CoTaskMemFree(version);
    return Failure{win::system_error_text(static_cast<DWORD>(result))};
  }
  // The string comes from the COM task allocator and belongs to the caller, so it is copied first
  // and then released.
  std::string text = win::narrow(version);
  CoTaskMemFree(version);
  return text;
}
