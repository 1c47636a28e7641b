/*
 * Reads a streamed chat reply piece by piece and passes each JSON chunk to a callback. Pieces may
 * break anywhere, so LineSplitter buffers them and yields whole lines; take_line checks and parses
 * one line and tells the loop whether to go on, stop or fail. An empty read marks the end of the
 * body.
 */
#include "mistral/chat_stream.h"

#include "common/utf.h"

bool LineSplitter::next_line(std::string& line) {
  size_t end = pending_.find('\n', start_);
  if (end == std::string::npos) {
    // Keep only the unfinished line, so a long stream does not pile up in memory.
    pending_.erase(0, start_);
    start_ = 0;
    return false;
  }
  // The first test keeps an empty line from looking at the character before it. With "ab\r\ncd"
  // and start_ 0, end is 3 and stop 2: the line is "ab" and the next search starts at 4.
  size_t stop = end > start_ && pending_[end - 1] == '\r' ? end - 1 : end;
  line.assign(pending_, start_, stop - start_);
  start_ = end + 1;
  return true;
}

bool LineSplitter::last_line(std::string& line) {
  if (start_ >= pending_.size()) return false;
  line.assign(pending_, start_);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  start_ = pending_.size();
  return true;
}

std::optional<Json> chat_chunk_of_line(std::string_view line) {
  if (!line.starts_with("data:")) return std::nullopt;
  // The closing marker, like anything else that is not JSON, is skipped.
  Json chunk = Json::parse(utf::trim(line.substr(5)), nullptr, false);
  if (chunk.is_discarded()) return std::nullopt;
  return chunk;
}

static const char* const INCOMPLETE = "La réponse de Mistral est incomplète.\n";

enum class LineOutcome { go_on, stop, broken };

static LineOutcome take_line(const std::string& line, const ChatChunkCallback& on_chunk) {
  // Checked on whole lines, since a read may end in the middle of a multi-byte character.
  if (!utf::is_valid(line)) return LineOutcome::broken;
  std::optional<Json> chunk = chat_chunk_of_line(line);
  if (!chunk) return LineOutcome::go_on;
  return on_chunk(*chunk) ? LineOutcome::go_on : LineOutcome::stop;
}

Status read_chat_stream(ReplyBody& body, const ChatChunkCallback& on_chunk) {
  LineSplitter lines;
  std::string line;
  for (;;) {
    Result<std::string> bytes = body.read_some();
    if (!bytes) return Failure{INCOMPLETE + bytes.error()};
    bool at_end = bytes->empty();
    lines.push(*bytes);
    // last_line is asked only at the end; earlier, a line without its LF may still be growing.
    while (at_end ? lines.next_line(line) || lines.last_line(line) : lines.next_line(line)) {
      switch (take_line(line, on_chunk)) {
        case LineOutcome::go_on: break;
        // A callback that has had enough ends the reading as a success, with the rest of the body
        // unread.
        case LineOutcome::stop: return {};
        case LineOutcome::broken: return Failure{std::string(INCOMPLETE) + "une ligne n'est pas de l'UTF-8 valide"};
      }
    }
    if (at_end) return {};
  }
}

Status post_chat_stream(const Json& request, const ChatChunkCallback& on_chunk) {
  Result<std::unique_ptr<ReplyBody>> reply =
      send_request("chat/completions", "application/json", json_compact(request));
  if (!reply) return Failure{reply.error()};
  return read_chat_stream(**reply, on_chunk);
}
