// Our WebView2 declarations against the published slot order: a method in the wrong slot would
// call the wrong function of the real runtime, and the stand-in, built from the same declarations,
// could not tell.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "reader/webview2.h"

namespace {

// GCC's pointer to a virtual member: 1 + the byte offset of its vtable entry.
template <class Member>
int slot_of(Member member) {
  // A member pointer here is two words: the encoded address and an adjustment to the object
  // pointer. The struct mirrors that pair so the first word can be read by name. Slot 5 with
  // 8-byte pointers sits at byte 40 of the vtable, so the first word holds 41.
  struct {
    std::uintptr_t pointer;
    // Not read, but it must be here for the struct to match the size of a member pointer.
    std::ptrdiff_t adjustment;
  } raw;
  // Stops the build where member pointers have another shape, instead of letting the copy below
  // read a wrong layout.
  static_assert(sizeof(Member) == sizeof(raw));
  // The language has no cast from a member pointer to an integer, so the bytes are copied out.
  std::memcpy(&raw, &member, sizeof raw);
  // A non-virtual member holds a plain code address, which would not normally leave 1 here; the
  // virtual case 41 % 8 does. It is EXPECT because ASSERT returns without a value and cannot be
  // used in a function returning int, so the row still gets a number and is compared as well.
  EXPECT_EQ(raw.pointer % sizeof(void*), 1u) << "not a virtual member";
  // Undoes the encoding: (41 - 1) / 8 gives slot 5. Dividing by the pointer size keeps the result
  // the same for 32-bit and 64-bit builds.
  return static_cast<int>((raw.pointer - 1) / sizeof(void*));
}

}  // namespace

// Slots count the inherited methods too. The three of IUnknown take 0 to 2, so the first method of
// an interface built directly on it is 3, as in CreateCoreWebView2Controller. A derived interface
// goes on from its base: Controller ends with get_CoreWebView2 at 25, so the first method of
// Controller2 is 26.
TEST(WebView2Declarations, MethodsSitInTheirPublishedSlots) {
  // The slots are computed while this table is built, so a "not a virtual member" failure is
  // reported before the loop below runs and without the row's name.
  struct Case {
    const char* name;
    // The published number is written out by hand in each row. Deriving it from the declarations
    // would move both sides together and hide a misplaced method.
    int slot, published;
  } cases[] = {
      {"ICoreWebView2::Navigate", slot_of(&ICoreWebView2::Navigate), 5},
      {"ICoreWebView2::add_PermissionRequested", slot_of(&ICoreWebView2::add_PermissionRequested), 23},
      {"ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
       slot_of(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27},
      {"ICoreWebView2::ExecuteScript", slot_of(&ICoreWebView2::ExecuteScript), 29},
      {"ICoreWebView2::CapturePreview", slot_of(&ICoreWebView2::CapturePreview), 30},
      {"ICoreWebView2::add_WebMessageReceived", slot_of(&ICoreWebView2::add_WebMessageReceived), 34},
      {"ICoreWebView2::add_WebResourceRequested", slot_of(&ICoreWebView2::add_WebResourceRequested), 55},
      {"ICoreWebView2::AddWebResourceRequestedFilter", slot_of(&ICoreWebView2::AddWebResourceRequestedFilter), 57},
      {"Controller::put_IsVisible", slot_of(&ICoreWebView2Controller::put_IsVisible), 4},
      {"Controller::get_Bounds", slot_of(&ICoreWebView2Controller::get_Bounds), 5},
      {"Controller::put_Bounds", slot_of(&ICoreWebView2Controller::put_Bounds), 6},
      {"Controller::MoveFocus", slot_of(&ICoreWebView2Controller::MoveFocus), 12},
      {"Controller::NotifyParentWindowPositionChanged",
       slot_of(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23},
      {"Controller::Close", slot_of(&ICoreWebView2Controller::Close), 24},
      {"Controller::get_CoreWebView2", slot_of(&ICoreWebView2Controller::get_CoreWebView2), 25},
      {"Controller2::get_DefaultBackgroundColor", slot_of(&ICoreWebView2Controller2::get_DefaultBackgroundColor), 26},
      {"Controller2::put_DefaultBackgroundColor", slot_of(&ICoreWebView2Controller2::put_DefaultBackgroundColor), 27},
      {"Environment::CreateCoreWebView2Controller", slot_of(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3},
      {"Environment::CreateWebResourceResponse", slot_of(&ICoreWebView2Environment::CreateWebResourceResponse), 4},
      {"Options::get_AdditionalBrowserArguments",
       slot_of(&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments), 3},
      {"Options::get_TargetCompatibleBrowserVersion",
       slot_of(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion), 7},
      {"Options::put_AllowSingleSignOnUsingOSPrimaryAccount",
       slot_of(&ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10},
      {"Options4::GetCustomSchemeRegistrations",
       slot_of(&ICoreWebView2EnvironmentOptions4::GetCustomSchemeRegistrations), 3},
      {"Options4::SetCustomSchemeRegistrations",
       slot_of(&ICoreWebView2EnvironmentOptions4::SetCustomSchemeRegistrations), 4},
      {"Scheme::get_SchemeName", slot_of(&ICoreWebView2CustomSchemeRegistration::get_SchemeName), 3},
      {"Scheme::get_TreatAsSecure", slot_of(&ICoreWebView2CustomSchemeRegistration::get_TreatAsSecure), 4},
      {"Scheme::GetAllowedOrigins", slot_of(&ICoreWebView2CustomSchemeRegistration::GetAllowedOrigins), 6},
      {"Scheme::get_HasAuthorityComponent",
       slot_of(&ICoreWebView2CustomSchemeRegistration::get_HasAuthorityComponent), 8},
      {"Scheme::put_HasAuthorityComponent",
       slot_of(&ICoreWebView2CustomSchemeRegistration::put_HasAuthorityComponent), 9},
      {"RequestArgs::get_Request", slot_of(&ICoreWebView2WebResourceRequestedEventArgs::get_Request), 3},
      {"RequestArgs::put_Response", slot_of(&ICoreWebView2WebResourceRequestedEventArgs::put_Response), 5},
      {"Request::get_Uri", slot_of(&ICoreWebView2WebResourceRequest::get_Uri), 3},
      {"Response::get_Content", slot_of(&ICoreWebView2WebResourceResponse::get_Content), 3},
      {"Response::get_StatusCode", slot_of(&ICoreWebView2WebResourceResponse::get_StatusCode), 6},
      {"MessageArgs::get_Source", slot_of(&ICoreWebView2WebMessageReceivedEventArgs::get_Source), 3},
      {"MessageArgs::TryGetWebMessageAsString",
       slot_of(&ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5},
      {"MessageArgs2::get_AdditionalObjects",
       slot_of(&ICoreWebView2WebMessageReceivedEventArgs2::get_AdditionalObjects), 6},
      {"Collection::get_Count", slot_of(&ICoreWebView2ObjectCollectionView::get_Count), 3},
      {"Collection::GetValueAtIndex", slot_of(&ICoreWebView2ObjectCollectionView::GetValueAtIndex), 4},
      {"File::get_Path", slot_of(&ICoreWebView2File::get_Path), 3},
      {"PermissionArgs::get_Uri", slot_of(&ICoreWebView2PermissionRequestedEventArgs::get_Uri), 3},
      {"PermissionArgs::get_PermissionKind", slot_of(&ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind), 4},
      {"PermissionArgs::get_State", slot_of(&ICoreWebView2PermissionRequestedEventArgs::get_State), 6},
      {"PermissionArgs::put_State", slot_of(&ICoreWebView2PermissionRequestedEventArgs::put_State), 7},
      {"ExecuteScriptCompleted::Invoke", slot_of(&ICoreWebView2ExecuteScriptCompletedHandler::Invoke), 3},
      {"ControllerCompleted::Invoke",
       slot_of(&ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke), 3},
  };
  // EXPECT lets one run list every misplaced method. One left out or added in an interface shifts
  // those declared after it, so the lowest failing slot of that interface shows where to look.
  for (const Case& c : cases) EXPECT_EQ(c.slot, c.published) << c.name;
}
