#pragma once
// A read-only IStream over bytes that live as long as the program (the embedded page and clips),
// so the web view reads them in place. Free-threaded: the web view may read it on any thread.
#include <objidl.h>

#include <string_view>

#include "common/com_win.h"

ComPtr<IStream> make_constant_stream(std::string_view bytes);
