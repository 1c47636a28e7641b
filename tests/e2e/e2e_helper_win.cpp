// Windows side of the end-to-end run.
//   e2e_helper run APPDATA PROGRAM [ARGS...]  takes the test programs' turn, starts PROGRAM with its
//       own APPDATA, and ends it when its own standard input closes (the run's clean-up); exits with
//       the program's code.
//   e2e_helper bubble SECONDS                 waits for the visible bubble and prints its centre "X Y".
//   e2e_helper close-reader                   closes the program's reader as its window's close does,
//       and waits until it is hidden.
//   e2e_helper probe SECONDS                  the program's own reader window alone: waits for the
//       page's "reader-ready", runs a script in the page, has the page drop a file, and asks for a
//       capture; prints what came back and exits 0 when the page answered, the dropped file's copy
//       holds its bytes, and the capture is a PNG.
//   e2e_helper read PATH SECONDS              the reader window with the program's document job and
//       speech requests, without the shell: reads PATH to the page until the page says the end.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/speech_thread.h"
#include "app/windows_win.h"
#include "common/win_text.h"
#include "core/page_calls.h"
#include "core/script_queue.h"
#include "core/workers.h"
#include "mistral/document_job.h"
#include "reader/reader_window.h"

namespace {

HANDLE child = nullptr;

DWORD WINAPI end_on_closed_input(void*) {
  char buffer[256];
  DWORD read = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
  TerminateProcess(child, 3);
  return 0;
}

std::wstring quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

int run(int argc, wchar_t** argv) {
  HANDLE turn = CreateMutexW(nullptr, FALSE, L"LirelleTestProgramTurn");
  DWORD waited = WaitForSingleObject(turn, 600000);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return 90;
  SetEnvironmentVariableW(L"APPDATA", argv[2]);
  std::wstring line = quoted(argv[3]);
  for (int i = 4; i < argc; ++i) line += L" " + quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[3], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return 91;
  child = process.hProcess;
  CloseHandle(CreateThread(nullptr, 0, end_on_closed_input, nullptr, 0, nullptr));
  WaitForSingleObject(child, INFINITE);
  DWORD code = 92;
  GetExitCodeProcess(child, &code);
  ReleaseMutex(turn);
  return static_cast<int>(code);
}

int bubble(int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    HWND window = FindWindowW(BUBBLE_CLASS, nullptr);
    RECT r;
    if (window && IsWindowVisible(window) && GetWindowRect(window, &r)) {
      std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return 0;
    }
    Sleep(50);
  }
  return 1;
}

// Returns once the window is hidden, at the end of the closing animation (a drop during it is ignored).
int close_reader() {
  HWND window = FindWindowW(READER_CLASS, nullptr);
  if (!window || !PostMessageW(window, WM_CLOSE, 0, 0)) return 1;
  for (int i = 0; i < 400 && IsWindowVisible(window); ++i) Sleep(50);
  return IsWindowVisible(window) ? 1 : 0;
}

// Returns once the reader window is hidden and the bubble is shown at its own size again: a square
// window that keeps its place for 200 ms (during the closing, the bubble window covers only the
// drawn part of the animation, which moves from tick to tick).
int reader_closed(int seconds) {
  RECT last{};
  int still = 0;
  for (int i = 0; i < seconds * 20; ++i) {
    HWND reader = FindWindowW(READER_CLASS, nullptr);
    HWND window = FindWindowW(BUBBLE_CLASS, nullptr);
    RECT r;
    bool bubble = (!reader || !IsWindowVisible(reader)) && window && IsWindowVisible(window) &&
                  GetWindowRect(window, &r) && r.right - r.left == r.bottom - r.top && r.right - r.left < 400;
    still = bubble && EqualRect(&r, &last) ? still + 1 : 0;
    if (bubble) last = r;
    if (still >= 4) return 0;
    Sleep(50);
  }
  return 1;
}

// Dispatches messages until done() or the time runs out; each message is shown to seen() first.
template <class Done, class Seen = void (*)(const MSG&)>
bool pump_until(int seconds, Done done, Seen seen = [](const MSG&) {}) {
  ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MSG message;
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0)
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        seen(message);
        DispatchMessageW(&message);
      }
  }
  return true;
}

int probe(int seconds) {
  OleInitialize(nullptr);
  bool ready = false, answered = false;
  ReaderHooks hooks;
  hooks.on_page_message = [&](const std::string& text) {
    std::printf("page: %s\n", text.substr(0, 200).c_str());
    std::fflush(stdout);
    if (text == "reader-ready") ready = true;
    if (text == "probe-answer") answered = true;
  };
  std::string dropped;
  hooks.on_file = [&](const std::string& path) {
    std::printf("file: %s\n", path.c_str());
    std::ifstream file(std::filesystem::path(win::wide(path)), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    dropped = bytes.str();
    if (dropped.empty()) dropped = "<unreadable>";
  };
  Result<ReaderWindow> reader = create_reader_window(RECT{0, 0, 800, 600}, hooks);
  if (!reader) {
    std::printf("no reader: %s\n", reader.error().c_str());
    return 1;
  }
  if (!pump_until(seconds, [&] { return ready; })) return 1;
  reader->web_view->execute_script("window.ipc.postMessage('probe-' + 'answer')");
  if (!pump_until(seconds, [&] { return answered; })) return 1;
  reader->web_view->execute_script(
      "window.chrome.webview.postMessageWithAdditionalObjects('drop', [new File(['Déposé à la main'], 'essai.txt')])");
  if (!pump_until(seconds, [&] { return !dropped.empty(); })) return 1;
  if (dropped != "Déposé à la main") {
    std::printf("dropped file holds: %s\n", dropped.c_str());
    return 1;
  }
  IStream* stream = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  bool captured = false;
  HRESULT outcome = E_PENDING;
  auto handler = Callback<ICoreWebView2CapturePreviewCompletedHandler, HRESULT>::make(
      wv2::IID_ICoreWebView2CapturePreviewCompletedHandler, [&](HRESULT result) {
        outcome = result;
        captured = true;
        return S_OK;
      });
  reader->web_view->core()->CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, stream, handler.get());
  if (!pump_until(seconds, [&] { return captured; })) return 1;
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  unsigned char head[8] = {};
  ULONG read = 0;
  stream->Read(head, sizeof head, &read);
  stream->Release();
  bool png = SUCCEEDED(outcome) && read == 8 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
  std::printf("capture: %llu bytes, %s\n", static_cast<unsigned long long>(stat.cbSize.QuadPart), png ? "PNG" : "not a PNG");
  return png ? 0 : 1;
}

DWORD ui_thread = 0;
constexpr UINT RUN_SCRIPTS = WM_APP + 40;

int read(const std::wstring& path, int seconds) {
  OleInitialize(nullptr);
  ui_thread = GetCurrentThreadId();
  set_script_waker([] { PostThreadMessageW(ui_thread, RUN_SCRIPTS, 0, 0); });
  bool ready = false, ended = false;
  ReaderHooks hooks;
  hooks.on_page_message = [&](const std::string& text) {
    if (text == "reader-ready") ready = true;
    if (text == "log:Fin du document.") ended = true;
    if (text.rfind("tts:", 0) == 0) start_speech_request(std::string_view(text).substr(4));
  };
  hooks.on_file = [](const std::string&) {};
  Result<ReaderWindow> reader = create_reader_window(RECT{0, 0, 800, 600}, hooks);
  if (!reader) return 1;
  const ReaderWindow* view = &*reader;
  auto flush = [&](const MSG& message) {
    if (message.message == RUN_SCRIPTS) flush_scripts_to(view, ready);
  };
  auto pump = [&](auto done) { return pump_until(seconds, done, flush); };
  if (!pump([&] { return ready; })) return 1;
  std::filesystem::path document(path);
  queue_script(page_call::start(win::narrow(document.filename().wstring())));
  spawn_worker([document] {
    run_document_job(
        document, [](Json event) { if (event["type"] != "document") queue_script(page_call::event(event)); },
        [] { return true; });
  });
  return pump([&] { return ended; }) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"run" && argc >= 4) return run(argc, argv);
  if (mode == L"bubble" && argc == 3) return bubble(_wtoi(argv[2]));
  if (mode == L"close-reader" && argc == 2) return close_reader();
  if (mode == L"reader-closed" && argc == 3) return reader_closed(_wtoi(argv[2]));
  if (mode == L"probe" && argc == 3) return probe(_wtoi(argv[2]));
  if (mode == L"read" && argc == 4) return read(argv[2], _wtoi(argv[3]));
  return 2;
}
