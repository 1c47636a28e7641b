// The service's HTTP client on Windows: WinHTTP, one session for the process. Redirects and proxies
// are handled here rather than by WinHTTP, so that the key never follows a redirect to another host
// and the proxy variables mean what they mean elsewhere.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

#include "common/platform.h"
#include "common/win_text.h"
#include "mistral/http.h"
#include "mistral/http_rules.h"

#ifndef LIRELLE_VERSION
// Must be a string literal, because it is joined to "Lirelle/" at compile time; "0" stands in when
// the build does not define it.
#define LIRELLE_VERSION "0"
#endif

namespace {

// WinHTTP's codes have no system text under Wine, so the descriptions are ours, in French: the
// page shows them under the error.
std::string winhttp_error_text(DWORD code) {
  // The Winsock timeout shares the text of WinHTTP's own. Codes without a text here fall through
  // to the system's description.
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT: return "le délai d'attente est dépassé";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "le nom du serveur est introuvable";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "le serveur est injoignable";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "la connexion a été coupée";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "la réponse du serveur est illisible";
    case ERROR_WINHTTP_INVALID_URL: return "l'adresse n'est pas valide";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "le protocole de l'adresse n'est pas pris en charge";
    case ERROR_WINHTTP_SECURE_FAILURE: return "la connexion sécurisée a échoué";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "le canal sécurisé n'a pas pu être établi";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "le certificat du serveur n'est pas reconnu";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "le certificat du serveur est celui d'un autre nom";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "le certificat du serveur a expiré ou n'est pas encore valide";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return "le certificat du serveur a été révoqué";
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return "le certificat du serveur n'est pas valide";
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return "le serveur demande un certificat client";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "l'opération a été annulée";
    case ERROR_WINHTTP_SHUTDOWN: return "le client HTTP est en cours d'arrêt";
    case ERROR_WINHTTP_INCORRECT_HANDLE_STATE: return "la requête n'était pas dans le bon état";
    case ERROR_WINHTTP_REDIRECT_FAILED: return "la redirection a échoué";
    case ERROR_WINHTTP_RESEND_REQUEST: return "la requête doit être renvoyée";
    case ERROR_WINHTTP_INTERNAL_ERROR: return "erreur interne du client HTTP";
    case ERROR_NOT_ENOUGH_MEMORY: return "mémoire insuffisante";
    default: return win::system_error_text(code);
  }
}

// Callers pass GetLastError() as an argument, so the code is read before the string building in
// here can change it. A timed-out send gives "WinHttpSendRequest : le délai d'attente est dépassé
// (12002)".
std::string failure(const char* call, DWORD code) {
  return std::string(call) + " : " + winhttp_error_text(code) + " (" + std::to_string(code) + ")";
}

const char* const DEADLINE_PASSED = "délai dépassé : le temps accordé à l'appel est écoulé";

// Sole owner of a WinHTTP handle. Declaring the moves removes the copies, so no two objects close
// the same handle.
struct Handle {
  HINTERNET value = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET h) : value(h) {}
  Handle(Handle&& other) noexcept : value(other.value) { other.value = nullptr; }
  Handle& operator=(Handle&& other) noexcept {
    // The previous handle passes to other and is closed when that one is destroyed.
    std::swap(value, other.value);
    return *this;
  }
  ~Handle() {
    if (value) WinHttpCloseHandle(value);
  }
};

bool set_dword(HINTERNET handle, DWORD option, DWORD value) {
  return WinHttpSetOption(handle, option, &value, sizeof value);
}

// One WinHTTP session for each way out (direct, or through one proxy): a proxy set on a request
// handle is ignored under Wine, while a session's named proxy works everywhere.
struct HttpAgent {
  // Filled in before the agent is first handed out and not changed afterwards, so it is read
  // without the lock.
  ProxySettings proxies;
  std::mutex lock;
  std::map<std::string, HINTERNET> sessions;  // by proxy "host:port", "" for direct

  Result<HINTERNET> session_for(const std::string& proxy) {
    // Held while a session is opened as well, so two threads asking for the same proxy at once
    // cannot open two. A failed opening is not stored, and the next call tries again.
    std::lock_guard<std::mutex> hold(lock);
    if (auto found = sessions.find(proxy); found != sessions.end()) return found->second;
    std::wstring agent_name = win::wide("Lirelle/" LIRELLE_VERSION), proxy_name = win::wide(proxy);
    HINTERNET session = proxy.empty()
                            ? WinHttpOpen(agent_name.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                          WINHTTP_NO_PROXY_BYPASS, 0)
                            : WinHttpOpen(agent_name.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy_name.c_str(),
                                          WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return Failure{failure("WinHttpOpen", GetLastError())};
    // Four narration and four image requests of a document, speech and an agent turn run at once.
    set_dword(session, WINHTTP_OPTION_MAX_CONNS_PER_SERVER, 32);
    // The same ceiling for HTTP/1.0 servers, which WinHTTP counts under a separate option.
    set_dword(session, WINHTTP_OPTION_MAX_CONNS_PER_1_0_SERVER, 32);
    sessions.emplace(proxy, session);
    return session;
  }
};

HttpAgent& http_agent() {
  // Built on first use and kept until the process ends; the proxy variables are read then, once.
  static HttpAgent* HTTP_AGENT = [] {
    // A static's initialiser runs once even when several threads send their first request
    // together. As the agent is never deleted, its sessions stay valid for threads still running
    // at exit.
    auto* agent = new HttpAgent;
    agent->proxies = proxy_settings_from([](const std::string& name) { return platform::get_env(name); });
    return agent;
  }();
  return *HTTP_AGENT;
}

// Milliseconds left before the deadline, at least 1 while any is left; 0 once it has passed.
DWORD time_left_ms(double deadline) {
  double left = deadline - platform::monotonic_seconds();
  if (left <= 0) return 0;
  // With 0.4 ms left the result is 1, since 0 would tell callers that the time is up. The upper
  // bound stays below the largest DWORD, 4,294,967,295.
  return static_cast<DWORD>(std::clamp(left * 1000, 1.0, 4e9));
}

// Bounds the next blocking call by the time left.
bool bound_by_deadline(HINTERNET request, double deadline) {
  // Measured afresh for each wait, so that many slow reads cannot add up to more than the whole
  // limit: 290 s into a 300 s call, the next wait gets 10,000 ms.
  DWORD left = time_left_ms(deadline);
  if (left == 0) return false;
  set_dword(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, left);
  set_dword(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, left);
  return true;
}

std::optional<std::string> header_text(HINTERNET request, DWORD query) {
  DWORD size = 0;
  // Called without a buffer to learn the size, so failing with ERROR_INSUFFICIENT_BUFFER is the
  // expected result; any other outcome is treated as an absent header.
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  // The first size counts the terminating null, the second does not, and both are in bytes.
  // "text/html" asks for 20 bytes, then reports 18, which leaves 9 characters.
  value.resize(size / sizeof(wchar_t));
  return win::narrow(value);
}

class WinReply : public ReplyBody {
 public:
  WinReply(Handle connect, Handle request, int status, double deadline)
      : connect_(std::move(connect)), request_(std::move(request)), status_(status), deadline_(deadline) {
    content_type_ = header_text(request_.value, WINHTTP_QUERY_CONTENT_TYPE).value_or("");
    if (std::optional<std::string> length = header_text(request_.value, WINHTTP_QUERY_CONTENT_LENGTH)) {
      try {
        // A length that cannot be parsed leaves expected_ empty, and the completeness check in
        // finish is then skipped.
        expected_ = std::stoull(*length);
      } catch (...) {
      }
    }
  }
  int status() const override { return status_; }
  std::string content_type() const override { return content_type_; }

  // An empty string means the end of the body, and calls after the end return it again. Each piece
  // holds at most 1 MiB; what has arrived beyond that waits for the next call.
  Result<std::string> read_some() override {
    if (ended_) return std::string();
    if (!bound_by_deadline(request_.value, deadline_)) return Failure{DEADLINE_PASSED};
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request_.value, &available))
      return Failure{failure("WinHttpQueryDataAvailable", GetLastError())};
    if (available == 0) return finish();
    // Exactly what has arrived: a larger read would wait for the buffer to fill.
    std::string piece(std::min<DWORD>(available, 1 << 20), '\0');
    DWORD got = 0;
    if (!WinHttpReadData(request_.value, piece.data(), static_cast<DWORD>(piece.size()), &got))
      return Failure{failure("WinHttpReadData", GetLastError())};
    if (got == 0) return finish();
    piece.resize(got);
    received_ += got;
    return piece;
  }

 private:
  Result<std::string> finish() {
    // Set before the length check, so a read after the failure returns an empty string. With 600
    // bytes received out of 1,000 announced, the caller gets an error instead of a cut body that
    // looks complete.
    ended_ = true;
    if (expected_ && received_ < *expected_)
      return Failure{"la connexion s'est fermée après " + std::to_string(received_) + " octets sur " +
                     std::to_string(*expected_)};
    return std::string();
  }

  // Members are destroyed in reverse order, so the request handle is closed before the connection
  // it was opened from.
  Handle connect_, request_;
  int status_;
  double deadline_;
  std::string content_type_;
  std::optional<std::uint64_t> expected_;
  std::uint64_t received_ = 0;
  bool ended_ = false;
};

// Url keeps the brackets of an IPv6 literal, but the host is handed to WinHttpConnect without
// them: "[::1]" becomes "::1".
std::string bare_host(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

Result<std::unique_ptr<ReplyBody>> http_post(const HttpRequest& request) {
  // One deadline covers every redirect and, passed on to WinReply, the reading of the body as
  // well.
  double deadline = platform::monotonic_seconds() + request.time_limit_seconds;
  HttpAgent& agent = http_agent();
  std::optional<Url> url = parse_url(request.url);
  if (!url) return Failure{"l'adresse n'est pas valide : " + request.url};
  // Each hop is compared with this first address, not with the hop before it. The key is left out
  // at another host and sent again if a later redirect returns to the origin.
  const Url origin = *url;
  std::wstring method = L"POST";
  std::string_view body = request.body;
  bool with_content_type = true;

  for (int redirects = 0;; ++redirects) {
    // Chosen again for each hop, since a redirect can lead to another scheme or to a host listed
    // in NO_PROXY.
    std::string proxy = proxy_for(agent.proxies, *url).value_or("");  // a bare host:port
    Result<HINTERNET> session = agent.session_for(proxy);
    if (!session) return Failure{session.error()};
    Handle connect(WinHttpConnect(*session, win::wide(bare_host(url->host)).c_str(),
                                  static_cast<INTERNET_PORT>(url->port), 0));
    if (!connect.value) return Failure{failure("WinHttpConnect", GetLastError())};
    Handle call(WinHttpOpenRequest(connect.value, method.c_str(), win::wide(url->target).c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   url->scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
    if (!call.value) return Failure{failure("WinHttpOpenRequest", GetLastError())};
    // Makes WinHTTP hand 3xx replies back, so that the loop can apply its own rules to them.
    set_dword(call.value, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);

    bool with_key = may_carry_authorization(origin, *url);
    std::string headers;
    for (const auto& [name, value] : request.headers) {
      // Names are compared exactly, so requests must spell "Authorization" and "Content-Type" this
      // way for the two rules to apply.
      if (name == "Authorization" && !with_key) continue;
      if (name == "Content-Type" && !with_content_type) continue;
      headers += name + ": " + value + "\r\n";
    }
    headers += "Accept: */*\r\n";
    std::wstring wide_headers = win::wide(headers);

    DWORD left = time_left_ms(deadline);
    if (left == 0) return Failure{DEADLINE_PASSED};
    // These timeouts are signed, while left can reach 4,000,000,000; without the cap at
    // 2,147,483,647 the cast would turn negative.
    WinHttpSetTimeouts(call.value, static_cast<int>(std::min<DWORD>(left, INT32_MAX)),
                       static_cast<int>(std::min<DWORD>(left, INT32_MAX)),
                       static_cast<int>(std::min<DWORD>(left, INT32_MAX)),
                       static_cast<int>(std::min<DWORD>(left, INT32_MAX)));
    bound_by_deadline(call.value, deadline);
    DWORD length = static_cast<DWORD>(body.size());
    // The -1 tells WinHTTP that the headers end in a null. Passing length twice announces a body
    // that is sent whole in this call, so the bytes behind the view must stay alive until it
    // returns.
    if (!WinHttpSendRequest(call.value, wide_headers.c_str(), static_cast<DWORD>(-1L),
                            length ? const_cast<char*>(body.data()) : WINHTTP_NO_REQUEST_DATA, length, length, 0))
      return Failure{failure("WinHttpSendRequest", GetLastError())};
    // Checked again because sending a large body may have used up much of the time.
    if (!bound_by_deadline(call.value, deadline)) return Failure{DEADLINE_PASSED};
    if (!WinHttpReceiveResponse(call.value, nullptr))
      return Failure{failure("WinHttpReceiveResponse", GetLastError())};

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(call.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return Failure{failure("WinHttpQueryHeaders", GetLastError())};

    if (is_redirect_status(static_cast<int>(status))) {
      std::optional<std::string> location = header_text(call.value, WINHTTP_QUERY_LOCATION);
      // A missing or unusable Location leaves next empty, and the 3xx reply is returned to the
      // caller like any other.
      std::optional<Url> next = location ? redirect_target(*url, *location) : std::nullopt;
      if (next) {
        // The count is 0 for the first request, so ten redirects are followed and the eleventh
        // fails.
        if (redirects == MAX_REDIRECTS) return Failure{"plus de 10 redirections"};
        if (!redirect_keeps_body(static_cast<int>(status))) {
          // These changes last for the rest of the chain: a 307 after a 303 repeats the GET
          // without a body.
          method = L"GET";
          body = {};
          with_content_type = false;
        }
        url = next;
        continue;
      }
    }
    // The reply takes over both handles, which stay open until it is destroyed. On a redirect they
    // are closed at the end of the iteration instead.
    return std::unique_ptr<ReplyBody>(
        std::make_unique<WinReply>(std::move(connect), std::move(call), static_cast<int>(status), deadline));
  }
}
