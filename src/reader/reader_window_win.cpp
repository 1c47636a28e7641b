/*
 * Builds the reader window and the web view inside it, and carries scripts from the program to the
 * page. Creation is a chain of asynchronous steps (environment, controller, start-up script) made
 * sequential by a nested message loop, with a shared Build record passing each result from its
 * completion handler to the waiting code. The handlers for requests, permissions and messages are
 * attached before navigation starts. Once built, the WebView object owns the controller, and the
 * window's user data points to it so that the window procedure can resize the view.
 */
#include "reader/reader_window.h"

#include <dwmapi.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "common/win_text.h"
#include "core/script_queue.h"
#include "core/themes.h"
#include "reader/constant_stream_win.h"
#include "reader/protocol.h"
#include "reader/webview2_loader.h"

// String(s) turns every value into text, which is the form forward_page_message can read; a raw
// object would fail there. The frozen object and the fixed property keep page scripts from
// replacing window.ipc or its postMessage.
const wchar_t* const IPC_SCRIPT =
    L"(function () {"
    L"  var post = function (s) { window.chrome.webview.postMessage(String(s)); };"
    L"  Object.defineProperty(window, 'ipc', {"
    L"    value: Object.freeze({ postMessage: post }), writable: false, configurable: false, enumerable: false"
    L"  });"
    L"})();";

namespace {

// Window-manager values that mingw-w64's headers lack.
constexpr DWORD DWM_WINDOW_CORNER_PREFERENCE = 33;
constexpr DWORD DWM_BORDER_COLOR = 34;
// Tells the window manager to draw no border at all, as opposed to a border in some colour.
constexpr DWORD DWM_COLOR_NONE = 0xFFFFFFFE;

// This layout is read by user32 as raw memory, so the order and width of the fields must stay as
// they are: four 4-byte fields, 16 bytes, which the assertion below checks.
struct AccentPolicy {
  int accent_state;
  int accent_flags;
  DWORD gradient_color;
  int animation_id;
};
static_assert(sizeof(AccentPolicy) == 16);

struct WindowCompositionAttributeData {
  DWORD attribute;  // 19: the accent policy
  void* data;
  SIZE_T size;
};
using SetWindowCompositionAttributeFunction = BOOL(WINAPI*)(HWND, WindowCompositionAttributeData*);

// The scheme's request filter: every URL of the reader scheme.
constexpr const wchar_t* READER_FILTER = L"reader://*";
// The runtime release that first gave web messages their file objects.
constexpr const wchar_t* TARGET_BROWSER_VERSION = L"114.0.1823.32";

// One procedure for every window of the class. It is empty until create_reader_window stores a
// hook, and a later build without a hook leaves the earlier one in place.
std::atomic<WNDPROC> SHELL_PROCEDURE{nullptr};

// Gives text of the form "Navigate: <system text> (0x80004003)". The code takes 10 characters and
// a terminator, which fits the 16-character buffer.
std::string hresult_text(std::string_view context, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string(context) + ": " + win::system_error_text(static_cast<DWORD>(result)) + " (" + code + ")";
}

// The pointer in the user data is borrowed: WebView sets it when constructed and clears it when
// destroyed. It is null outside that span, for instance while the window is being created.
ICoreWebView2Controller* controller_of(HWND window) {
  return reinterpret_cast<ICoreWebView2Controller*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void fill_window(HWND window, ICoreWebView2Controller* controller) {
  // The client rectangle starts at 0,0 and is in the parent's client coordinates, which is what
  // put_Bounds expects.
  RECT client{};
  GetClientRect(window, &client);
  controller->put_Bounds(client);
}

// The class's procedure: keeps the view filling the window, then the shell's procedure decides.
LRESULT CALLBACK reader_class_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (ICoreWebView2Controller* controller = controller_of(window)) {
    if (message == WM_SIZE) fill_window(window, controller);
    // The web view cannot see its parent move, and needs this call to place its own pop-ups and
    // menus correctly.
    if (message == WM_MOVE) controller->NotifyParentWindowPositionChanged();
  }
  // Neither branch above returns, so the shell also sees the WM_SIZE and WM_MOVE messages that
  // were used here.
  WNDPROC next = SHELL_PROCEDURE.load();
  return next ? CallWindowProcW(next, window, message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
}

void register_reader_class() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  std::uint32_t rgb = panel_rgb();  // 0x00RRGGBB; the system wants 0x00BBGGRR
  // RGB packs red into the lowest byte: 0x00112233 is split into 0x11, 0x22 and 0x33 and becomes
  // 0x00332211.
  HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = reader_class_procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // After a successful registration the system owns this brush, so it must not be deleted here; it
  // is deleted below only when registration fails.
  window_class.hbrBackground = brush;
  window_class.lpszClassName = READER_CLASS;
  // Registered once: later calls fail here and the first class, with its first brush, serves.
  if (!RegisterClassExW(&window_class) && brush) DeleteObject(brush);
}

// Describes the "reader" scheme to the runtime, which reads it through the getters while the
// environment is created. The two flags can be changed through their setters; the name and the
// origin list are fixed.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration() : ComObject(wv2::IID_ICoreWebView2CustomSchemeRegistration) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) noexcept override { return copy_out(L"reader", name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) noexcept override { return flag_out(secure_, value); }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) noexcept override { return secure_ = value, S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) noexcept override {
    if (!count || !origins) return E_POINTER;
    *count = 0;  // only the scheme's own pages use it
    *origins = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) noexcept override {
    return flag_out(authority_, value);
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) noexcept override {
    return authority_ = value, S_OK;
  }

  // The text is handed over in COM task memory, which the receiver frees. A null copy is reported
  // as out of memory. EnvironmentOptions uses this function for its strings as well.
  static HRESULT copy_out(const wchar_t* text, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_task_copy(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  static HRESULT flag_out(BOOL flag, BOOL* out) {
    if (!out) return E_POINTER;
    *out = flag;
    return S_OK;
  }
  // A secure context for the microphone and the audio worklet; an authority for "localhost".
  BOOL secure_ = TRUE;
  BOOL authority_ = TRUE;
};

// Supplies the browser arguments, the target version and the scheme registration when the
// environment is created. Its setters refuse with E_NOTIMPL, so the values cannot change after
// construction.
class EnvironmentOptions final
    : public ComCounted<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  EnvironmentOptions() : scheme_(ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(new SchemeRegistration)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The object has two interface bases, each with its own vtable, so each identifier needs its
    // own cast. IUnknown must give the same pointer every time, because COM compares those
    // pointers to tell whether two references are the same object.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, wv2::IID_ICoreWebView2EnvironmentOptions))
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    else if (IsEqualIID(iid, wv2::IID_ICoreWebView2EnvironmentOptions4))
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) noexcept override {
    return SchemeRegistration::copy_out(READER_BROWSER_ARGUMENTS, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) noexcept override {
    return SchemeRegistration::copy_out(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) noexcept override {
    return SchemeRegistration::copy_out(TARGET_BROWSER_VERSION, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) noexcept override {
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) noexcept override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) noexcept override {
    if (!count || !registrations) return E_POINTER;
    // The receiver frees the array and releases its one entry, hence task memory here and the
    // extra AddRef below; without that reference the registration would be released once too
    // often.
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(CoTaskMemAlloc(sizeof(void*)));
    if (!list) return E_OUTOFMEMORY;
    list[0] = scheme_.get();
    list[0]->AddRef();
    *count = 1;
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) noexcept
      override {
    return E_NOTIMPL;
  }

 private:
  ~EnvironmentOptions() = default;
  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme_;
};

// What the asynchronous steps of one build leave for the waiting loop. Shared with the completion
// handlers, which may still arrive after an abandoned build has returned.
struct Build {
  // Set by a completion handler and cleared before the next step starts. A plain bool is enough,
  // because handlers and waiting loop run on the same UI thread.
  bool done = false;
  HRESULT result = S_OK;
  // Set when build_web_view returns, whether it succeeded or not. A completion that arrives later
  // must not store its result, as no one is waiting for it.
  bool abandoned = false;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
};

// Dispatches the UI thread's messages until the step is done. False when a quit message was
// taken (it is posted again so that the main loop ends too) or the message queue failed.
bool wait_for(const Build& build) {
  MSG message;
  // The flag is tested before each GetMessageW, so a step that has already finished does not
  // block. Dispatching also runs unrelated window messages, so the shell's procedure can be
  // entered while the build is under way.
  while (!build.done) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // GetMessageW has removed the quit message from the queue; posting it again with the same
      // exit code hands it to the main loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (got == -1) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

constexpr const char* QUIT_DURING_BUILD = "the program is ending (quit during the web view's creation)";

// The scheme's handler: every request is answered before it returns.
HRESULT reader_protocol_handler(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!args) return E_INVALIDARG;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoString uri;
  if (SUCCEEDED(args->get_Request(request.put())) && request) request->get_Uri(uri.put());
  // Starts as a failure so that leaving early, before a response is built, leads to the empty
  // answer below.
  HRESULT answered = E_FAIL;
  try {
    // ReaderRequest only views the narrowed URI. That temporary string lives until the end of this
    // whole statement, and serve_reader_request calls back before it returns, so the view stays
    // valid throughout.
    serve_reader_request(ReaderRequest{win::narrow(uri.get())}, [&](const ReaderResponse& response) {
      ComPtr<IStream> body = make_constant_stream(response.body);
      std::wstring headers = response.content_type.empty() ? L"" : L"Content-Type: " + win::wide(response.content_type);
      ComPtr<ICoreWebView2WebResourceResponse> built;
      answered = environment->CreateWebResourceResponse(body.get(), response.status, L"OK", headers.c_str(), built.put());
      if (SUCCEEDED(answered) && built) answered = args->put_Response(built.get());
    });
  } catch (const std::exception&) {
    // A C++ exception must not unwind into the web view's COM call, so it becomes a failure code
    // here and the request gets the empty answer.
    answered = E_OUTOFMEMORY;
  }
  if (FAILED(answered)) {
    // Never leave a request hanging: an empty answer in its place.
    ComPtr<ICoreWebView2WebResourceResponse> empty;
    answered = environment->CreateWebResourceResponse(nullptr, 200, L"OK", L"", empty.put());
    if (SUCCEEDED(answered) && empty) answered = args->put_Response(empty.get());
  }
  return answered;
}

// Configures the new view; any refusal fails the build with the web view's error.
Result<void> configure(ICoreWebView2Environment* environment, ICoreWebView2Controller* controller,
                       ICoreWebView2* core, HWND window, const ReaderHooks& hooks, std::shared_ptr<Build> build) {
  // Each registration overwrites this token. That loses nothing, since no handler is removed
  // separately; they stay for the life of the view.
  EventRegistrationToken token{};
  auto protocol = Callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                           ICoreWebView2WebResourceRequestedEventArgs*>::
      make(wv2::IID_ICoreWebView2WebResourceRequestedEventHandler,
           [environment = ComPtr<ICoreWebView2Environment>::copy(environment)](
               ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
             return reader_protocol_handler(environment.get(), args);
           });
  if (HRESULT r = core->add_WebResourceRequested(protocol.get(), &token); FAILED(r))
    return Failure{hresult_text("add_WebResourceRequested", r)};
  // The event is raised only for URLs that match a filter, so the handler added above would stay
  // silent without this call.
  if (HRESULT r = core->AddWebResourceRequestedFilter(READER_FILTER, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL); FAILED(r))
    return Failure{hresult_text("AddWebResourceRequestedFilter", r)};

  auto permission = Callback<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                             ICoreWebView2PermissionRequestedEventArgs*>::
      make(wv2::IID_ICoreWebView2PermissionRequestedEventHandler,
           [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) { return on_permission_requested(args); });
  if (HRESULT r = core->add_PermissionRequested(permission.get(), &token); FAILED(r))
    return Failure{hresult_text("add_PermissionRequested", r)};

  // Transparent until the page paints its own ground: the class brush shows through.
  ComPtr<ICoreWebView2Controller2> controller2 =
      ComPtr<ICoreWebView2Controller>::copy(controller).as<ICoreWebView2Controller2>(wv2::IID_ICoreWebView2Controller2);
  // The background colour is a member of the second controller interface, so a runtime without it
  // fails the build here.
  if (!controller2) return Failure{"ICoreWebView2Controller2: " + win::system_error_text(static_cast<DWORD>(E_NOINTERFACE))};
  if (HRESULT r = controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0}); FAILED(r))
    return Failure{hresult_text("put_DefaultBackgroundColor", r)};

  auto messages = Callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                           ICoreWebView2WebMessageReceivedEventArgs*>::
      make(wv2::IID_ICoreWebView2WebMessageReceivedEventHandler,
           [on_page_message = hooks.on_page_message](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
             // The callback is captured by copy, so the handler does not depend on the hooks
             // object outliving create_reader_window.
             return forward_page_message(args, on_page_message);
           });
  if (HRESULT r = core->add_WebMessageReceived(messages.get(), &token); FAILED(r))
    return Failure{hresult_text("add_WebMessageReceived", r)};

  // The window got its size before the controller existed, so no WM_SIZE has reached the view yet;
  // its first bounds must be set by hand.
  fill_window(window, controller);

  // window.ipc must exist before the page's script runs: wait until the view has taken it.
  build->done = false;
  // The flag and result still hold the outcome of the controller step. If done stayed true,
  // wait_for would return at once, before the script was accepted.
  build->result = S_OK;
  auto added = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>::make(
      wv2::IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [build](HRESULT result, LPCWSTR) {
        build->result = result;
        build->done = true;
        return S_OK;
      });
  if (HRESULT r = core->AddScriptToExecuteOnDocumentCreated(IPC_SCRIPT, added.get()); FAILED(r))
    return Failure{hresult_text("AddScriptToExecuteOnDocumentCreated", r)};
  if (!wait_for(*build)) return Failure{QUIT_DURING_BUILD};
  if (FAILED(build->result)) return Failure{hresult_text("AddScriptToExecuteOnDocumentCreated", build->result)};

  std::wstring start = win::wide(READER_START_URL);
  // Navigation comes last because the first page load already needs the scheme handler, its filter
  // and window.ipc. The call only starts loading; the page is not ready when it returns.
  if (HRESULT r = core->Navigate(start.c_str()); FAILED(r)) return Failure{hresult_text("Navigate", r)};
  return {};
}

// Runs the steps in order: loader function, environment, controller, core view, configuration.
// Each waits for the one before, and the first failure ends the build with a text naming the step.
// The caller keeps ownership of the window.
Result<std::unique_ptr<WebView>> build_web_view(HWND window, const ReaderHooks& hooks) {
  Result<FARPROC> create_function = webview2_loader_function("CreateCoreWebView2EnvironmentWithOptions");
  if (!create_function) return Failure{create_function.error()};
  // The cast goes through void* because compilers such as GCC warn about a direct cast between
  // unrelated function pointer types.
  auto create = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(
      reinterpret_cast<void*>(*create_function));

  auto build = std::make_shared<Build>();
  struct Abandon {  // late completions of a build that returned are closed and dropped
    std::shared_ptr<Build> build;
    ~Abandon() { build->abandoned = true; }
  } abandon{build};

  auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);
  auto environment_done = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                   ICoreWebView2Environment*>::
      make(wv2::IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
           [build](HRESULT result, ICoreWebView2Environment* environment) {
             if (build->abandoned) return S_OK;
             build->result = result;
             build->environment = ComPtr<ICoreWebView2Environment>::copy(environment);
             build->done = true;
             return S_OK;
           });
  // The runtime's default browser and user-data folders; no proxy argument.
  if (HRESULT r = create(nullptr, nullptr, options.get(), environment_done.get()); FAILED(r))
    return Failure{hresult_text("CreateCoreWebView2EnvironmentWithOptions", r)};

  if (!wait_for(*build)) return Failure{QUIT_DURING_BUILD};
  // A success code that comes without an object also counts as a failure, reported as E_POINTER.
  if (FAILED(build->result) || !build->environment)
    return Failure{hresult_text("WebView2 environment", FAILED(build->result) ? build->result : E_POINTER)};
  ComPtr<ICoreWebView2Environment> environment = build->environment;

  // Must be cleared before the controller is requested, or the wait below would end on the
  // environment's completion.
  build->done = false;
  auto controller_done = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                  ICoreWebView2Controller*>::
      make(wv2::IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
           [build](HRESULT result, ICoreWebView2Controller* controller) {
             if (build->abandoned) {
               // Nobody will own a controller that arrives this late, so it is closed here;
               // otherwise its browser view would stay attached to a window that is being
               // destroyed.
               if (controller) controller->Close();
               return S_OK;
             }
             build->result = result;
             build->controller = ComPtr<ICoreWebView2Controller>::copy(controller);
             build->done = true;
             return S_OK;
           });
  if (HRESULT r = environment->CreateCoreWebView2Controller(window, controller_done.get()); FAILED(r))
    return Failure{hresult_text("CreateCoreWebView2Controller", r)};
  if (!wait_for(*build)) return Failure{QUIT_DURING_BUILD};
  if (FAILED(build->result) || !build->controller)
    return Failure{hresult_text("WebView2 controller", FAILED(build->result) ? build->result : E_POINTER)};

  ComPtr<ICoreWebView2> core;
  if (HRESULT r = build->controller->get_CoreWebView2(core.put()); FAILED(r) || !core) {
    // No WebView owns the controller yet, so this path has to close it itself.
    build->controller->Close();
    return Failure{hresult_text("get_CoreWebView2", FAILED(r) ? r : E_POINTER)};
  }
  // From here the view owns the controller: a failed configuration closes it.
  auto view = std::make_unique<WebView>(window, build->controller, core);
  // The completion handlers share the Build record and may outlive this function; dropping its
  // reference keeps them from holding the controller.
  build->controller.reset();
  // If this fails, the early return destroys view, whose destructor clears the window's user data
  // and closes the controller.
  if (Result<void> configured = configure(environment.get(), view->controller(), core.get(), window, hooks, build);
      !configured)
    return Failure{configured.error()};
  return view;
}

// Adds a second listener to the same event as the text messages. The web view calls both, so a
// message carrying a file also reaches on_page_message with its text.
void add_file_handler(ICoreWebView2* core, const PageFileHandler& on_file) {
  auto files = Callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                        ICoreWebView2WebMessageReceivedEventArgs*>::
      make(wv2::IID_ICoreWebView2WebMessageReceivedEventHandler,
           [on_file](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
             return on_page_file_message(args, on_file);
           });
  EventRegistrationToken token{};
  core->add_WebMessageReceived(files.get(), &token);  // without it the page takes no drops
}

ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> ignore_script_result() {
  // Created on first use and then shared by every script. It keeps no state, so overlapping
  // scripts can use the same object.
  static ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> handler =
      Callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
          wv2::IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; });
  return handler;
}

}  // namespace

WebView::WebView(HWND window, ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> core)
    : window_(window), controller_(std::move(controller)), core_(std::move(core)) {
  // From here on WM_SIZE and WM_MOVE reach the controller. The window stores a bare pointer
  // without a reference, so this object must clear it before letting the controller go.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller_.get()));
}

WebView::~WebView() {
  // Cleared before Close, so that a message arriving during the close finds no controller. The
  // comparison leaves the slot alone if it holds a different view's controller.
  if (controller_of(window_) == controller_.get()) SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  controller_->Close();
}

void WebView::execute_script(std::string_view script) const {
  std::wstring text = win::wide(script);
  core_->ExecuteScript(text.c_str(), ignore_script_result().get());
}

void WebView::move_focus() const { controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

// Sets up the thread and the window class, creates the window, then builds the view inside it and
// applies the window's look. The window is still hidden on return; showing it is left to the
// caller.
Result<ReaderWindow> create_reader_window(const RECT& rect, const ReaderHooks& hooks) {
  // The web view needs a single-threaded apartment; the UI thread keeps it for its whole life.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Stored before the window is created, because CreateWindowExW already sends messages such as
  // WM_NCCREATE and WM_CREATE, and the shell's procedure should receive them.
  if (hooks.window_procedure) SHELL_PROCEDURE.store(hooks.window_procedure);
  register_reader_class();

  // The style lacks WS_VISIBLE, which keeps the window hidden. The size is the difference of the
  // edges: left 100 and right 900 give a width of 800.
  HWND window = CreateWindowExW(0, READER_CLASS, L"Lirelle", WS_POPUP, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) return Failure{NO_WINDOW_HANDLE};

  // The result is ignored: a system that does not know this attribute returns an error and the
  // window keeps its usual border.
  DwmSetWindowAttribute(window, DWM_BORDER_COLOR, &DWM_COLOR_NONE, sizeof DWM_COLOR_NONE);

  Result<std::unique_ptr<WebView>> view = build_web_view(window, hooks);
  if (!view) {
    // By now build_web_view has destroyed any view it made, so the controller is closed while its
    // parent window still exists.
    DestroyWindow(window);
    return Failure{view.error()};
  }
  // Navigation has begun, but events arrive through this thread's message loop, which does not run
  // between that call and this one.
  add_file_handler((*view)->core(), hooks.on_file);
  set_corner_preference(window, CORNERS_SQUARE);
  set_accent(window, ACCENT_OFF);
  return ReaderWindow{std::move(*view), window};
}

void flush_scripts_to(const ReaderWindow* reader, bool page_ready) {
  bool ready = page_ready && reader && reader->web_view;
  // The callback uses reader without a check, so it relies on the queue running it only when ready
  // is true. The queue is called even when not ready and decides itself what to keep.
  flush_script_queue(ready, [reader](const std::string& script) { reader->web_view->execute_script(script); });
}

void run_window_script(const ReaderWindow* reader, std::string_view script) {
  // Unlike the queued scripts, this does not ask whether the page is ready; an existing view is
  // enough.
  if (reader && reader->web_view) reader->web_view->execute_script(script);
}

void set_corner_preference(HWND window, DWORD preference) {
  // The attribute is passed by address and size, so the parameter's own storage serves as the
  // buffer.
  DwmSetWindowAttribute(window, DWM_WINDOW_CORNER_PREFERENCE, &preference, sizeof preference);
}

void set_accent(HWND window, int accent_state) {
  // The function is looked up by name once and the result kept, even a null one. On a system that
  // does not export it, each call returns without effect.
  static auto set_attribute = reinterpret_cast<SetWindowCompositionAttributeFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetWindowCompositionAttribute")));
  if (!set_attribute) return;
  AccentPolicy policy{accent_state, 0, 0x30000000, 0};
  // The policy lives on this stack frame and is passed by pointer, so it has to stay in scope
  // until the call below returns.
  WindowCompositionAttributeData data{19, &policy, sizeof policy};
  set_attribute(window, &data);
}
