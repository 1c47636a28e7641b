// The reader window and its web view against the stand-in WebView2 runtime beside the test program.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/win_text.h"
#include "core/script_queue.h"
#include "core/themes.h"
#include "reader/onboarding.h"
#include "reader/protocol.h"
#include "reader/reader_window.h"
#include "stand-ins/webview2/fake_access.h"
#include "win/reader_thread.h"

namespace {

// Global because a window procedure is a plain function with no way to reach the fixture. SetUp
// puts it back to 0 for each test.
int CLOSES_SEEN = 0;

// Stands for the shell's own procedure and is handed over through ReaderHooks. It answers WM_CLOSE
// itself, since DefWindowProcW would destroy the window, and the test checks that the window
// outlives the message.
LRESULT CALLBACK shell_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    ++CLOSES_SEEN;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A window that ticks every 10 ms while creation waits, like the bubble; what it does at each
// tick is up to the test.
struct Ticker {
  // Static, like the action, because the window procedure is a lambda without captures. The two
  // are therefore shared, and only one Ticker may live at a time.
  static inline int ticks = 0;
  static inline void (*on_tick)(int) = nullptr;
  HWND window = nullptr;

  explicit Ticker(void (*action)(int)) {
    // Both are set before the window and its timer exist, so the first tick already finds the new
    // action and a count starting at 0.
    ticks = 0;
    on_tick = action;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      if (m == WM_TIMER) {
        // Counted before the call, so the action sees 1 at the first tick.
        ++ticks;
        if (on_tick) on_tick(ticks);
        return 0;
      }
      return DefWindowProcW(w, m, wp, lp);
    };
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"ReaderTestTicker";
    // The class stays registered for the whole process. A later Ticker's registration fails
    // because the name is taken, which does no harm: the existing class has the same procedure.
    RegisterClassW(&window_class);
    window = CreateWindowExW(0, L"ReaderTestTicker", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    // WM_TIMER is delivered only while the thread takes messages from its queue. Ticks counted
    // during creation therefore show that the waiting code keeps dispatching them.
    SetTimer(window, 1, 10, nullptr);
  }
  ~Ticker() {
    KillTimer(window, 1);
    DestroyWindow(window);
    on_tick = nullptr;
  }
};

class ReaderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without the
    // loader.
    ASSERT_TRUE(webview2_loader()) << "the stand-in WebView2Loader.dll is not beside the test program";
    fake_function<FakeReset>("fake_reset")();
    // The script queue outlives a single test. Flushing it as ready into a function that does
    // nothing empties it.
    flush_script_queue(true, [](const std::string&) {});  // another test's leftovers
    CLOSES_SEEN = 0;
  }
  void TearDown() override {
    // The view goes before the window that hosts it. Tests whose creation failed have no window
    // here and only pump what is still queued.
    if (reader.window) {
      HWND window = reader.window;
      reader.web_view.reset();
      DestroyWindow(window);
    }
    pump();
  }

  // The lambdas hold the fixture's address. That works because TearDown destroys the window while
  // the lists still exist.
  ReaderHooks hooks() {
    ReaderHooks h;
    h.window_procedure = shell_procedure;
    h.on_page_message = [this](const std::string& m) { messages.push_back(m); };
    h.on_file = [this](const std::string& p) { files.push_back(p); };
    return h;
  }

  // The rectangle gives left, top, right and bottom, so the window is 800 by 600 at (40, 30).
  Result<ReaderWindow> create() { return create_reader_window(RECT{40, 30, 840, 630}, hooks()); }

  // An ASSERT in a helper leaves only the helper, so callers wrap this in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well. The final pump runs completions still queued, so the recorded calls
  // are settled before the test reads them.
  void create_ok() {
    Result<ReaderWindow> made = create();
    ASSERT_TRUE(made) << made.error();
    reader = std::move(*made);
    pump();
  }

  // The prefix must match at the very start of a call, so "script" finds "script
  // reader.start(...)" but not "init-script-done". Matches keep the order in which they were
  // recorded.
  static std::vector<std::wstring> calls_starting(const std::wstring& prefix) {
    std::vector<std::wstring> found;
    for (const std::wstring& call : fake_calls())
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
  }
  // Index of the first call equal to the whole text, or -1 when there is none. Comparing two
  // indexes tells which call came first.
  static ptrdiff_t position(const std::wstring& call) {
    std::vector<std::wstring> calls = fake_calls();
    auto it = std::find(calls.begin(), calls.end(), call);
    return it == calls.end() ? -1 : it - calls.begin();
  }

  ReaderWindow reader;
  std::vector<std::string> messages, files;
};

TEST_F(ReaderWindowTest, HiddenPopupWithATransparentViewOfTheStartUrl) {
  ASSERT_NO_FATAL_FAILURE(create_ok());
  ASSERT_TRUE(IsWindow(reader.window));
  wchar_t name[64] = {}, title[64] = {};
  GetClassNameW(reader.window, name, 64);
  GetWindowTextW(reader.window, title, 64);
  EXPECT_EQ(std::wstring(name), L"LirelleReader");
  EXPECT_EQ(std::wstring(title), L"Lirelle");
  // The masked bits are style bits the system may add to a window by itself; everything else must
  // be exactly what creation asked for.
  EXPECT_EQ(GetWindowLongW(reader.window, GWL_STYLE) & ~WS_CLIPSIBLINGS, static_cast<LONG>(WS_POPUP));
  EXPECT_EQ(GetWindowLongW(reader.window, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);
  EXPECT_FALSE(IsWindowVisible(reader.window));
  // The class: the arrow cursor, no class style, and a brush of the panel colour with its red and
  // blue bytes swapped into the system's order.
  EXPECT_EQ(GetClassLongPtrW(reader.window, GCL_STYLE), 0);
  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(reader.window, GCLP_HCURSOR)), LoadCursorW(nullptr, IDC_ARROW));
  LOGBRUSH brush{};
  ASSERT_TRUE(GetObjectW(reinterpret_cast<HBRUSH>(GetClassLongPtrW(reader.window, GCLP_HBRBACKGROUND)), sizeof brush,
                         &brush));
  // panel_rgb() keeps red in the high byte, while a COLORREF keeps it in the low one. 0x1C1412
  // therefore becomes 0x12141C, the value the next check spells out.
  EXPECT_EQ(brush.lbColor, RGB((panel_rgb() >> 16) & 0xFF, (panel_rgb() >> 8) & 0xFF, panel_rgb() & 0xFF));
  EXPECT_EQ(brush.lbColor, RGB(0x1C, 0x14, 0x12));  // braise, the colour until a theme is read
  RECT placed{};
  GetWindowRect(reader.window, &placed);
  EXPECT_EQ(placed.left, 40);
  EXPECT_EQ(placed.top, 30);
  EXPECT_EQ(placed.right, 840);
  EXPECT_EQ(placed.bottom, 630);

  // Comparing with a list of one entry also proves that the call was made exactly once; the same
  // holds for the other lists below.
  EXPECT_EQ(calls_starting(L"environment"),
            std::vector<std::wstring>{L"environment browser=<null> user-data=<null> args=[--disable-features=msWebOOUI,"
                                      L"msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required] "
                                      L"language=[]"});
  EXPECT_EQ(calls_starting(L"scheme"), std::vector<std::wstring>{L"scheme reader secure=1 authority=1 origins=0"});
  // The handle changes from run to run, so the expected text is built from the window just made.
  wchar_t parent[32];
  swprintf(parent, 32, L"%p", static_cast<void*>(reader.window));
  EXPECT_EQ(calls_starting(L"controller"), std::vector<std::wstring>{std::wstring(L"controller parent=") + parent});
  // All four components are 0, alpha included, which makes the view's background transparent.
  EXPECT_EQ(calls_starting(L"background"), std::vector<std::wstring>{L"background 0 0 0 0"});
  // A popup without a frame has a client area as large as the window: 840 - 40 = 800 and 630 - 30
  // = 600, placed at 0, 0 because the bounds are relative to the parent.
  EXPECT_EQ(calls_starting(L"bounds"), std::vector<std::wstring>{L"bounds 0 0 800 600"});
  EXPECT_EQ(calls_starting(L"filter"), std::vector<std::wstring>{L"filter reader://* 0"});
  EXPECT_EQ(calls_starting(L"navigate"), std::vector<std::wstring>{L"navigate reader://localhost/"});
  EXPECT_EQ(calls_starting(L"handler web-message").size(), 2u);  // page messages and page drops
  // window.ipc is in place before the navigation starts.
  ptrdiff_t script = position(std::wstring(L"init-script ") + IPC_SCRIPT);
  // Registering the script is asynchronous, so its completion is recorded apart from the request.
  // Navigation has to wait for the completion, or the page could start without window.ipc.
  ptrdiff_t taken = position(L"init-script-done");
  ptrdiff_t navigate = position(L"navigate reader://localhost/");
  ASSERT_GE(script, 0);
  EXPECT_LT(script, taken);
  EXPECT_LT(taken, navigate);
  // The handlers must be attached before navigation too: the first page itself is fetched through
  // the web-resource handler.
  EXPECT_LT(position(L"handler web-message"), navigate);
  EXPECT_LT(position(L"handler permission"), navigate);
  EXPECT_LT(position(L"handler web-resource"), navigate);
  EXPECT_NE(std::wstring(IPC_SCRIPT).find(L"Object.freeze"), std::wstring::npos);
  EXPECT_NE(std::wstring(IPC_SCRIPT).find(L"chrome.webview.postMessage"), std::wstring::npos);
}

TEST_F(ReaderWindowTest, TheViewFollowsTheWindowAndTheShellGetsItsMessages) {
  ASSERT_NO_FATAL_FAILURE(create_ok());
  // The size change reaches the window procedure before SetWindowPos returns, so no pump is needed
  // before looking at the calls.
  SetWindowPos(reader.window, nullptr, 0, 0, 320, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Creation has already recorded one "bounds" call, so only the last one counts here.
  EXPECT_EQ(calls_starting(L"bounds").back(), L"bounds 0 0 320 200");
  SendMessageW(reader.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(CLOSES_SEEN, 1);
  EXPECT_TRUE(IsWindow(reader.window));
  reader.web_view->move_focus();
  // 0 is the programmatic reason for moving the focus, as opposed to tabbing into the view.
  EXPECT_EQ(calls_starting(L"focus"), std::vector<std::wstring>{L"focus 0"});
}

TEST_F(ReaderWindowTest, TheSchemeIsAnsweredFromMemoryThroughTheView) {
  ASSERT_NO_FATAL_FAILURE(create_ok());
  // The rows fix the lookup rules: a query such as "?x=1" is ignored, clip names are
  // case-sensitive, and an unknown path like CLE.mp3 gets the reader page with status 200, not an
  // error.
  struct Case {
    const wchar_t* uri;
    const wchar_t* headers;
    std::string_view body;
  } cases[] = {
      {L"reader://localhost/onboarding/cle.mp3", L"Content-Type: audio/mpeg", *find_onboarding_clip("cle")},
      {L"reader://localhost/onboarding/cle-vide.mp3?x=1", L"Content-Type: audio/mpeg", *find_onboarding_clip("cle-vide")},
      {L"reader://localhost/", L"Content-Type: text/html; charset=utf-8", READER_PAGE},
      {L"reader://localhost/onboarding/CLE.mp3", L"Content-Type: text/html; charset=utf-8", READER_PAGE},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(fake_function<FakeRequest>("fake_request")(c.uri), 1) << win::narrow(c.uri);
    EXPECT_EQ(fake_function<FakeResponseStatus>("fake_response_status")(), 200);
    EXPECT_EQ(std::wstring(fake_function<FakeResponseHeaders>("fake_response_headers")()), c.headers);
    size_t size = 0;
    const unsigned char* body = fake_function<FakeResponseBody>("fake_response_body")(&size);
    // The view is built from pointer and length because a clip is binary and may contain zero
    // bytes.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(body), size), c.body) << win::narrow(c.uri);
  }
  // An answer that cannot be built is replaced by an empty one: the page is never left waiting.
  fake_function<FakeFail>("fake_fail")(4, E_OUTOFMEMORY);
  ASSERT_EQ(fake_function<FakeRequest>("fake_request")(L"reader://localhost/"), 1);
  EXPECT_EQ(fake_function<FakeResponseStatus>("fake_response_status")(), 200);
  EXPECT_EQ(std::wstring(fake_function<FakeResponseHeaders>("fake_response_headers")()), L"");
  // Starts at 1 so that the 0 below must have been written by the call.
  size_t empty_size = 1;
  fake_function<FakeResponseBody>("fake_response_body")(&empty_size);
  EXPECT_EQ(empty_size, 0u);
  // Outside the filter the view never asks the program.
  EXPECT_EQ(fake_function<FakeRequest>("fake_request")(L"https://example.com/"), 0);
}

TEST_F(ReaderWindowTest, PageMessagesAndDropsFromTheReadersOriginOnly) {
  ASSERT_NO_FATAL_FAILURE(create_ok());
  auto message = fake_function<FakeMessage>("fake_message");
  const wchar_t* three[] = {L"C:\\docs\\Résumé.pdf", L"C:\\docs\\b.txt", L"C:\\docs\\c.png"};
  const wchar_t* one[] = {L"C:\\x.txt"};

  message(L"reader://localhost/", L"close", nullptr, 0, 0);
  EXPECT_EQ(messages, std::vector<std::string>{"close"});
  EXPECT_TRUE(files.empty());

  messages.clear();
  message(L"reader://localhost/", L"drop", three, 3, 0);
  EXPECT_EQ(messages, std::vector<std::string>{"drop"});
  // Three paths came with the message, but only the first reaches on_file, converted to UTF-8.
  EXPECT_EQ(files, std::vector<std::string>{"C:\\docs\\Résumé.pdf"});
  EXPECT_EQ(calls_starting(L"object"), std::vector<std::wstring>{L"object 0"});  // later objects untouched

  files.clear();
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xD800 escape. An unpaired surrogate is legal in a Windows file name but has no UTF-8 form.
  const wchar_t* lone_surrogate[] = {L"C:\\a\xD800" L"b.txt"};
  message(L"reader://localhost/", L"drop", lone_surrogate, 1, 0);
  // The surrogate becomes U+FFFD, the bytes EF BF BD, and the rest of the path is kept. This
  // literal is split for the same reason as the one above.
  EXPECT_EQ(files, std::vector<std::string>{"C:\\a\xEF\xBF\xBD" "b.txt"});

  // The first two rows carry a real file from a foreign origin. The other four come from the
  // reader's own origin but with a malformed message or no usable file object.
  struct Ignored {
    const wchar_t* source;
    int flags;
    int file_count;
  } ignored[] = {
      {L"https://evil.example/", 0, 1},        // another origin
      {L"reader://localhost.evil/", 0, 1},     // a look-alike
      {L"reader://localhost/", FAKE_JSON, 0},  // not a string message, no file
      {L"reader://localhost/", FAKE_NO_ARGS2, 0},
      {L"reader://localhost/", FAKE_NO_COLLECTION, 0},
      {L"reader://localhost/", FAKE_FIRST_NOT_FILE, 0},
  };
  for (const Ignored& c : ignored) {
    messages.clear();
    files.clear();
    message(c.source, L"drop", one, c.file_count, c.flags);
    EXPECT_TRUE(files.empty()) << win::narrow(c.source) << " flags " << c.flags;
    // Flags of 0 mark the foreign origins, where the text must be dropped as well. For the
    // malformed rows only the missing file is checked, not whether the text was passed on.
    if (c.flags == 0) {
      EXPECT_TRUE(messages.empty()) << win::narrow(c.source);
    }
  }
}

// Each row asks the permission handler once and compares the state it leaves. The last row shows
// that the microphone alone is not enough: the request must also come from the reader's origin.
TEST_F(ReaderWindowTest, OnlyTheReadersMicrophoneIsAllowed) {
  ASSERT_NO_FATAL_FAILURE(create_ok());
  struct Case {
    const wchar_t* uri;
    int kind, state;
  } cases[] = {
      {L"reader://localhost/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {L"reader://localhost/", COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
      {L"reader://localhost/", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
      {L"reader://localhost/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
      {L"reader://localhost/", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
      {L"reader://localhost/", COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
      {L"https://evil.example/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fake_function<FakePermission>("fake_permission")(c.uri, c.kind), c.state)
        << win::narrow(c.uri) << " kind " << c.kind;
  // "Default" is left alone, not set.
  EXPECT_EQ(calls_starting(L"permission-state"), std::vector<std::wstring>{L"permission-state 1"});
}

TEST_F(ReaderWindowTest, ScriptsQueuedBeforeReaderReadyRunInOrderAfterIt) {
  // Captured by reference below, so the direct flushes in this test and the one made by the hook
  // see the same flag.
  bool page_ready = false;
  ReaderHooks h = hooks();
  // Replaces the recording hook, so the fixture's message list stays empty in this test. The hook
  // flushes to the fixture's reader, which must have been filled in before "reader-ready" is sent.
  h.on_page_message = [&](const std::string& m) {  // what the shell does on "reader-ready"
    if (m != "reader-ready") return;
    page_ready = true;
    flush_scripts_to(&reader, page_ready);
  };
  queue_script("reader.onboarding({})");
  // A missing reader holds the queue back even when the ready flag is true. Further down, the flag
  // being false does the same with a reader present.
  flush_scripts_to(nullptr, true);  // no reader yet: they wait
  Result<ReaderWindow> made = create_reader_window(RECT{0, 0, 400, 300}, h);
  ASSERT_TRUE(made) << made.error();
  reader = std::move(*made);
  queue_script("reader.settings({}, null)");
  queue_script("reader.start(\"a \\\"b\\\"\")");
  flush_scripts_to(&reader, page_ready);  // the page has not said it is ready
  EXPECT_TRUE(calls_starting(L"script").empty());
  // Unlike queue_script, this runs at once or not at all. The exact list after "reader-ready"
  // confirms that the hover script was not stored.
  run_window_script(nullptr, "lirelle.dropHover(true)");  // skipped, never kept
  EXPECT_TRUE(calls_starting(L"script").empty());

  fake_function<FakeMessage>("fake_message")(L"reader://localhost/", L"reader-ready", nullptr, 0, 0);
  // The scripts come out in the order they were queued, although one of them was queued before the
  // window existed.
  EXPECT_EQ(calls_starting(L"script"),
            (std::vector<std::wstring>{L"script reader.onboarding({})", L"script reader.settings({}, null)",
                                       L"script reader.start(\"a \\\"b\\\"\")"}));
  flush_scripts_to(&reader, page_ready);  // a later wake finds the list empty
  run_window_script(&reader, "lirelle.opened()");
  // Three queued scripts and one direct one make 4, so the second flush repeated nothing.
  EXPECT_EQ(calls_starting(L"script").size(), 4u);
  EXPECT_EQ(calls_starting(L"script").back(), L"script lirelle.opened()");
}

TEST_F(ReaderWindowTest, TheBubbleKeepsTickingWhileCreationIsHeld) {
  fake_function<FakeHold>("fake_hold")(1);
  // Creation has several asynchronous steps, and a later one is held only after the earlier one
  // was let go. Releasing on every tick from the fifth on moves them all forward.
  Ticker ticker([](int ticks) {
    if (ticks >= 5) fake_function<FakeRelease>("fake_release")();  // each held step, a tick later
    if (ticks == 3000) PostQuitMessage(99);                          // bound: never hang the suite
  });
  ASSERT_NO_FATAL_FAILURE(create_ok());
  // Creation could not finish before tick 5, so reaching it proves that timer messages were
  // dispatched during the wait. The upper bound tells a real finish from the emergency quit, which
  // comes after at least 30 seconds of 10 ms ticks.
  EXPECT_GE(Ticker::ticks, 5);
  EXPECT_LT(Ticker::ticks, 3000);
  EXPECT_EQ(calls_starting(L"navigate").size(), 1u);
}

TEST_F(ReaderWindowTest, AQuitDuringTheWaitFailsTheBuildAndStillEndsTheProgram) {
  fake_function<FakeHold>("fake_hold")(1);
  {
    Ticker ticker([](int ticks) {
      // Equality posts the quit once; a >= would post another at each later tick.
      if (ticks == 3) PostQuitMessage(7);
    });
    // Calls create() directly because a failed result is what the test expects; create_ok would
    // report it as an error.
    Result<ReaderWindow> made = create();
    ASSERT_FALSE(made);
    EXPECT_FALSE(made.error().empty());
  }
  EXPECT_EQ(reader_windows_of_this_thread(), 0);
  MSG quit{};
  // The wait has to take WM_QUIT off the queue to notice it, so it must post it again for the
  // program's main loop. Removing it here keeps it from reaching the next test's messages.
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was swallowed";
  // The exit code must survive the repost unchanged.
  EXPECT_EQ(quit.wParam, 7u);
  // The held creation finishing late leaves no view open.
  fake_function<FakeHold>("fake_hold")(0);
  fake_function<FakeRelease>("fake_release")();
  pump();
  // The completion arrives after the caller has given up, so a view delivered at that point has to
  // be closed by the creation code itself.
  EXPECT_EQ(fake_function<FakeOpenViews>("fake_open_views")(), 0);
}

TEST_F(ReaderWindowTest, AFailedBuildLeavesNoWindowAndTheNextCallStillWorks) {
  struct Case {
    int stage;
    HRESULT result;
  } cases[] = {
      {0, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},  // no runtime
      {1, E_FAIL},
      {2, E_ACCESSDENIED},
      {3, E_FAIL},  // window.ipc refused
  };
  // Views are compared with this count instead of 0, so only what the failed builds leave behind
  // matters.
  int open_before = fake_function<FakeOpenViews>("fake_open_views")();
  for (const Case& c : cases) {
    // Nothing is reset between the rows or before the last create_ok, so the test relies on a
    // failure breaking one build only.
    fake_function<FakeFail>("fake_fail")(c.stage, c.result);
    Result<ReaderWindow> made = create();
    ASSERT_FALSE(made) << "stage " << c.stage;
    char code[16];
    // The message must hold the HRESULT as eight upper-case hex digits: E_FAIL appears as
    // 0x80004005, and the missing file as 0x80070002.
    snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(c.result));
    EXPECT_NE(made.error().find(code), std::string::npos) << made.error();
    // Completions still queued run now, so a window or view they might leave is counted below.
    pump();
    EXPECT_EQ(reader_windows_of_this_thread(), 0) << "stage " << c.stage;
    EXPECT_EQ(fake_function<FakeOpenViews>("fake_open_views")(), open_before) << "stage " << c.stage;
  }
  ASSERT_NO_FATAL_FAILURE(create_ok());  // the class registered by the first call serves again
  EXPECT_EQ(reader_windows_of_this_thread(), 1);
}

TEST_F(ReaderWindowTest, TheStandInCompletesACaptureIntoTheViewsStream) {
  ASSERT_NO_FATAL_FAILURE(create_ok());
  // SHCreateMemStream returns a reference the caller owns; adopt takes it over without adding
  // another.
  ComPtr<IStream> stream = ComPtr<IStream>::adopt(SHCreateMemStream(nullptr, 0));
  ASSERT_TRUE(stream);
  // A value the completion does not deliver here, so the test can tell "not called yet" from
  // success.
  HRESULT seen = E_PENDING;
  auto done = Callback<ICoreWebView2CapturePreviewCompletedHandler, HRESULT>::make(
      wv2::IID_ICoreWebView2CapturePreviewCompletedHandler, [&](HRESULT result) {
        seen = result;
        return S_OK;
      });
  ASSERT_EQ(reader.web_view->core()->CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, stream.get(),
                                                    done.get()),
            S_OK);
  // CapturePreview only starts the work. The handler must not run before the capture is completed
  // below.
  EXPECT_EQ(seen, E_PENDING);
  const unsigned char png[] = {0x89, 'P', 'N', 'G'};
  EXPECT_EQ(fake_function<FakeCompleteCapture>("fake_complete_capture")(S_OK, png, sizeof png), 1);
  EXPECT_EQ(seen, S_OK);
  STATSTG stat{};
  // The flag leaves out the stream's name, which the caller would otherwise have to free.
  stream->Stat(&stat, STATFLAG_NONAME);
  EXPECT_EQ(stat.cbSize.QuadPart, sizeof png);
  EXPECT_EQ(fake_function<FakeCompleteCapture>("fake_complete_capture")(S_OK, png, sizeof png), 0);  // once only
}

}  // namespace
