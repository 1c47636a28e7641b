#pragma once
// One HTTP exchange under the transport: the platform's client (WinHTTP on Windows) sends one request,
// follows redirects, and returns the final reply once its status line and headers have arrived. The
// transport's retries, logs and error texts sit on top. Tests replace the exchange to script replies.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "mistral/transport.h"

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string_view body;
  double time_limit_seconds = 300;  // the whole call: connecting, sending, headers and the body
};

// The reply of any status. Fails, with the client's description, when nothing arrived.
using HttpExchange = std::function<Result<std::unique_ptr<ReplyBody>>(const HttpRequest&)>;

// The platform's client. The native build has none and fails every call.
Result<std::unique_ptr<ReplyBody>> http_post(const HttpRequest& request);

// Tests: replace the exchange and the wait between attempts; an empty function restores the real one.
void set_http_exchange(HttpExchange exchange);
void set_retry_sleep(std::function<void(int seconds)> sleep);
