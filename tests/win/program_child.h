#pragma once
// Starting the program (or a helper built like it) as a child process, finding its windows and
// reading its log. Tests that start it take turns (ProgramTurn): one instance runs per Wine prefix.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/windows_win.h"
#include "stand-ins/webview2/fake_control.h"
#include "unit/log_reading.h"
#include "unit/temp_appdata.h"

namespace program_test {

inline constexpr DWORD WAIT_MS = 30000;

inline std::filesystem::path beside_tests(const wchar_t* name) {
  wchar_t own[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  return std::filesystem::path(std::wstring(own, length)).parent_path() / name;
}

// Polls the condition until it holds or the time is up.
inline bool eventually(const std::function<bool()>& condition, DWORD timeout_ms = WAIT_MS) {
  for (DWORD start = GetTickCount(); !condition();) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(20);
  }
  return true;
}

struct Child {
  PROCESS_INFORMATION info{};
  // The child inherits this process's environment, with one variable more when one is given.
  explicit Child(const std::filesystem::path& program, const wchar_t* variable = nullptr, const wchar_t* value = nullptr) {
    if (variable) SetEnvironmentVariableW(variable, value);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    std::wstring command = L"\"" + program.wstring() + L"\"";
    started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &info) != FALSE;
    if (variable) SetEnvironmentVariableW(variable, nullptr);
  }
  ~Child() {
    if (!started) return;
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
    WaitForSingleObject(info.hProcess, WAIT_MS);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  // The exit code, or STILL_ACTIVE when it has not ended in time.
  DWORD wait_exit() {
    WaitForSingleObject(info.hProcess, WAIT_MS);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info.hProcess, &code);
    return code;
  }
  bool started = false;
};

inline std::vector<HWND> windows_of_class(const wchar_t* class_name, DWORD pid, bool visible_only) {
  struct Search {
    const wchar_t* class_name;
    DWORD pid;
    bool visible_only;
    std::vector<HWND> found;
  } search{class_name, pid, visible_only, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if ((s->pid == 0 || owner == s->pid) && std::wstring(name) == s->class_name &&
            (!s->visible_only || IsWindowVisible(window)))
          s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline HWND wait_for_bubble(DWORD pid) {
  HWND bubble = nullptr;
  eventually([&] {
    std::vector<HWND> found = windows_of_class(BUBBLE_CLASS, pid, true);
    bubble = found.empty() ? nullptr : found.front();
    return bubble != nullptr;
  });
  return bubble;
}

inline bool log_holds(const TempAppData& appdata, const std::string& line) {
  return eventually([&] {
    std::vector<std::string> lines = todays_log_lines(appdata);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  });
}

// Opens the bubble's menu and picks its last item, "Quitter", with the keyboard, until the process
// ends. Under Wine the menu sometimes closes unchosen when the desktop takes the focus; it is then
// opened again, a bounded number of times.
inline bool choose_quit(HWND bubble, const Child& child) {
  DWORD pid = child.info.dwProcessId;
  auto ended = [&] { return WaitForSingleObject(child.info.hProcess, 0) == WAIT_OBJECT_0; };
  // The menu can also close before it is seen, so each attempt waits for it only a short while.
  for (int attempt = 0; attempt < 10 && !ended(); ++attempt) {
    PostMessageW(bubble, WM_RBUTTONUP, 0, 0);
    HWND menu = nullptr;
    if (!eventually(
            [&] {
              std::vector<HWND> found = windows_of_class(L"#32768", pid, true);
              menu = found.empty() ? nullptr : found.front();
              return menu != nullptr || ended();
            },
            3000))
      continue;
    if (!menu) break;
    PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    // Either the process ends, or the menu went away without a choice.
    eventually([&] { return ended() || !IsWindowVisible(menu); }, 5000);
    eventually(ended, 3000);
  }
  return ended();
}

// The program allows one instance per Wine prefix, so tests that start it take turns, also when
// ctest runs them in parallel processes.
class ProgramTurn {
 public:
  // Other tests that share something of the prefix (its registry, its Downloads) take turns by a name
  // of their own.
  explicit ProgramTurn(const wchar_t* name = L"LirelleTestProgramTurn") : lock_(CreateMutexW(nullptr, FALSE, name)) {
    DWORD waited = WaitForSingleObject(lock_, 5 * 60 * 1000);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~ProgramTurn() {
    if (held_) ReleaseMutex(lock_);
    CloseHandle(lock_);
  }
  bool held() const { return held_; }

 private:
  HANDLE lock_;
  bool held_ = false;
};

// The stand-in runtime's message-only window in the child.
inline HWND fake_runtime_window(DWORD pid) {
  for (HWND found = nullptr; (found = FindWindowExW(HWND_MESSAGE, found, FAKE_DELIVERY_CLASS, nullptr));) {
    DWORD owner = 0;
    GetWindowThreadProcessId(found, &owner);
    if (owner == pid) return found;
  }
  return nullptr;
}

// A page message to the child's program, as its page would post it.
inline bool post_page_message(DWORD pid, const std::wstring& text) {
  HWND runtime = fake_runtime_window(pid);
  if (!runtime) return false;
  COPYDATASTRUCT data{FAKE_COPYDATA_PAGE_MESSAGE, static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                      const_cast<wchar_t*>(text.data())};
  return SendMessageW(runtime, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == TRUE;
}

}  // namespace program_test
