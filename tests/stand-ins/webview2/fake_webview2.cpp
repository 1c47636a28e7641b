// The stand-in WebView2 runtime and loader. It implements the environment, the controller and the
// core view from the program's own declarations, records every call the program makes, completes
// creations through the calling thread's message loop (or holds them for a test), and lets a test
// raise the view's events. One thread: the program's UI thread, which is the test's thread.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/com_win.h"
#include "common/win_text.h"
#include "reader/webview2.h"
#include "stand-ins/webview2/bridge_link.h"
#include "stand-ins/webview2/fake_control.h"

// C linkage keeps C++ mangling off the names, because tests look these functions up by their text.
#define FAKE_EXPORT extern "C" __declspec(dllexport)

namespace {

// The state shared by the COM objects, the exported control functions and the delivery window. It
// has no lock, so it must be touched from the UI thread only; bridge lines reach it through a
// posted message for that reason.
struct Runtime {
  std::vector<std::wstring> calls;
  // Consulted by post_creation alone: script and capture completions go out even while this is on.
  bool hold = false;
  std::vector<std::function<void()>> held;
  // Completions ready to run, oldest first. post() adds one entry and one window message, and each
  // message runs at most one entry.
  std::deque<std::function<void()>> posted;
  // The stage planned to fail, or -1 for none. There is room for one plan, so a second fake_fail
  // replaces the first.
  int fail_stage = -1;
  HRESULT fail_result = S_OK;
  int open_views = 0;
  int last_status = 0;
  std::wstring last_headers;
  std::vector<unsigned char> last_body;
  // Captures answer on their own with these bytes after the delay, when set (otherwise a test
  // completes them); LIRELLE_FAKE_CAPTURE_PNG names a file for a whole program's run.
  bool auto_capture = false;
  std::vector<unsigned char> capture_png;
  int capture_delay_ms = 0;
  // Set at the first attempt to read the capture file, whether or not it succeeded, and kept by
  // fake_reset.
  bool capture_file_read = false;
  // The bounds last given to a controller. They are kept here because FakeCore::Navigate has to
  // send them and a core holds no link to its controller.
  RECT bounds{};
};

Runtime& runtime() {
  static Runtime* state = new Runtime;  // never destroyed: objects may outlive the tests
  return *state;
}

void record(std::wstring call) { runtime().calls.push_back(std::move(call)); }

// Keeps a null argument apart from an empty string in the recorded calls.
std::wstring text_or_null(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(L"<null>"); }

// Uses up the planned failure when the stage matches, so it strikes once. With stage 2 planned,
// the environment's completion asks for stage 1 and succeeds, the next controller's completion
// fails, and the one after that succeeds again.
HRESULT planned(int stage, HRESULT otherwise = S_OK) {
  Runtime& r = runtime();
  if (r.fail_stage != stage) return otherwise;
  r.fail_stage = -1;
  return r.fail_result;
}

// Must differ from WM_APP + 1, which delivery_procedure takes as the signal to run one posted
// completion.
constexpr UINT BRIDGE_LINES = WM_APP + 2;
// Declared early because delivery_procedure calls it, while its body needs the exported functions
// defined further down.
void from_bridge(const bridge::Fields& line);

}  // namespace
// Declared outside the unnamed namespace: inside it, this would name a separate internal function
// instead of the exported one.
FAKE_EXPORT int fake_message(const wchar_t* source, const wchar_t* text, const wchar_t* const* files, int file_count,
                             int flags);
namespace {

// Completions arrive like the real runtime's: later, through the message loop. Another process
// (a test of the whole program) raises a page message with WM_COPYDATA: FAKE_COPYDATA_PAGE_MESSAGE
// and the message's UTF-16 text.
LRESULT CALLBACK delivery_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // FALSE tells the sender that the data was not taken.
    if (!data || data->dwData != FAKE_COPYDATA_PAGE_MESSAGE) return FALSE;
    // cbData counts bytes: 8 bytes make 4 UTF-16 units. The text has no terminator, so the length
    // bounds the copy, and c_str() then supplies the terminator that fake_message needs.
    std::wstring text(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    fake_message(L"reader://localhost/", text.c_str(), nullptr, 0, 0);
    return TRUE;
  }
  if (message == WM_APP + 1) {
    Runtime& r = runtime();
    // fake_reset empties the queue but cannot recall window messages already posted, so a message
    // may find nothing to run.
    if (!r.posted.empty()) {
      // Taken off the queue before it runs, because a completion may post further ones or reset
      // the runtime while it is running.
      std::function<void()> next = std::move(r.posted.front());
      r.posted.pop_front();
      next();
    }
    return 0;
  }
  if (message == BRIDGE_LINES) {
    // take() has returned and released the bridge's lock by the time the lines are handled, so
    // from_bridge is free to send replies.
    for (bridge::Fields& line : bridge::take()) from_bridge(line);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Made at the first call and kept. Windows delivers a window's messages to the thread that created
// it, so the first call must come from the thread whose message loop is to run the completions.
HWND delivery_window() {
  static HWND window = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = delivery_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"FakeWebView2Delivery";
    RegisterClassW(&window_class);
    return CreateWindowExW(0, L"FakeWebView2Delivery", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }();
  return window;
}

// Queues the completion and wakes the loop. The caller returns before its handler runs, and
// completions run in the order they were posted.
void post(std::function<void()> completion) {
  runtime().posted.push_back(std::move(completion));
  PostMessageW(delivery_window(), WM_APP + 1, 0, 0);
}

// Environment and controller creations pass through here so that fake_hold can keep them back;
// fake_release later hands them to post().
void post_creation(std::function<void()> completion) {
  if (runtime().hold)
    runtime().held.push_back(std::move(completion));
  else
    post(std::move(completion));
}

// A creation's completion: the planned failure of its stage, or the made object.
template <class Handler, class Make>
void post_created(Handler* handler, int stage, Make make) {
  // The copy keeps the handler alive until the completion has run or been dropped, since the
  // caller may release its own reference at once.
  auto done = ComPtr<Handler>::copy(handler);
  post_creation([done, stage, make] {
    // The plan is looked up when the completion runs, not when the creation was asked for. A test
    // can therefore hold a creation, call fake_fail, and then release it to see it fail.
    HRESULT result = planned(stage);
    if (FAILED(result)) {
      done->Invoke(result, nullptr);
      return;
    }
    // Made only on success, so a failed controller neither counts as an open view nor replaces the
    // current core. The local reference ends after Invoke; a handler that wants to keep the object
    // must add its own.
    auto made = make();
    done->Invoke(S_OK, made.get());
  });
}

// The member pointer lets one function read each of the text options. A getter's failure becomes
// visible text in the record instead of stopping the creation.
std::wstring read_options_text(ICoreWebView2EnvironmentOptions* options,
                               HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*)) {
  CoString text;
  if (FAILED((options->*getter)(text.put()))) return L"<failed>";
  return text.get();
}

// Declared early for CapturePreview; the body needs the exported capture functions.
void answer_capture_later();

// The browser's view follows the view's size (the mini-player is small).
void send_bounds() {
  const RECT& b = runtime().bounds;
  if (bridge::port() && b.right > b.left && b.bottom > b.top)
    bridge::send({"bounds", std::to_string(b.right - b.left), std::to_string(b.bottom - b.top)});
}

// Holds what the program passed to CreateWebResourceResponse until fake_request reads it back. The
// headers have a plain accessor, outside the COM interface, for that use.
class FakeResponse final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  FakeResponse(IStream* content, int status, std::wstring headers)
      : ComObject(wv2::IID_ICoreWebView2WebResourceResponse),
        content_(ComPtr<IStream>::copy(content)),
        status_(status),
        headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) noexcept override {
    *content = content_.get();
    // The caller receives a reference of its own and must release it; a response without content
    // gives null and still succeeds.
    if (*content) (*content)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) noexcept override { return *status = status_, S_OK; }
  const std::wstring& headers() const { return headers_; }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring headers_;
};

class FakeRequestObject final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  explicit FakeRequestObject(std::wstring uri) : ComObject(wv2::IID_ICoreWebView2WebResourceRequest), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) noexcept override { return *uri = co_task_copy(uri_.c_str()), S_OK; }

 private:
  std::wstring uri_;
};

// The arguments of one page request. A single instance passes through every resource handler, so
// fake_request can read the final response and the number of puts afterwards.
class FakeRequestArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit FakeRequestArgs(std::wstring uri)
      : ComObject(wv2::IID_ICoreWebView2WebResourceRequestedEventArgs),
        request_(ComPtr<ICoreWebView2WebResourceRequest>::adopt(new FakeRequestObject(std::move(uri)))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) noexcept override {
    *request = request_.get();
    request_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) noexcept override {
    // The last response put wins, while the count covers each put, including one that replaces an
    // earlier response.
    response_ = ComPtr<ICoreWebView2WebResourceResponse>::copy(response);
    ++puts_;
    return S_OK;
  }
  int puts() const { return puts_; }
  // The cast holds only for responses made by CreateWebResourceResponse of this runtime, which
  // builds FakeResponse objects.
  FakeResponse* response() const { return static_cast<FakeResponse*>(response_.get()); }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  int puts_ = 0;
};

class FakeFile final : public ComObject<ICoreWebView2File> {
 public:
  explicit FakeFile(std::wstring path) : ComObject(wv2::IID_ICoreWebView2File), path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) noexcept override {
    // Recorded so that a test can tell whether, and how often, the program asked for a dropped
    // file's path.
    record(L"file-path " + path_);
    return *path = co_task_copy(path_.c_str()), S_OK;
  }

 private:
  std::wstring path_;
};

// An additional object that is not a file (what a page would post for a plain value).
class FakeOther final : public ComObject<IUnknown> {
 public:
  FakeOther() : ComObject(IID_IUnknown) {}
};

class FakeCollection final : public ComObject<ICoreWebView2ObjectCollectionView> {
 public:
  FakeCollection() : ComObject(wv2::IID_ICoreWebView2ObjectCollectionView) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) noexcept override {
    return *count = static_cast<UINT32>(objects.size()), S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) noexcept override {
    // Recorded before the range check, so a request beyond the end shows up in the calls too.
    record(L"object " + std::to_wstring(index));
    if (index >= objects.size()) return E_INVALIDARG;
    *value = objects[index].get();
    (*value)->AddRef();
    return S_OK;
  }
  // Filled by fake_message before the handlers run. The position in this list is the index a
  // handler asks for.
  std::vector<ComPtr<IUnknown>> objects;
};

// Answers to two versions of the arguments interface, which is why it has its own QueryInterface.
// The flags take away single abilities, so a test can send the program down its fallback paths.
class FakeMessageArgs final : public ComCounted<ICoreWebView2WebMessageReceivedEventArgs2> {
 public:
  FakeMessageArgs(std::wstring source, std::wstring text, int flags)
      : source_(std::move(source)), text_(std::move(text)), flags_(flags) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    *out = nullptr;
    bool second = IsEqualIID(iid, wv2::IID_ICoreWebView2WebMessageReceivedEventArgs2);
    // With FAKE_NO_ARGS2 the object looks like one from a runtime that knows the first interface
    // only, and so offers no additional objects.
    if (second && (flags_ & FAKE_NO_ARGS2)) return E_NOINTERFACE;
    if (!second && !IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, wv2::IID_ICoreWebView2WebMessageReceivedEventArgs))
      return E_NOINTERFACE;
    *out = static_cast<ICoreWebView2WebMessageReceivedEventArgs2*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) noexcept override {
    return *source = co_task_copy(source_.c_str()), S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) noexcept override {
    *message = nullptr;
    // A message that is not a plain string makes this call fail, with the output left null.
    if (flags_ & FAKE_JSON) return E_INVALIDARG;
    return *message = co_task_copy(text_.c_str()), S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** objects) noexcept override {
    *objects = nullptr;
    // Success with a null collection: the caller has to test the pointer as well as the result.
    if (flags_ & FAKE_NO_COLLECTION) return S_OK;
    *objects = collection.get();
    collection->AddRef();
    return S_OK;
  }
  ComPtr<FakeCollection> collection = ComPtr<FakeCollection>::adopt(new FakeCollection);

 private:
  virtual ~FakeMessageArgs() = default;
  std::wstring source_, text_;
  int flags_;
};

class FakePermissionArgs final : public ComObject<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  FakePermissionArgs(std::wstring uri, int kind)
      : ComObject(wv2::IID_ICoreWebView2PermissionRequestedEventArgs), uri_(std::move(uri)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) noexcept override { return *uri = co_task_copy(uri_.c_str()), S_OK; }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) noexcept override {
    return *kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind_), S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) noexcept override {
    return *state = state_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) noexcept override {
    // Each change is recorded, while state() gives only the final one after all handlers have run.
    record(L"permission-state " + std::to_wstring(state));
    return state_ = state, S_OK;
  }
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

 private:
  std::wstring uri_;
  int kind_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// The view itself. It stores the program's handlers, filters and scripts, and the exported fake_
// functions use those lists to raise events on it. Page work is recorded, and also sent to the
// bridge when that mode is on.
class FakeCore final : public ComObject<ICoreWebView2> {
 public:
  FakeCore() : ComObject(wv2::IID_ICoreWebView2) {}
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) noexcept override {
    record(L"navigate " + text_or_null(uri));
    if (bridge::port() && uri) {
      // The link must exist before anything is sent, since bridge::send drops lines without one. A
      // bridge that cannot be reached makes the navigation itself fail.
      if (!bridge::connect(delivery_window(), BRIDGE_LINES)) return HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED);
      // The scripts and the size go out before the address, so the browser has them when the page
      // begins to load. Every script registered so far is sent again at each navigation.
      for (const std::wstring& script : init_scripts) bridge::send({"init", win::narrow(script)});
      send_bounds();
      bridge::send({"navigate", win::narrow(uri)});
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken* token) noexcept override {
    record(L"handler permission");
    permission.push_back(ComPtr<ICoreWebView2PermissionRequestedEventHandler>::copy(handler));
    // One counter serves all three kinds of handler, so tokens are unique within a view and start
    // at 1.
    return *token = next_token_++, S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) noexcept override {
    record(L"init-script " + text_or_null(script));
    // Kept for the bridge, which gets the scripts at the next Navigate.
    if (script) init_scripts.emplace_back(script);
    auto done = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::copy(handler);
    // Uses post, not post_creation, so fake_hold does not delay it. The completion is recorded
    // even without a handler, but a failure planned for stage 3 is used up only when there is one.
    post([done] {
      record(L"init-script-done");
      if (done) done->Invoke(planned(3), L"1");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) noexcept
      override {
    record(L"script " + text_or_null(script));
    if (bridge::port() && script) bridge::send({"script", win::narrow(script)});
    auto done = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::copy(handler);
    post([done] {
      // The answer is the JSON text null whatever the script was; with the bridge on, it does not
      // wait for the browser either.
      if (done) done->Invoke(S_OK, L"null");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                                           ICoreWebView2CapturePreviewCompletedHandler* handler) noexcept override {
    record(L"capture " + std::to_wstring(format));
    // Checked before the capture is stored, so a call that fails here leaves nothing pending and
    // its handler is not called.
    if (HRESULT result = planned(5); FAILED(result)) return result;
    captures.push_back({ComPtr<IStream>::copy(stream), ComPtr<ICoreWebView2CapturePreviewCompletedHandler>::copy(handler)});
    // With the bridge on, the browser's capture-done or capture-failed line completes the capture.
    // Otherwise a set reply answers it, or it waits for the test.
    if (bridge::port())
      bridge::send({"capture"});
    else
      answer_capture_later();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) noexcept override {
    record(L"handler web-message");
    messages.push_back(ComPtr<ICoreWebView2WebMessageReceivedEventHandler>::copy(handler));
    return *token = next_token_++, S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) noexcept override {
    record(L"handler web-resource");
    resources.push_back(ComPtr<ICoreWebView2WebResourceRequestedEventHandler>::copy(handler));
    return *token = next_token_++, S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) noexcept override {
    record(L"filter " + text_or_null(uri) + L" " + std::to_wstring(context));
    if (uri) filters.emplace_back(uri);
    return S_OK;
  }

  bool filtered(const std::wstring& uri) const {
    for (const std::wstring& filter : filters) {
      size_t star = filter.find(L'*');
      std::wstring prefix = filter.substr(0, star);
      if (star == std::wstring::npos ? uri == filter : uri.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  std::vector<ComPtr<ICoreWebView2PermissionRequestedEventHandler>> permission;
  std::vector<ComPtr<ICoreWebView2WebMessageReceivedEventHandler>> messages;
  std::vector<ComPtr<ICoreWebView2WebResourceRequestedEventHandler>> resources;
  std::vector<std::wstring> filters;
  std::vector<std::wstring> init_scripts;
  struct PendingCapture {
    ComPtr<IStream> stream;
    ComPtr<ICoreWebView2CapturePreviewCompletedHandler> handler;
  };
  // The bridge's replies and the automatic ones complete the front entry, so answers must come in
  // the order of the captures.
  std::deque<PendingCapture> captures;  // oldest first

 private:
  EventRegistrationToken next_token_ = 1;
};

// The core of the controller made last, which is where test and bridge events go. It is null
// before the first controller and after fake_reset. The holder is never destroyed, like the
// runtime's state.
ComPtr<FakeCore>& current_core() {
  static ComPtr<FakeCore>* core = new ComPtr<FakeCore>;
  return *core;
}

class FakeController final : public ComCounted<ICoreWebView2Controller2> {
 public:
  FakeController() : core_(ComPtr<FakeCore>::adopt(new FakeCore)) {
    // A second view takes over the events from here on; the first keeps its own core but no longer
    // receives them.
    current_core() = core_;
    ++runtime().open_views;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, wv2::IID_ICoreWebView2Controller) &&
        !IsEqualIID(iid, wv2::IID_ICoreWebView2Controller2))
      return E_NOINTERFACE;
    *out = static_cast<ICoreWebView2Controller2*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) noexcept override {
    record(L"visible " + std::to_wstring(visible));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) noexcept override { return *bounds = bounds_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) noexcept override {
    bounds_ = bounds;
    // Stored before send_bounds, which reads the shared copy and not this controller's own.
    runtime().bounds = bounds;
    send_bounds();
    record(L"bounds " + std::to_wstring(bounds.left) + L" " + std::to_wstring(bounds.top) + L" " +
           std::to_wstring(bounds.right) + L" " + std::to_wstring(bounds.bottom));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) noexcept override {
    record(L"focus " + std::to_wstring(reason));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() noexcept override {
    record(L"parent-moved");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() noexcept override {
    record(L"close");
    // Counted down once per controller, so closing twice does not hide another view that is still
    // open.
    if (!closed_) --runtime().open_views;
    closed_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core) noexcept override {
    *core = core_.get();
    core_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) noexcept override {
    return *color = background_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) noexcept override {
    background_ = color;
    record(L"background " + std::to_wstring(color.A) + L" " + std::to_wstring(color.R) + L" " +
           std::to_wstring(color.G) + L" " + std::to_wstring(color.B));
    return S_OK;
  }

 private:
  virtual ~FakeController() = default;
  ComPtr<FakeCore> core_;
  RECT bounds_{};
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  bool closed_ = false;
};

class FakeEnvironment final : public ComObject<ICoreWebView2Environment> {
 public:
  FakeEnvironment() : ComObject(wv2::IID_ICoreWebView2Environment) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) noexcept override {
    wchar_t window[32];
    swprintf(window, 32, L"%p", static_cast<void*>(parent));
    record(std::wstring(L"controller parent=") + window);
    // The parent window goes no further than the record. Stage 2 of fake_fail applies to this
    // completion.
    post_created(handler, 2, [] { return ComPtr<ICoreWebView2Controller>::adopt(new FakeController); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) noexcept override {
    record(L"response " + std::to_wstring(status) + L" " + text_or_null(reason) + L" [" + text_or_null(headers) +
           L"]" + (content ? L" content" : L" no-content"));
    // Asked only when there is content, so a plan for stage 4 passes over empty responses, such as
    // an error reply, and waits for one with a body.
    if (content)
      if (HRESULT result = planned(4); FAILED(result)) return *response = nullptr, result;
    *response = new FakeResponse(content, status, headers ? headers : L"");
    return S_OK;
  }
};

}  // namespace

// Writes the options into the record before it looks at a planned failure, so a test can check
// them even when the creation fails. The scheme entries come before the environment entry, which
// is recorded last.
FAKE_EXPORT HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  std::wstring call = L"environment browser=" + text_or_null(browser_folder) + L" user-data=" +
                      text_or_null(user_data_folder);
  if (options) {
    call += L" args=[" + read_options_text(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments) +
            L"] language=[" + read_options_text(options, &ICoreWebView2EnvironmentOptions::get_Language) + L"]";
    // Custom schemes belong to a later options interface. When the options do not offer it, the
    // result is empty and no scheme is recorded.
    auto with_schemes =
        ComPtr<ICoreWebView2EnvironmentOptions>::copy(options).as<ICoreWebView2EnvironmentOptions4>(
            wv2::IID_ICoreWebView2EnvironmentOptions4);
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
    if (with_schemes && SUCCEEDED(with_schemes->GetCustomSchemeRegistrations(&count, &schemes))) {
      for (UINT32 i = 0; i < count; ++i) {
        CoString name;
        BOOL secure = FALSE, authority = FALSE;
        UINT32 origin_count = 0;
        LPWSTR* origins = nullptr;
        schemes[i]->get_SchemeName(name.put());
        schemes[i]->get_TreatAsSecure(&secure);
        schemes[i]->get_HasAuthorityComponent(&authority);
        schemes[i]->GetAllowedOrigins(&origin_count, &origins);
        // The getter hands over ownership, so each origin string is freed, then their array;
        // below, each registration is released before the array that holds them is freed.
        for (UINT32 j = 0; j < origin_count; ++j) CoTaskMemFree(origins[j]);
        CoTaskMemFree(origins);
        record(std::wstring(L"scheme ") + name.get() + L" secure=" + std::to_wstring(secure) +
               L" authority=" + std::to_wstring(authority) + L" origins=" + std::to_wstring(origin_count));
        schemes[i]->Release();
      }
      CoTaskMemFree(schemes);
    }
  } else {
    call += L" no-options";
  }
  record(call);
  // A failure at stage 0 is returned by the call itself, and the handler is then not called.
  if (HRESULT result = planned(0); FAILED(result)) return result;
  post_created(handler, 1, [] { return ComPtr<ICoreWebView2Environment>::adopt(new FakeEnvironment); });
  return S_OK;
}

// Reports a fixed version whatever is installed; the caller owns the returned text.
FAKE_EXPORT HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  *version = co_task_copy(L"120.0.2210.91");
  return S_OK;
}

// Prepares the state for the next test. The open view count stays, because controllers from before
// may still be closed later; the last bounds and the mark that the capture file was read stay too.
FAKE_EXPORT void fake_reset() {
  Runtime& r = runtime();
  r.calls.clear();
  r.hold = false;
  r.held.clear();
  r.posted.clear();
  r.fail_stage = -1;
  r.last_status = 0;
  r.last_headers.clear();
  r.last_body.clear();
  r.auto_capture = false;
  r.capture_png.clear();
  r.capture_delay_ms = 0;
  // Drops this reference only. A controller the program still holds keeps its core, but test
  // events no longer reach it.
  current_core().reset();
}

FAKE_EXPORT int fake_call_count() { return static_cast<int>(runtime().calls.size()); }

// The pointer leads into the recorded list and may dangle after the next recorded call or a reset,
// so copy the text at once, as fake_calls does. An index out of range gives null.
FAKE_EXPORT const wchar_t* fake_call(int index) {
  const auto& calls = runtime().calls;
  return index >= 0 && index < static_cast<int>(calls.size()) ? calls[index].c_str() : nullptr;
}

FAKE_EXPORT void fake_hold(int on) { runtime().hold = on != 0; }

// Leaves the hold switched on. If the environment's handler then asks for a controller, that
// creation is held again, so a full start needs two releases, each answering 1.
FAKE_EXPORT int fake_release() {
  std::vector<std::function<void()>> held = std::move(runtime().held);
  runtime().held.clear();
  for (auto& completion : held) post(std::move(completion));
  // The functions have been moved out, but the vector keeps its length, so this is still the
  // number delivered.
  return static_cast<int>(held.size());
}

FAKE_EXPORT void fake_fail(int stage, HRESULT result) {
  runtime().fail_stage = stage;
  runtime().fail_result = result;
}

FAKE_EXPORT int fake_open_views() { return runtime().open_views; }

FAKE_EXPORT int fake_request(const wchar_t* uri) {
  Runtime& r = runtime();
  // Cleared first, so a request that matches no filter does not show the previous response.
  r.last_status = 0;
  r.last_headers.clear();
  r.last_body.clear();
  // A reference of its own keeps the core alive should a handler close the view or reset the
  // runtime.
  ComPtr<FakeCore> core = current_core();
  if (!core || !core->filtered(uri)) return 0;
  auto args = ComPtr<FakeRequestArgs>::adopt(new FakeRequestArgs(uri));
  // Every handler runs, even after one has already put a response.
  for (auto& handler : core->resources) handler->Invoke(core.get(), args.get());
  if (FakeResponse* response = args->response()) {
    response->get_StatusCode(&r.last_status);
    r.last_headers = response->headers();
    ComPtr<IStream> content;
    response->get_Content(content.put());
    if (content) {
      unsigned char buffer[65536];
      ULONG read = 0;
      // Reads on from the stream's current position until a read gives nothing, in pieces of up to
      // 64 KB.
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0)
        r.last_body.insert(r.last_body.end(), buffer, buffer + read);
    }
  }
  return args->puts();
}

FAKE_EXPORT int fake_response_status() { return runtime().last_status; }
FAKE_EXPORT const wchar_t* fake_response_headers() { return runtime().last_headers.c_str(); }
// The pointer leads into the stored body and holds until the next request or reset. Take the
// length from size, as the bytes may contain zeros.
FAKE_EXPORT const unsigned char* fake_response_body(size_t* size) {
  *size = runtime().last_body.size();
  return runtime().last_body.data();
}

FAKE_EXPORT int fake_message(const wchar_t* source, const wchar_t* text, const wchar_t* const* files, int file_count,
                             int flags) {
  ComPtr<FakeCore> core = current_core();
  if (!core) return 0;
  auto* args = new FakeMessageArgs(source, text, flags);
  // Put first on purpose: the plain object takes index 0 and the files move up to begin at 1.
  if (flags & FAKE_FIRST_NOT_FILE) args->collection->objects.push_back(ComPtr<IUnknown>::adopt(new FakeOther));
  for (int i = 0; i < file_count; ++i)
    args->collection->objects.push_back(ComPtr<IUnknown>::adopt(new FakeFile(files[i])));
  int seen = 0;
  for (auto& handler : core->messages) {
    handler->Invoke(core.get(), args);
    ++seen;
  }
  // Gives up the creator's reference. A handler that added one of its own can go on using the
  // arguments.
  args->Release();
  return seen;
}

FAKE_EXPORT int fake_permission(const wchar_t* uri, int kind) {
  ComPtr<FakeCore> core = current_core();
  if (!core || core->permission.empty()) return -1;
  auto args = ComPtr<FakePermissionArgs>::adopt(new FakePermissionArgs(uri, kind));
  // The handlers share the arguments, so a later one sees, and can change, the state an earlier
  // one set. If none sets it, the default state is returned.
  for (auto& handler : core->permission) handler->Invoke(core.get(), args.get());
  return args->state();
}

FAKE_EXPORT int fake_pending_captures() {
  ComPtr<FakeCore> core = current_core();
  return core ? static_cast<int>(core->captures.size()) : 0;
}

FAKE_EXPORT int fake_complete_capture_at(int index, HRESULT result, const unsigned char* bytes, size_t size) {
  ComPtr<FakeCore> core = current_core();
  if (!core || index < 0 || index >= static_cast<int>(core->captures.size())) return 0;
  // Taken out of the list before its handler runs, since the handler may start another capture and
  // so change the list.
  FakeCore::PendingCapture capture = std::move(core->captures[index]);
  core->captures.erase(core->captures.begin() + index);
  // A failed result leaves the stream untouched; the handler learns of it through the result
  // alone.
  if (SUCCEEDED(result) && capture.stream && size) {
    ULONG written = 0;
    capture.stream->Write(bytes, static_cast<ULONG>(size), &written);
  }
  capture.handler->Invoke(result);
  return 1;
}

FAKE_EXPORT int fake_complete_capture(HRESULT result, const unsigned char* bytes, size_t size) {
  return fake_complete_capture_at(0, result, bytes, size);
}

// Applies to captures started afterwards; those already pending still wait. An automatic answer
// already under way reads the bytes when it fires, so it uses the newest ones, or gives none if
// the reply was switched off.
FAKE_EXPORT void fake_capture_reply(const unsigned char* png, size_t size, int delay_ms) {
  Runtime& r = runtime();
  r.auto_capture = png != nullptr;
  r.capture_png.assign(png, png + (png ? size : 0));
  r.capture_delay_ms = delay_ms;
}

namespace {

// A whole program's run names its capture in the environment.
void read_capture_file() {
  Runtime& r = runtime();
  if (r.capture_file_read) return;
  // Set before any step that can fail, so a missing variable or file is not tried again at each
  // capture.
  r.capture_file_read = true;
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"LIRELLE_FAKE_CAPTURE_PNG", path, MAX_PATH);
  // 0 means unset or empty. A path too long for the buffer gives the size it needs, which is at
  // least MAX_PATH, and is ignored.
  if (length == 0 || length >= MAX_PATH) return;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  CloseHandle(file);
  wchar_t delay[16];
  int delay_ms = GetEnvironmentVariableW(L"LIRELLE_FAKE_CAPTURE_DELAY_MS", delay, 16) ? _wtoi(delay) : 0;
  // Replaces a reply that a test set earlier, because the file is read at the first capture and
  // not at start.
  fake_capture_reply(bytes.data(), bytes.size(), delay_ms);
}

constexpr UINT_PTR CAPTURE_TIMER_BASE = 0x4C00;
// Each delayed capture takes the next number. Setting a timer with an id still in use would
// replace the waiting one, and one of two overlapping captures would get no answer.
UINT_PTR NEXT_CAPTURE_TIMER = CAPTURE_TIMER_BASE;

// The oldest pending capture answers with the set bytes, through the message loop, like the
// runtime's completion. A delay of 0 answers at the next turn of the loop.
void answer_capture_later() {
  // Comes first, as it may be what turns automatic replies on.
  read_capture_file();
  Runtime& r = runtime();
  if (!r.auto_capture) return;
  // A reset since (the next test) leaves the capture alone.
  static void (*answer)() = [] {
    const Runtime& now = runtime();
    // Completes the oldest capture, not a particular one; when none is pending any more, the call
    // does nothing.
    if (now.auto_capture) fake_complete_capture(S_OK, now.capture_png.data(), now.capture_png.size());
  };
  if (r.capture_delay_ms <= 0) return post(answer);
  SetTimer(delivery_window(), NEXT_CAPTURE_TIMER++, static_cast<UINT>(r.capture_delay_ms),
           [](HWND window, UINT, UINT_PTR id, DWORD) {
             // Windows timers repeat, so this one is stopped to fire once, and before the answer,
             // because the handler may run a message loop of its own. The callback can capture
             // nothing, which is why answer is static.
             KillTimer(window, id);
             answer();
           });
}

// A line of the bridge, on the UI thread: the browser's requests, the page's messages and drops,
// and screenshots, raised as the view's events like the test's own calls.
void from_bridge(const bridge::Fields& line) {
  const std::string& kind = line[0];
  const std::wstring source = L"reader://localhost/";
  if (kind == "request" && line.size() == 3) {
    // The second field is the request's number, sent back unchanged so the browser's side can
    // match the reply. For "request", "7", address the reply begins "response", "7", then the
    // status, the headers and the body.
    int puts = fake_request(win::wide(line[2]).c_str());
    Runtime& r = runtime();
    std::string body(r.last_body.begin(), r.last_body.end());
    // Without a put the status would be 0, so the browser gets 404 instead. Base64 lets a binary
    // body travel in the line format.
    bridge::send({"response", line[1], std::to_string(puts ? r.last_status : 404), win::narrow(r.last_headers),
                  base64_encode(body)});
  } else if (kind == "message" && line.size() == 2) {
    fake_message(source.c_str(), win::wide(line[1]).c_str(), nullptr, 0, 0);
  } else if (kind == "drop" && line.size() >= 2) {
    std::vector<std::wstring> paths;
    for (size_t i = 1; i < line.size(); ++i) paths.push_back(win::wide(line[i]));
    std::vector<const wchar_t*> files;
    // A second pass, after paths is complete: growing that list would move its strings and spoil
    // pointers taken earlier.
    for (const std::wstring& path : paths) files.push_back(path.c_str());
    fake_message(source.c_str(), L"drop", files.data(), static_cast<int>(files.size()), 0);
  } else if (kind == "capture-done" && line.size() == 2) {
    // Bytes that cannot be decoded still complete the capture, as a failure, so the program is not
    // left waiting.
    std::optional<std::string> png = base64_decode(line[1]);
    if (png)
      fake_complete_capture(S_OK, reinterpret_cast<const unsigned char*>(png->data()), png->size());
    else
      fake_complete_capture(E_FAIL, nullptr, 0);
  } else if (kind == "capture-failed") {
    fake_complete_capture(E_FAIL, nullptr, 0);
  }
}

}  // namespace
