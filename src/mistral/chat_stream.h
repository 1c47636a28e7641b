#pragma once
// The streamed chat: one request, then the reply read as "data:" lines, each JSON chunk handed to
// the caller as soon as its line is complete.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "mistral/transport.h"

// Takes one chunk (valid during the call); returns false to stop reading.
using ChatChunkCallback = std::function<bool(const Json& chunk)>;

// Blocks until the stream ends, the callback returns false, or the reading fails ("incomplète");
// chunks delivered before a failure stay delivered.
Status post_chat_stream(const Json& request, const ChatChunkCallback& on_chunk);

// The reading half, over any reply body.
Status read_chat_stream(ReplyBody& body, const ChatChunkCallback& on_chunk);

// Cuts arriving bytes into lines, whatever the chunk boundaries.
class LineSplitter {
 public:
  void push(std::string_view bytes) { pending_ += bytes; }
  // The next complete line without its "\n" or "\r\n"; false when none is complete yet.
  bool next_line(std::string& line);
  // At the end of the body: the last line when it had no line feed.
  bool last_line(std::string& line);

 private:
  std::string pending_;
  size_t start_ = 0;
};

// The chunk of one line: the JSON value after "data:", or nothing for a line to skip.
std::optional<Json> chat_chunk_of_line(std::string_view line);
