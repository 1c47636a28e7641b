#pragma once
// The portable rules of the HTTP client: URLs, where a redirect leads and what it may carry, and the
// proxy chosen from HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY (upper or lower case).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Url {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // lower case; an IPv6 literal keeps its brackets
  int port = 0;
  std::string target;  // path and query, beginning with "/"
};

std::optional<Url> parse_url(std::string_view text);
std::string url_text(const Url& url);
// The URL a Location header points to, relative to the URL that answered.
std::optional<Url> redirect_target(const Url& from, std::string_view location);
// The key goes only where it was meant to: same scheme, host and port.
bool may_carry_authorization(const Url& from, const Url& to);

inline constexpr int MAX_REDIRECTS = 10;
bool is_redirect_status(int status);
// 301, 302 and 303 turn a POST into a GET without a body; 307 and 308 repeat it as it was.
bool redirect_keeps_body(int status);

struct ProxySettings {
  std::string http;   // "host:port" or empty
  std::string https;  // "host:port" or empty
  std::vector<std::string> no_proxy;  // host names or domain suffixes, lower case
  bool no_proxy_all = false;          // NO_PROXY is "*"
};
ProxySettings proxy_settings_from(const std::function<std::optional<std::string>(const std::string&)>& get_env);
// "host:port" of the proxy for this URL, or nothing for a direct connection.
std::optional<std::string> proxy_for(const ProxySettings& settings, const Url& url);
// "host:port" from a proxy variable's value ("http://user:pw@host:port/", "host:port", "host"); nothing
// for a scheme the client cannot speak to a proxy (socks).
std::optional<std::string> proxy_address(std::string_view value);
