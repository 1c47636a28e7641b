#pragma once
// The only road to the speech and language service: one POST with the user's key, retries of the
// statuses by which the service asks to try again later, timing logs, and French error texts.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

// The body of a reply whose status was accepted (200 to 299), read by the caller.
class ReplyBody {
 public:
  virtual ~ReplyBody() = default;
  virtual int status() const = 0;
  // The reply's Content-Type, empty when it has none.
  virtual std::string content_type() const { return {}; }
  // The bytes that have arrived, waiting for at least one; empty at the end of the body. Fails with
  // the HTTP client's description when the connection breaks or the call's deadline passes.
  virtual Result<std::string> read_some() = 0;
};

// The whole body; fails when it is longer than limit bytes or the reading breaks.
Result<std::string> read_all(ReplyBody& body, size_t limit);
// The reply's bytes as UTF-8 text: invalid sequences are replaced only when the reply says it is
// text ("text/..."); otherwise invalid bytes give nothing.
std::optional<std::string> reply_as_text(const ReplyBody& body, std::string bytes);

// path is relative ("ocr", "chat/completions", "audio/speech", "audio/transcriptions").
Result<std::unique_ptr<ReplyBody>> send_request(std::string_view path, std::string_view content_type,
                                                std::string_view body);
// Sends the request as compact JSON and parses the reply.
Result<Json> post_json(std::string_view path, const Json& request);
// The same for a request already printed as compact JSON (a large body built without a second copy).
Result<Json> post_printed_json(std::string_view path, std::string_view printed);

// The answer text of a non-streamed chat reply; never fails.
std::string reply_text(const Json& reply);
// The "text" strings of an array of content parts, joined with nothing between them.
std::string content_parts_text(const Json& parts);

// The base URL ending in "/v1", fixed when the program is built. Tests that reach the stand-in
// service point every request of the process at it instead.
std::string service_base_url();
void set_service_base_url(std::string url);
