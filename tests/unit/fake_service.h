#pragma once
// A scripted stand-in for the HTTP exchange under the transport, for the native tests: each call
// records the request and answers with the next scripted reply of its route.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/platform.h"
#include "core/log.h"
#include "mistral/http.h"
#include "temp_appdata.h"

struct ScriptedReply {
  ScriptedReply(int status_ = 200, std::string body_ = {}, std::string content_type_ = "application/json",
                std::optional<std::string> failure_ = std::nullopt,
                std::optional<std::string> read_failure_ = std::nullopt)
      : status(status_), body(std::move(body_)), content_type(std::move(content_type_)),
        failure(std::move(failure_)), read_failure(std::move(read_failure_)) {}
  int status;
  std::string body;
  std::string content_type;
  std::optional<std::string> failure;       // the exchange fails before any reply
  std::optional<std::string> read_failure;  // the body breaks after its bytes
};

struct RecordedRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  double time_limit_seconds;
  std::string header(const std::string& name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return {};
  }
};

class ScriptedBody : public ReplyBody {
 public:
  explicit ScriptedBody(ScriptedReply reply) : reply_(std::move(reply)) {}
  int status() const override { return reply_.status; }
  std::string content_type() const override { return reply_.content_type; }
  Result<std::string> read_some() override {
    if (!sent_) {
      sent_ = true;
      if (!reply_.body.empty()) return reply_.body;
    }
    if (reply_.read_failure) return Failure{*reply_.read_failure};
    return std::string();
  }

 private:
  ScriptedReply reply_;
  bool sent_ = false;
};

// Installs itself as the exchange and the retry sleep for its lifetime. Replies are taken per route
// (the URL's last part after the base); a route without replies gets the responder's answer.
class FakeService {
 public:
  using Responder = std::function<ScriptedReply(const RecordedRequest&)>;

  FakeService() {
    set_http_exchange([this](const HttpRequest& request) { return exchange(request); });
    set_retry_sleep([this](int seconds) {
      std::lock_guard<std::mutex> hold(lock_);
      waits_.push_back(seconds);
    });
  }
  ~FakeService() {
    set_http_exchange({});
    set_retry_sleep({});
  }

  void queue(const std::string& route, std::vector<ScriptedReply> replies) {
    std::lock_guard<std::mutex> hold(lock_);
    for (ScriptedReply& reply : replies) queues_[route].push_back(std::move(reply));
  }
  void respond(Responder responder) {
    std::lock_guard<std::mutex> hold(lock_);
    responder_ = std::move(responder);
  }
  std::vector<RecordedRequest> requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }
  std::vector<int> waits() {
    std::lock_guard<std::mutex> hold(lock_);
    return waits_;
  }
  int peak_in_flight() {
    std::lock_guard<std::mutex> hold(lock_);
    return peak_;
  }

 private:
  Result<std::unique_ptr<ReplyBody>> exchange(const HttpRequest& request) {
    RecordedRequest recorded{request.url, request.headers, std::string(request.body), request.time_limit_seconds};
    std::string route = request.url.substr(request.url.find("/v1/") + 4);
    Responder responder;
    std::optional<ScriptedReply> reply;
    {
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(recorded);
      peak_ = std::max(peak_, ++in_flight_);
      auto& queue = queues_[route];
      if (!queue.empty()) {
        reply = std::move(queue.front());
        queue.pop_front();
      }
      responder = responder_;
    }
    if (!reply) reply = responder ? responder(recorded) : ScriptedReply{404, "no reply", "text/plain"};
    {
      std::lock_guard<std::mutex> hold(lock_);
      --in_flight_;
    }
    if (reply->failure) return Failure{*reply->failure};
    return std::unique_ptr<ReplyBody>(std::make_unique<ScriptedBody>(std::move(*reply)));
  }

  std::mutex lock_;
  std::map<std::string, std::deque<ScriptedReply>> queues_;
  Responder responder_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> waits_;
  int in_flight_ = 0, peak_ = 0;
};

inline std::string todays_log_text(const TempAppData& appdata) {
  return file_text(appdata.app_folder() / "logs" / log_file_relative_path(platform::local_now()));
}

// The log's lines without their time stamps ("INFO  [mistral] ...").
inline std::vector<std::string> log_lines(const TempAppData& appdata) {
  std::vector<std::string> lines;
  std::string text = todays_log_text(appdata);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line[0] == '\t' && !lines.empty()) lines.back() += "\n" + line.substr(1);
    else if (line.size() > 24) lines.push_back(line.substr(24));
    pos = end + 1;
  }
  return lines;
}

// The same, of one category only.
inline std::vector<std::string> log_lines_of(const TempAppData& appdata, const std::string& category) {
  std::vector<std::string> lines;
  for (std::string& line : log_lines(appdata))
    if (line.find("[" + category + "]") != std::string::npos) lines.push_back(std::move(line));
  return lines;
}
