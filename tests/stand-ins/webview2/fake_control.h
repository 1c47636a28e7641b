#pragma once
// What a test can ask of the stand-in WebView2Loader.dll: the calls it recorded and the events it
// raises. The functions are exported by the DLL; tests reach them with fake_function().
#include <windows.h>

#include <cstddef>

extern "C" {
// Forgets every recorded call, view, held completion and planned failure.
typedef void(FakeReset)();
// Recorded calls, one text each, e.g. L"navigate reader://localhost/".
typedef int(FakeCallCount)();
typedef const wchar_t*(FakeCall)(int index);
// While on, the environment and controller completions wait; release delivers them (through the
// message loop) and answers how many there were.
typedef void(FakeHold)(int on);
typedef int(FakeRelease)();
// Planned failure: stage 0 the create call itself, 1 the environment's completion, 2 the
// controller's completion, 3 AddScriptToExecuteOnDocumentCreated's completion, 4 the next
// CreateWebResourceResponse that carries content, 5 the next CapturePreview call itself.
typedef void(FakeFail)(int stage, HRESULT result);
// A request of the page: answers how many responses were put (0 when no filter matched). The last
// response stays readable until the next request.
typedef int(FakeRequest)(const wchar_t* uri);
typedef int(FakeResponseStatus)();
typedef const wchar_t*(FakeResponseHeaders)();
typedef const unsigned char*(FakeResponseBody)(size_t* size);
// A web message from source: answers how many handlers saw it.
enum FakeMessageFlags { FAKE_JSON = 1, FAKE_NO_ARGS2 = 2, FAKE_NO_COLLECTION = 4, FAKE_FIRST_NOT_FILE = 8 };
typedef int(FakeMessage)(const wchar_t* source, const wchar_t* text, const wchar_t* const* files, int file_count,
                         int flags);
// A permission request: answers the state after every handler (-1 without a handler).
typedef int(FakePermission)(const wchar_t* uri, int kind);
// Completes the oldest pending capture: writes the bytes into its stream (on success) and calls
// its handler. Answers 0 when none is pending.
typedef int(FakeCompleteCapture)(HRESULT result, const unsigned char* bytes, size_t size);
// The same for the pending capture at index (0 the oldest), and how many are pending.
typedef int(FakeCompleteCaptureAt)(int index, HRESULT result, const unsigned char* bytes, size_t size);
typedef int(FakePendingCaptures)();
// From now on every capture answers on its own with these bytes, delay_ms later through the message
// loop (0: at its next turn); null bytes: the test completes them again. Without a bridge, the
// environment variables LIRELLE_FAKE_CAPTURE_PNG (a file) and LIRELLE_FAKE_CAPTURE_DELAY_MS set it
// for a whole program's run.
typedef void(FakeCaptureReply)(const unsigned char* png, size_t size, int delay_ms);
// The class of the stand-in's message-only window, and the WM_COPYDATA tag by which another
// process raises a page message in the view (the data: the message's UTF-16 text, no terminator).
#define FAKE_DELIVERY_CLASS L"FakeWebView2Delivery"
enum { FAKE_COPYDATA_PAGE_MESSAGE = 0x4C52 };
// How many views were created and not closed.
typedef int(FakeOpenViews)();
}
