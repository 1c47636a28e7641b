#pragma once
// WebView2Loader.dll, loaded at run time from the program's own folder only (never through a search
// that could pick up a planted copy). Windows builds only.
#include <windows.h>

#include <string>

#include "common/result.h"

// The loader module, loaded once for the process; the failure text says why it is not there.
Result<HMODULE> webview2_loader();
// One of the loader's exported functions, or why it cannot be had.
Result<FARPROC> webview2_loader_function(const char* name);
// The installed runtime's version as the loader reports it when asked without a browser folder.
Result<std::string> webview2_runtime_version();
