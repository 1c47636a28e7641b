#pragma once
// Test side of the stand-in runtime: its control functions, found in the loaded WebView2Loader.dll.
#include <string>
#include <vector>

#include "reader/webview2_loader.h"
#include "stand-ins/webview2/fake_control.h"

template <class Function>
Function* fake_function(const char* name) {
  Result<FARPROC> found = webview2_loader_function(name);
  return found ? reinterpret_cast<Function*>(reinterpret_cast<void*>(*found)) : nullptr;
}

inline std::vector<std::wstring> fake_calls() {
  std::vector<std::wstring> calls;
  int count = fake_function<FakeCallCount>("fake_call_count")();
  for (int i = 0; i < count; ++i) calls.emplace_back(fake_function<FakeCall>("fake_call")(i));
  return calls;
}
