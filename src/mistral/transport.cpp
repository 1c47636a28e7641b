/*
 * Posts requests to the service and returns either a reply or a French error text. send_request
 * builds the request once, tries it up to three times through the current exchange and returns an
 * accepted reply unread; the caller then drains it with read_all. post_json and post_printed_json
 * add that reading and the parsing, while reply_text and content_parts_text pick the answer out of
 * parsed JSON. The base URL, the exchange and the retry sleep are shared by the whole process and
 * replaced through the setters.
 */
#include "mistral/transport.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "common/platform.h"
#include "common/utf.h"
#include "core/log.h"
#include "mistral/errors.h"
#include "mistral/http.h"
#include "mistral/keys.h"

#ifndef LIRELLE_DEFAULT_SERVICE_BASE_URL
#define LIRELLE_DEFAULT_SERVICE_BASE_URL "https://api.mistral.ai/v1"
#endif

static const double CALL_TIME_LIMIT_SECONDS = 300;
static const size_t REFUSAL_BODY_LIMIT = 10485760;   // 10 MiB
static const size_t JSON_REPLY_LIMIT = 524288000;    // 500 MiB: a recognised document with its images
static const size_t REFUSAL_DETAIL_CHARS = 400;
static const char* const UNREACHABLE = "Je n'arrive pas à joindre Mistral. Vérifiez la connexion à Internet.";

namespace {
// Guards the three variables below. Readers copy a value out under the lock and use the copy after
// releasing it, so a slow request or a long sleep does not block a setter.
std::mutex SEAM_LOCK;
std::string BASE_URL = LIRELLE_DEFAULT_SERVICE_BASE_URL;
HttpExchange EXCHANGE;
std::function<void(int)> RETRY_SLEEP;

// An empty EXCHANGE means the real http_post, so setting an empty function restores it.
HttpExchange current_exchange() {
  std::lock_guard<std::mutex> hold(SEAM_LOCK);
  if (EXCHANGE) return EXCHANGE;
  return http_post;
}

void retry_sleep(int seconds) {
  std::function<void(int)> sleep;
  {
    // The lock is held for the copy only; sleeping under it would stall every other request and
    // setter for seconds.
    std::lock_guard<std::mutex> hold(SEAM_LOCK);
    sleep = RETRY_SLEEP;
  }
  if (sleep) sleep(seconds);
  else std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

std::string seconds_text(double seconds) {
  char text[32];
  // Narrowed to float before printing, so the two decimals are those of the single-precision
  // value.
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(static_cast<float>(seconds)));
  return text;
}

// The first 400 characters of a refusal's body; empty when it cannot be read.
std::string refusal_detail(ReplyBody& reply) {
  Result<std::string> body = read_all(reply, REFUSAL_BODY_LIMIT);
  if (!body) return {};
  std::optional<std::string> text = reply_as_text(reply, std::move(*body));
  return text ? utf::first_chars(*text, REFUSAL_DETAIL_CHARS) : std::string();
}
}  // namespace

std::optional<std::string> reply_as_text(const ReplyBody& body, std::string bytes) {
  // Valid UTF-8 is accepted whatever the Content-Type says; the type matters only for invalid
  // bytes.
  if (utf::is_valid(bytes)) return bytes;
  std::string type = utf::trim(body.content_type());
  // Lower-cases ASCII letters only, independent of the locale, so "Text/Plain; charset=x" passes
  // the prefix test.
  for (char& c : type) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (type.rfind("text/", 0) != 0) return std::nullopt;
  return utf::make_valid(bytes);
}

std::string service_base_url() {
  std::lock_guard<std::mutex> hold(SEAM_LOCK);
  return BASE_URL;
}

void set_service_base_url(std::string url) {
  std::lock_guard<std::mutex> hold(SEAM_LOCK);
  BASE_URL = std::move(url);
}

void set_http_exchange(HttpExchange exchange) {
  std::lock_guard<std::mutex> hold(SEAM_LOCK);
  EXCHANGE = std::move(exchange);
}

void set_retry_sleep(std::function<void(int seconds)> sleep) {
  std::lock_guard<std::mutex> hold(SEAM_LOCK);
  RETRY_SLEEP = std::move(sleep);
}

Result<std::string> read_all(ReplyBody& body, size_t limit) {
  std::string whole;
  for (;;) {
    Result<std::string> piece = body.read_some();
    if (!piece) return Failure{piece.error()};
    if (piece->empty()) return whole;
    // whole never grows beyond limit, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes held, a piece of 2 fits and a piece of 3 fails before it is appended.
    if (piece->size() > limit - whole.size())
      return Failure{"la réponse dépasse " + std::to_string(limit) + " octets"};
    whole += *piece;
  }
}

Result<std::unique_ptr<ReplyBody>> send_request(std::string_view path, std::string_view content_type,
                                                std::string_view body) {
  std::string route(path);
  std::optional<std::string> key = api_key();
  // Without a key nothing is sent.
  if (!key) {
    log_error("mistral", route + " : pas de clé API.");
    return Failure{NO_KEY};
  }
  HttpRequest request;
  request.url = service_base_url() + "/" + route;
  request.headers = {{"Authorization", "Bearer " + *key}, {"Content-Type", std::string(content_type)}};
  request.body = body;
  request.time_limit_seconds = CALL_TIME_LIMIT_SECONDS;
  // Taken once, so all attempts of this call use the same exchange even if it is replaced
  // meanwhile.
  HttpExchange exchange = current_exchange();

  for (int attempt = 0; attempt < 3; ++attempt) {
    double start = platform::monotonic_seconds();
    Result<std::unique_ptr<ReplyBody>> reply = exchange(request);
    std::string duration = seconds_text(platform::monotonic_seconds() - start);
    // A failed connection ends the call at once; only a reply with a busy status is tried again.
    if (!reply) {
      log_error("mistral", route + " : pas de connexion après " + duration + " s : " + reply.error());
      return Failure{std::string(UNREACHABLE) + "\n" + reply.error()};
    }
    int status = (*reply)->status();
    std::string code = std::to_string(status);
    if (status >= 200 && status <= 299) {
      log_info("mistral", route + " : code " + code + " en " + duration + " s (" + std::to_string(body.size()) +
                              " octets envoyés)");
      // The logged duration ends when the exchange returns and leaves out the caller's reading of
      // the body.
      return reply;
    }
    bool busy = status == 429 || (status >= 500 && status <= 599);
    // The third attempt skips this branch, so its busy status is reported below like any other
    // refusal.
    if (busy && attempt < 2) {
      // 3 s after the first attempt and 6 s after the second, so at most 9 s of waiting per call.
      int wait = 3 << attempt;
      log_warn("mistral", route + " : code " + code + " en " + duration + " s, nouvel essai dans " +
                              std::to_string(wait) + " s");
      reply->reset();  // dropped unread
      retry_sleep(wait);
      continue;
    }
    // An unreadable body gives an empty detail, so the status code is still reported.
    std::string detail = refusal_detail(**reply);
    log_error("mistral", route + " : code " + code + " en " + duration + " s : " + detail);
    // Tested after the logging: the log keeps the service's detail, while the user gets only the
    // message about the key.
    if (status == 401) return Failure{KEY_REFUSED};
    return Failure{"Mistral a refusé la demande (code " + code + ").\n" + detail};
  }
  return Failure{"Mistral a refusé la demande."};  // not reached: the third attempt is final
}

Result<Json> post_json(std::string_view path, const Json& request) {
  return post_printed_json(path, json_compact(request));
}

// Reading and parsing come after the retries, so a body that breaks off or does not parse fails
// without another attempt.
Result<Json> post_printed_json(std::string_view path, std::string_view printed) {
  Result<std::unique_ptr<ReplyBody>> reply = send_request(path, "application/json", printed);
  if (!reply) return Failure{reply.error()};
  Result<std::string> text = read_all(**reply, JSON_REPLY_LIMIT);
  if (!text) return Failure{"La réponse de Mistral est incomplète.\n" + text.error()};
  // Stricter than reply_as_text: invalid bytes are refused even when the Content-Type is text, so
  // nothing altered reaches the parser.
  if (!utf::is_valid(*text)) return Failure{"La réponse de Mistral est incomplète.\nla réponse n'est pas de l'UTF-8 valide"};
  try {
    return Json::parse(*text);
  } catch (const Json::exception& e) {
    return Failure{std::string("La réponse de Mistral est illisible.\n") + e.what()};
  }
}

// Parts that are not objects or have no string "text" are skipped, and the others keep their
// order.
std::string content_parts_text(const Json& parts) {
  std::string text;
  if (!parts.is_array()) return text;
  for (const Json& part : parts) {
    if (!part.is_object()) continue;
    auto found = part.find("text");
    if (found != part.end() && found->is_string()) text += found->get_ref<const std::string&>();
  }
  return text;
}

// Reads choices[0].message.content and ignores further choices. A step of the wrong shape gives an
// empty string, as does null content.
std::string reply_text(const Json& reply) {
  if (!reply.is_object()) return {};
  auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty()) return {};
  const Json& first = choices->front();
  if (!first.is_object()) return {};
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return {};
  auto content = message->find("content");
  if (content == message->end()) return {};
  // The content comes either as one string or as an array of parts; both forms give plain text.
  if (content->is_string()) return content->get<std::string>();
  if (content->is_array()) return content_parts_text(*content);
  return {};
}
