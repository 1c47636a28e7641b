#pragma once
// Starts the stand-in service (a Linux Python process) for one Windows test and talks to its control
// path. Wine gives no handle on a Linux process, so the stand-in is found by the port file it writes
// and told to stop over HTTP; it also stops by itself when left idle.
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "common/json.h"
#include "common/win_text.h"
#include "mistral/http.h"
#include "mistral/transport.h"

class ServiceStandIn {
 public:
  // options: further arguments of the stand-in, such as "--demo".
  explicit ServiceStandIn(const std::string& options = {}) {
    static std::atomic<int> counter{0};
    std::string name = "/tmp/lirelle-service-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(counter++) + ".port";
    std::string port_file_windows = "Z:" + name;
    for (char& c : port_file_windows)
      if (c == '/') c = '\\';
    DeleteFileW(win::wide(port_file_windows).c_str());
    std::string script = std::string(LIRELLE_SOURCE_DIR) + "/tests/stand-ins/service/service.py";
    std::wstring command = win::wide("Z:\\usr\\bin\\python3 " + script + " --port-file " + name + " --idle-seconds 300 " + options);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
      throw std::runtime_error("the stand-in service could not be started");
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    // Bounded wait for the port file (the stand-in writes it whole, by a rename).
    for (int i = 0; i < 1000 && port_ == 0; ++i) {
      HANDLE file = CreateFileW(win::wide(port_file_windows).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        char text[16] = {};
        DWORD got = 0;
        ReadFile(file, text, sizeof text - 1, &got, nullptr);
        CloseHandle(file);
        port_ = atoi(text);
      }
      if (port_ == 0) Sleep(10);
    }
    DeleteFileW(win::wide(port_file_windows).c_str());
    if (port_ == 0) throw std::runtime_error("the stand-in service did not start");
  }
  ~ServiceStandIn() { control("stop"); }
  ServiceStandIn(const ServiceStandIn&) = delete;
  ServiceStandIn& operator=(const ServiceStandIn&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string base_url() const { return origin() + "/v1"; }

  Json control(const std::string& command, const Json& request = Json::object()) {
    std::string body = json_compact(request);
    HttpRequest call;
    call.url = origin() + "/_control/" + command;
    call.headers = {{"Content-Type", "application/json"}};
    call.body = body;
    call.time_limit_seconds = 60;
    Result<std::unique_ptr<ReplyBody>> reply = http_post(call);
    if (!reply) return Json();
    Result<std::string> text = read_all(**reply, 1 << 30);
    if (!text) return Json();
    return Json::parse(*text, nullptr, false);
  }
  void queue(const std::string& route, const Json& replies) { control("queue", {{"route", route}, {"replies", replies}}); }
  Json requests() { return control("requests")["requests"]; }
  Json requests(const std::string& route) {
    Json all = requests(), picked = Json::array();
    for (const Json& request : all)
      if (request["route"] == route) picked.push_back(request);
    return picked;
  }
  Json peaks() { return control("peaks"); }

 private:
  int port_ = 0;
};

// The value of a recorded request's header, or nothing.
inline std::optional<std::string> recorded_header(const Json& request, const std::string& name) {
  for (const Json& pair : request["headers"]) {
    std::string key = pair[0];
    if (_stricmp(key.c_str(), name.c_str()) == 0) return pair[1].get<std::string>();
  }
  return std::nullopt;
}
