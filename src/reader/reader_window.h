#pragma once
// The reader window: a hidden borderless popup of class "LirelleReader" holding one WebView2 view
// of reader://localhost/. UI thread only. Windows builds only.
#include <windows.h>

#include <memory>
#include <string_view>

#include "common/result.h"
#include "reader/bridge.h"
#include "common/com_win.h"
#include "reader/webview2.h"

// What the shell gives the reader window.
struct ReaderHooks {
  // The window procedure behind the reader window (reader_wnd_proc); DefWindowProcW when null.
  // The reader's own procedure keeps the view filling the window and then hands every message on.
  WNDPROC window_procedure = nullptr;
  PageMessageHandler on_page_message;  // each page message (handle_page_message)
  PageFileHandler on_file;             // the path of a file dropped on the page (accept_document)
};

// The WebView2 controller and its core view. Dropping it closes the view.
class WebView {
 public:
  WebView(HWND window, ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> core);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  ICoreWebView2* core() const { return core_.get(); }
  ICoreWebView2Controller* controller() const { return controller_.get(); }

  // Queues a script in the page and returns at once; its result and errors are ignored.
  void execute_script(std::string_view script) const;
  // The controller's programmatic focus move into the page; a failure is ignored.
  void move_focus() const;

 private:
  HWND window_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> core_;
};

struct ReaderWindow {
  std::unique_ptr<WebView> web_view;
  HWND window = nullptr;  // never destroyed once the view stands
};

// The window class name, and the text when the system gives no window.
inline constexpr const wchar_t* READER_CLASS = L"LirelleReader";
inline constexpr const char* NO_WINDOW_HANDLE = "the underlying handle is not available";

// The two browser arguments; the page plays sound before any key press.
inline constexpr const wchar_t* READER_BROWSER_ARGUMENTS =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

// Defines window.ipc before the page's own script runs.
extern const wchar_t* const IPC_SCRIPT;

// Builds the hidden window at rect (physical screen pixels) and its view. Keeps dispatching the
// UI thread's messages while WebView2 creates the view; a quit message taken meanwhile fails the
// build and is posted again, so the main loop still ends. On failure no window remains.
Result<ReaderWindow> create_reader_window(const RECT& rect, const ReaderHooks& hooks);

// Hands every queued page script, in order, to the view once the page is ready and the reader
// exists; otherwise the scripts stay queued (the shell's flush_scripts calls this).
void flush_scripts_to(const ReaderWindow* reader, bool page_ready);
// A window-life call (lirelle.*): run at once when the reader exists, else skipped, never queued.
void run_window_script(const ReaderWindow* reader, std::string_view script);

// Window look, shared with the mini-player; results are ignored.
inline constexpr DWORD CORNERS_SQUARE = 1;  // DWMWCP_DONOTROUND
inline constexpr DWORD CORNERS_ROUND = 2;   // DWMWCP_ROUND
inline constexpr int ACCENT_OFF = 0;
inline constexpr int ACCENT_ACRYLIC = 4;  // acrylic blur behind the window
void set_corner_preference(HWND window, DWORD preference);
void set_accent(HWND window, int accent_state);
