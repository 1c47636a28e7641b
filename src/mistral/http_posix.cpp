// The native build talks to no service: its tests replace the exchange (set_http_exchange).
#include "mistral/http.h"

Result<std::unique_ptr<ReplyBody>> http_post(const HttpRequest&) {
  return Failure{"pas de client HTTP dans cette version"};
}
