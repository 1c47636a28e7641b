#pragma once
// The stand-in's speech routes: the state of a stream or of a group of held replies.
#include <optional>
#include <string>

#include "mistral/http.h"
#include "service_stand_in.h"

// The state kept under id; with ack, first records that the client took that event.
inline Json stand_in_stream_state(const ServiceStandIn& service, const std::string& id,
                                  std::optional<int> ack = std::nullopt) {
  Json request{{"id", id}};
  if (ack) request["ack"] = *ack;
  std::string body = json_compact(request);
  HttpRequest call;
  call.url = service.base_url() + "/_streams";
  call.headers = {{"Content-Type", "application/json"}};
  call.body = body;
  call.time_limit_seconds = 30;
  Result<std::unique_ptr<ReplyBody>> reply = http_post(call);
  if (!reply) return Json();
  Result<std::string> text = read_all(**reply, 1 << 20);
  return text ? Json::parse(*text, nullptr, false) : Json();
}
