/*
 * Describes the binary interface between the program and the WebView2 runtime, so that calls land
 * in the right vtable slots. Control passes from the loader function typed at the end, which takes
 * the options, to the environment, then to a controller for one window, then to its view. Results
 * come back through handler objects: completion handlers answer one call, event handlers are
 * registered on the view. Every interface derives from IUnknown, so lifetimes follow AddRef and
 * Release.
 */
#pragma once
// Our own declarations of the WebView2 COM interfaces that the reader uses, written from the
// public reference: release IIDs, every vtable slot in its published order. A slot the program
// never calls is a placeholder with a name of its own (a placeholder that shared a name with a
// base interface's slot would override it and shift every later slot). Placeholders have a body
// so that the test runtime, built from these same declarations, need not spell them out.
// Windows builds only.
#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

// WV2_UNUSED(Controller, 3) declares unused_Controller_3. IUnknown fills slots 0 to 2, so an
// interface's own methods begin at 3; the number only makes the name, while the position in the
// struct makes the slot. The signature is not the real one, so put the true declaration in its
// place before calling that slot.
#define WV2_UNUSED(iface, slot) \
  virtual HRESULT STDMETHODCALLTYPE unused_##iface##_##slot() { return E_NOTIMPL; }

namespace wv2 {

// d holds the last eight bytes of the GUID as one number, highest byte first, as they read in the
// text form. For IID_ICoreWebView2 the shifts give ac 83 42 3a 67 93 77 5e, whatever the machine's
// byte order.
constexpr GUID make_guid(unsigned long a, unsigned short b, unsigned short c, unsigned long long d) {
  return GUID{a, b, c,
              {static_cast<unsigned char>(d >> 56), static_cast<unsigned char>(d >> 48),
               static_cast<unsigned char>(d >> 40), static_cast<unsigned char>(d >> 32),
               static_cast<unsigned char>(d >> 24), static_cast<unsigned char>(d >> 16),
               static_cast<unsigned char>(d >> 8), static_cast<unsigned char>(d)}};
}

// These identify interfaces in QueryInterface, where one wrong digit makes the query fail at run
// time with no help from the compiler.
inline constexpr GUID IID_ICoreWebView2 = make_guid(0x76eceacb, 0x0462, 0x4d94, 0xac83423a6793775eull);
inline constexpr GUID IID_ICoreWebView2Environment = make_guid(0xb96d755e, 0x0319, 0x4e92, 0xa29623436f46a1fcull);
inline constexpr GUID IID_ICoreWebView2EnvironmentOptions =
    make_guid(0x2fde08a8, 0x1e9a, 0x4766, 0x8c0595a9ceb9d1c5ull);
inline constexpr GUID IID_ICoreWebView2EnvironmentOptions4 =
    make_guid(0xac52d13f, 0x0d38, 0x475a, 0x9dca876580d6793eull);
inline constexpr GUID IID_ICoreWebView2CustomSchemeRegistration =
    make_guid(0xd60ac92c, 0x37a6, 0x4b26, 0xa39e95cfe59047bbull);
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler =
    make_guid(0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6b5124fee6cc14dull);
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler =
    make_guid(0x6c4819f3, 0xc9b7, 0x4260, 0x8127c9f5bde7f68cull);
inline constexpr GUID IID_ICoreWebView2Controller = make_guid(0x4d00c0d1, 0x9434, 0x4eb6, 0x80788697a560334full);
inline constexpr GUID IID_ICoreWebView2Controller2 = make_guid(0xc979903e, 0xd4ca, 0x4228, 0x92eb47ee3fa96eabull);
inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventHandler =
    make_guid(0xab00b74c, 0x15f1, 0x4646, 0x80e8e76341d25d71ull);
inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventArgs =
    make_guid(0x453e667f, 0x12c7, 0x49d4, 0xbe6dddbe7956f57aull);
inline constexpr GUID IID_ICoreWebView2WebResourceRequest =
    make_guid(0x97055cd4, 0x512c, 0x4264, 0x8b5fe3f446cea6a5ull);
inline constexpr GUID IID_ICoreWebView2WebResourceResponse =
    make_guid(0xaafcc94f, 0xfa27, 0x48fd, 0x97df830ef75aaec9ull);
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventHandler =
    make_guid(0x57213f19, 0x00e6, 0x49fa, 0x8e07898ea01ecbd2ull);
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventArgs =
    make_guid(0x0f99a40c, 0xe962, 0x4207, 0x9e92e3d542eff849ull);
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventArgs2 =
    make_guid(0x06fc7ab7, 0xc90c, 0x4297, 0x938933ca01cf6d5eull);
inline constexpr GUID IID_ICoreWebView2ObjectCollectionView =
    make_guid(0x0f36fd87, 0x4f69, 0x4415, 0x98da888f89fb9a33ull);
inline constexpr GUID IID_ICoreWebView2File = make_guid(0xf2c19559, 0x6bc1, 0x4583, 0xa75790021be9afecull);
inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventHandler =
    make_guid(0x15e1c6a3, 0xc72a, 0x4df3, 0x91d7d097fbec6bfdull);
inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventArgs =
    make_guid(0x973ae2ef, 0xff18, 0x4894, 0x8fb23c758f046810ull);
inline constexpr GUID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler =
    make_guid(0xb99369f3, 0x9b11, 0x47b5, 0xbc6f8e7895fcea17ull);
inline constexpr GUID IID_ICoreWebView2ExecuteScriptCompletedHandler =
    make_guid(0x49511172, 0xcc67, 0x4bca, 0x9923137112f4c4ccull);
inline constexpr GUID IID_ICoreWebView2CapturePreviewCompletedHandler =
    make_guid(0x697e05e9, 0x3d8f, 0x45fa, 0x96f48ffe1ededaf5ull);

}  // namespace wv2

// The field order is part of the layout, as the struct is passed by value. Alpha comes first,
// unlike in B, G, R, A pixels: opaque red is {255, 255, 0, 0}.
struct COREWEBVIEW2_COLOR {
  BYTE A, R, G, B;
};

// The runtime writes these through get_PermissionKind as plain ints. The fixed underlying type
// lets the enum hold a number not listed here, so a switch over it needs a default branch for
// kinds a newer runtime may report.
enum COREWEBVIEW2_PERMISSION_KIND : int {
  COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
  COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
  COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
  COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
  COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
  COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
  COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
};

enum COREWEBVIEW2_PERMISSION_STATE : int {
  COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
  COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
  COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int { COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0 };
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int { COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0 };
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int { COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0 };

using EventRegistrationToken = INT64;

// Declared ahead because the handlers, the environment and the controller name these types in
// pointers before their definitions.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;

// The program implements these two: the loader asks them for the environment's settings.
struct ICoreWebView2CustomSchemeRegistration : IUnknown {
  // The returned string passes to the caller, who frees it with CoTaskMemFree. An implementation
  // must therefore hand out a new CoTaskMemAlloc copy at each call, not a pointer to its own
  // member or a literal.
  virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* scheme_name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) = 0;
  // The array and each string in it are separate allocations that the caller frees; with no
  // origins, an implementation reports a count of 0 and a null array.
  virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) = 0;
};

// The methods are pure, so an implementing class has to define the setters too. String getters
// follow the same ownership as get_SchemeName.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Derives from IUnknown and not from the options, so it has a vtable of its own, beginning again
// at slot 3. A class that implements both has two IUnknown bases and must return the same pointer
// whenever IUnknown is asked for.
struct ICoreWebView2EnvironmentOptions4 : IUnknown {
  // The caller frees the array with CoTaskMemFree and releases each registration in it, so an
  // implementation calls AddRef on each element it stores there.
  virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) = 0;
};

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // The environment is usable only when error_code is a success. It is lent for the call: take a
  // reference to keep it after Invoke returns.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Controller* controller) = 0;
};

struct ICoreWebView2Environment : IUnknown {
  // Success here means only that the work has started; the controller, or the error, arrives later
  // in the handler through the calling thread's message loop, which must keep running.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Unlike the controller, the response is made at once and returned with a reference the caller
  // releases. headers is one string, its header lines separated by line breaks.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code,
                                                              LPCWSTR reason_phrase, LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;
  WV2_UNUSED(Environment, 5)  // get_BrowserVersionString
  WV2_UNUSED(Environment, 6)  // add_NewBrowserVersionAvailable
  WV2_UNUSED(Environment, 7)  // remove_NewBrowserVersionAvailable
};

struct ICoreWebView2Controller : IUnknown {
  WV2_UNUSED(Controller, 3)  // get_IsVisible
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  WV2_UNUSED(Controller, 7)   // get_ZoomFactor
  WV2_UNUSED(Controller, 8)   // put_ZoomFactor
  WV2_UNUSED(Controller, 9)   // add_ZoomFactorChanged
  WV2_UNUSED(Controller, 10)  // remove_ZoomFactorChanged
  WV2_UNUSED(Controller, 11)  // SetBoundsAndZoomFactor
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  // Slots 13 to 22 put NotifyParentWindowPositionChanged at 23, Close at 24 and get_CoreWebView2
  // at 25. Losing one line here would make Close run a different method.
  WV2_UNUSED(Controller, 13)  // add_MoveFocusRequested
  WV2_UNUSED(Controller, 14)  // remove_MoveFocusRequested
  WV2_UNUSED(Controller, 15)  // add_GotFocus
  WV2_UNUSED(Controller, 16)  // remove_GotFocus
  WV2_UNUSED(Controller, 17)  // add_LostFocus
  WV2_UNUSED(Controller, 18)  // remove_LostFocus
  WV2_UNUSED(Controller, 19)  // add_AcceleratorKeyPressed
  WV2_UNUSED(Controller, 20)  // remove_AcceleratorKeyPressed
  WV2_UNUSED(Controller, 21)  // get_ParentWindow
  WV2_UNUSED(Controller, 22)  // put_ParentWindow
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Ends the view at once, whoever still holds references; expect later calls on the controller or
  // view to fail.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core) = 0;
};

// Inherits the controller's vtable, so its two methods take slots 26 and 27. Adding or dropping a
// placeholder in the base shifts them as well.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
  // The string is allocated for the caller, who frees it with CoTaskMemFree; the same holds for
  // the string getters of the event arguments below.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  WV2_UNUSED(WebResourceRequest, 4)  // put_Uri
  WV2_UNUSED(WebResourceRequest, 5)  // get_Method
  WV2_UNUSED(WebResourceRequest, 6)  // put_Method
  WV2_UNUSED(WebResourceRequest, 7)  // get_Content
  WV2_UNUSED(WebResourceRequest, 8)  // put_Content
  WV2_UNUSED(WebResourceRequest, 9)  // get_Headers
};

struct ICoreWebView2WebResourceResponse : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  WV2_UNUSED(WebResourceResponse, 4)  // put_Content
  WV2_UNUSED(WebResourceResponse, 5)  // get_Headers
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* status_code) = 0;
  WV2_UNUSED(WebResourceResponse, 7)  // put_StatusCode
  WV2_UNUSED(WebResourceResponse, 8)  // get_ReasonPhrase
  WV2_UNUSED(WebResourceResponse, 9)  // put_ReasonPhrase
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  // A handler reads the URI from the request, has the environment build a response and hands it to
  // put_Response before Invoke returns. GetDeferral is a placeholder, so this declaration offers
  // no way to answer later.
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  WV2_UNUSED(WebResourceRequestedEventArgs, 4)  // get_Response
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  WV2_UNUSED(WebResourceRequestedEventArgs, 6)  // GetDeferral
  WV2_UNUSED(WebResourceRequestedEventArgs, 7)  // get_ResourceContext
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// Reached by QueryInterface from the IUnknown items of the collection below; an item of another
// kind fails that query, so test each one.
struct ICoreWebView2File : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) = 0;
};

struct ICoreWebView2ObjectCollectionView : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  // Keeps TryGetWebMessageAsString at slot 5. That call fails when the page posted something other
  // than a string, so test its result before using the string.
  WV2_UNUSED(WebMessageReceivedEventArgs, 4)  // get_WebMessageAsJson
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;
};

// Extends the vtable at slot 6. The handler below is given the base type, so this one comes from
// QueryInterface on args.
struct ICoreWebView2WebMessageReceivedEventArgs2 : ICoreWebView2WebMessageReceivedEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** objects) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) = 0;
  // Keeps get_State at slot 6 and put_State at 7; one slot off, setting a decision would call
  // another method.
  WV2_UNUSED(PermissionRequestedEventArgs, 5)  // get_IsUserInitiated
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
  WV2_UNUSED(PermissionRequestedEventArgs, 8)  // GetDeferral
};

struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  // The script's value arrives as JSON text: a string comes wrapped in quotes, so abc arrives as
  // five characters, and undefined arrives as the text null.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR result_as_json) = 0;
};

struct ICoreWebView2CapturePreviewCompletedHandler : IUnknown {
  // Carries only the outcome, no picture: the PNG is in the stream given to CapturePreview, so a
  // handler needs its own hold on that stream, as capture_page_snapshot arranges by capturing it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code) = 0;
};

// Register the handlers, the filter and the start-up script before Navigate: a page already
// loading can send requests or messages that they would miss.
struct ICoreWebView2 : IUnknown {
  WV2_UNUSED(CoreWebView2, 3)  // get_Settings
  WV2_UNUSED(CoreWebView2, 4)  // get_Source
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  WV2_UNUSED(CoreWebView2, 6)   // NavigateToString
  WV2_UNUSED(CoreWebView2, 7)   // add_NavigationStarting
  WV2_UNUSED(CoreWebView2, 8)   // remove_NavigationStarting
  WV2_UNUSED(CoreWebView2, 9)   // add_ContentLoading
  WV2_UNUSED(CoreWebView2, 10)  // remove_ContentLoading
  WV2_UNUSED(CoreWebView2, 11)  // add_SourceChanged
  WV2_UNUSED(CoreWebView2, 12)  // remove_SourceChanged
  WV2_UNUSED(CoreWebView2, 13)  // add_HistoryChanged
  WV2_UNUSED(CoreWebView2, 14)  // remove_HistoryChanged
  WV2_UNUSED(CoreWebView2, 15)  // add_NavigationCompleted
  WV2_UNUSED(CoreWebView2, 16)  // remove_NavigationCompleted
  WV2_UNUSED(CoreWebView2, 17)  // add_FrameNavigationStarting
  WV2_UNUSED(CoreWebView2, 18)  // remove_FrameNavigationStarting
  WV2_UNUSED(CoreWebView2, 19)  // add_FrameNavigationCompleted
  WV2_UNUSED(CoreWebView2, 20)  // remove_FrameNavigationCompleted
  WV2_UNUSED(CoreWebView2, 21)  // add_ScriptDialogOpening
  WV2_UNUSED(CoreWebView2, 22)  // remove_ScriptDialogOpening
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                            EventRegistrationToken* token) = 0;
  // With the remove call a placeholder, the token from add_PermissionRequested has no use through
  // this declaration.
  WV2_UNUSED(CoreWebView2, 24)  // remove_PermissionRequested
  WV2_UNUSED(CoreWebView2, 25)  // add_ProcessFailed
  WV2_UNUSED(CoreWebView2, 26)  // remove_ProcessFailed
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  WV2_UNUSED(CoreWebView2, 28)  // RemoveScriptToExecuteOnDocumentCreated
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  // Returns before the image is complete; the stream must not be read until the handler has run.
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                                                   ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  WV2_UNUSED(CoreWebView2, 31)  // Reload
  WV2_UNUSED(CoreWebView2, 32)  // PostWebMessageAsJson
  WV2_UNUSED(CoreWebView2, 33)  // PostWebMessageAsString
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  // Slots 35 to 54 have to stay complete, or add_WebResourceRequested moves off 55 and the call
  // reaches some other method.
  WV2_UNUSED(CoreWebView2, 35)  // remove_WebMessageReceived
  WV2_UNUSED(CoreWebView2, 36)  // CallDevToolsProtocolMethod
  WV2_UNUSED(CoreWebView2, 37)  // get_BrowserProcessId
  WV2_UNUSED(CoreWebView2, 38)  // get_CanGoBack
  WV2_UNUSED(CoreWebView2, 39)  // get_CanGoForward
  WV2_UNUSED(CoreWebView2, 40)  // GoBack
  WV2_UNUSED(CoreWebView2, 41)  // GoForward
  WV2_UNUSED(CoreWebView2, 42)  // GetDevToolsProtocolEventReceiver
  WV2_UNUSED(CoreWebView2, 43)  // Stop
  WV2_UNUSED(CoreWebView2, 44)  // add_NewWindowRequested
  WV2_UNUSED(CoreWebView2, 45)  // remove_NewWindowRequested
  WV2_UNUSED(CoreWebView2, 46)  // add_DocumentTitleChanged
  WV2_UNUSED(CoreWebView2, 47)  // remove_DocumentTitleChanged
  WV2_UNUSED(CoreWebView2, 48)  // get_DocumentTitle
  WV2_UNUSED(CoreWebView2, 49)  // AddHostObjectToScript
  WV2_UNUSED(CoreWebView2, 50)  // RemoveHostObjectFromScript
  WV2_UNUSED(CoreWebView2, 51)  // OpenDevToolsWindow
  WV2_UNUSED(CoreWebView2, 52)  // add_ContainsFullScreenElementChanged
  WV2_UNUSED(CoreWebView2, 53)  // remove_ContainsFullScreenElementChanged
  WV2_UNUSED(CoreWebView2, 54)  // get_ContainsFullScreenElement
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
  // Keeps AddWebResourceRequestedFilter at slot 57. The event stays silent until a filter matches,
  // so a caller needs both the handler and the filter.
  WV2_UNUSED(CoreWebView2, 56)  // remove_WebResourceRequested
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
  WV2_UNUSED(CoreWebView2, 58)  // RemoveWebResourceRequestedFilter
  WV2_UNUSED(CoreWebView2, 59)  // add_WindowCloseRequested
  WV2_UNUSED(CoreWebView2, 60)  // remove_WindowCloseRequested
};

// The loader's export that creates the environment (the version query is in webview2_loader.h).
using CreateCoreWebView2EnvironmentWithOptionsFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
