#pragma once
// The three handlers between the web view and the rest of the program. Each takes only what comes
// from the reader's own origin; anything else is ignored. UI thread, raised by the web view.
// Windows builds only.
#include <functional>
#include <string>

#include "reader/webview2.h"

using PageMessageHandler = std::function<void(const std::string& message)>;
using PageFileHandler = std::function<void(const std::string& path)>;

// Every string message of the page, as UTF-8, to on_page_message, whatever its text.
HRESULT forward_page_message(ICoreWebView2WebMessageReceivedEventArgs* args, const PageMessageHandler& on_page_message);

// The microphone is allowed; every other kind is left to the web view's default handling.
COREWEBVIEW2_PERMISSION_STATE answer_permission(COREWEBVIEW2_PERMISSION_KIND kind);
// The permission event: answer_permission for the reader's origin, nothing for any other.
HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args);

// A message whose first additional object is a file: its path, as UTF-8, to on_file. Objects
// after the first are never looked at, and the message's text is not read.
HRESULT on_page_file_message(ICoreWebView2WebMessageReceivedEventArgs* args, const PageFileHandler& on_file);
