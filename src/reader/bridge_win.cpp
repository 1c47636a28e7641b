/*
 * Filters what the web view raises before it reaches the program. Each handler takes the event's
 * arguments, checks that the sender belongs to the reader's origin, then pulls out one value: a
 * message text, a permission answer or a file path. A foreign sender gets S_OK with no callback,
 * so being ignored is not reported as an error. Failures of the web view's own calls are passed
 * back as their HRESULT.
 */
#include "reader/bridge.h"

#include "common/win_text.h"
#include "common/com_win.h"
#include "reader/protocol.h"

namespace {

bool from_reader_origin(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoString source;
  // A source that cannot be read counts as foreign, so the message is dropped.
  if (FAILED(args->get_Source(source.put()))) return false;
  return is_reader_origin(win::narrow(source.get()));
}

}  // namespace

HRESULT forward_page_message(ICoreWebView2WebMessageReceivedEventArgs* args, const PageMessageHandler& on_page_message) {
  if (!args) return E_INVALIDARG;
  if (!from_reader_origin(args)) return S_OK;
  CoString text;
  HRESULT result = args->TryGetWebMessageAsString(text.put());
  if (FAILED(result)) return result;  // not a string message
  on_page_message(win::narrow(text.get()));
  return S_OK;
}

COREWEBVIEW2_PERMISSION_STATE answer_permission(COREWEBVIEW2_PERMISSION_KIND kind) {
  // For example, a camera request yields DEFAULT, which the event handler below turns into no
  // answer at all.
  return kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                          : COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
}

HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args) {
  if (!args) return E_INVALIDARG;
  CoString uri;
  // The kind is not even asked for until the URI has passed the origin check.
  if (FAILED(args->get_Uri(uri.put())) || !is_reader_origin(win::narrow(uri.get()))) return S_OK;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  if (HRESULT result = args->get_PermissionKind(&kind); FAILED(result)) return result;
  COREWEBVIEW2_PERMISSION_STATE state = answer_permission(kind);
  // "Default" sets nothing, so the request keeps whatever the web view would do on its own.
  return state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT ? S_OK : args->put_State(state);
}

HRESULT on_page_file_message(ICoreWebView2WebMessageReceivedEventArgs* args, const PageFileHandler& on_file) {
  if (!args) return E_INVALIDARG;
  // The additional objects exist only on the second version of the arguments, so an older runtime
  // ends here with E_NOINTERFACE, before the origin is looked at.
  auto extended = ComPtr<ICoreWebView2WebMessageReceivedEventArgs>::copy(args)
                      .as<ICoreWebView2WebMessageReceivedEventArgs2>(wv2::IID_ICoreWebView2WebMessageReceivedEventArgs2);
  if (!extended) return E_NOINTERFACE;
  if (!from_reader_origin(args)) return S_OK;
  ComPtr<ICoreWebView2ObjectCollectionView> objects;
  if (HRESULT result = extended->get_AdditionalObjects(objects.put()); FAILED(result)) return result;
  if (!objects) return S_OK;
  UINT32 count = 0;
  if (HRESULT result = objects->get_Count(&count); FAILED(result)) return result;
  if (count == 0) return S_OK;  // a plain string message
  ComPtr<IUnknown> first;
  if (HRESULT result = objects->GetValueAtIndex(0, first.put()); FAILED(result)) return result;
  // The collection holds plain IUnknown objects; one that is not a file fails this query and
  // on_file is not called.
  ComPtr<ICoreWebView2File> file = first.as<ICoreWebView2File>(wv2::IID_ICoreWebView2File);
  if (!file) return E_NOINTERFACE;
  CoString path;
  if (HRESULT result = file->get_Path(path.put()); FAILED(result)) return result;
  on_file(win::narrow(path.get()));
  return S_OK;
}
