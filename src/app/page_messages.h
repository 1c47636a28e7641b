#pragma once
// The one dispatcher of the plain text messages that the reader page posts. UI thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Logs the message by its prefix (never the key, the speech texts, the recordings or the clips),
// then carries it out.
void handle_page_message(const std::string& message);

// The close of the page's "close" and "support:" and of the reader window's WM_CLOSE.
void close_reader();
