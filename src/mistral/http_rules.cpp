/*
 * Works out addresses for the HTTP client by text alone, without touching the network or keeping
 * state. parse_url brings scheme, host and port to one form, which lets the redirect and proxy
 * rules compare them with plain equality. redirect_target resolves a Location against the URL that
 * answered, and proxy_for matches a URL against settings that proxy_settings_from has already
 * normalised. The environment is reached only through the function passed in. URLs and proxy
 * values share split_authority, which overwrites the port only when one is written.
 */
#include "mistral/http_rules.h"

#include <cctype>
#include <charconv>

static std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast matters: tolower is undefined for the negative values that bytes above 0x7F have
  // where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

static std::string trim_ascii(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(start, end - start + 1));
}

// host[:port] (an IPv6 literal in brackets); false when it is malformed.
static bool split_authority(std::string_view authority, std::string& host, int& port) {
  // Left empty when no port is written, and also for "host:"; port then keeps the default set by
  // the caller.
  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = lower_ascii(authority.substr(0, close + 1));
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port_text = rest.substr(1);
    }
  } else {
    size_t colon = authority.rfind(':');
    host = lower_ascii(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (host.empty()) return false;
  if (!port_text.empty()) {
    int value = 0;
    auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    // The end test refuses "80a", which from_chars would read as 80, and the range test refuses 0,
    // -1 and 65536.
    if (error != std::errc() || end != port_text.data() + port_text.size() || value <= 0 || value > 65535)
      return false;
    port = value;
  }
  return true;
}

std::optional<Url> parse_url(std::string_view text) {
  size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  Url url;
  url.scheme = lower_ascii(text.substr(0, scheme_end));
  // The default must be set before split_authority runs, since that replaces it only for an
  // explicit port.
  if (url.scheme == "http") url.port = 80;
  else if (url.scheme == "https") url.port = 443;
  else return std::nullopt;
  std::string_view rest = text.substr(scheme_end + 3);
  size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no credentials in URLs
  if (!split_authority(authority, url.host, url.port)) return std::nullopt;
  std::string_view target = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
  target = target.substr(0, target.find('#'));
  // The target must begin with a slash: a URL with nothing after the host gets "/", and "?x=1"
  // becomes "/?x=1".
  url.target = target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
  return url;
}

std::string url_text(const Url& url) {
  bool default_port = (url.scheme == "http" && url.port == 80) || (url.scheme == "https" && url.port == 443);
  return url.scheme + "://" + url.host + (default_port ? "" : ":" + std::to_string(url.port)) + url.target;
}

std::optional<Url> redirect_target(const Url& from, std::string_view location) {
  std::string text = trim_ascii(location);
  if (text.empty()) return std::nullopt;
  if (text.find("://") != std::string::npos) return parse_url(text);
  // Has to come before the single-slash test, which would take the host name for a path.
  if (text.rfind("//", 0) == 0) return parse_url(from.scheme + ":" + text);
  Url to = from;
  if (text.front() == '/') {
    to.target = text;
  } else {
    // The query goes first so that a slash inside it is not taken for a path separator. From
    // "/v1/ocr?x=a/b", the location "files" leads to "/v1/files".
    std::string base = from.target.substr(0, from.target.find('?'));
    to.target = base.substr(0, base.rfind('/') + 1) + text;
  }
  to.target = to.target.substr(0, to.target.find('#'));
  return to;
}

bool may_carry_authorization(const Url& from, const Url& to) {
  // Plain equality is enough because parse_url has lower-cased the names and filled in default
  // ports. Moving from http to https on the same host counts as a different place too.
  return from.scheme == to.scheme && from.host == to.host && from.port == to.port;
}

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool redirect_keeps_body(int status) { return status == 307 || status == 308; }

std::optional<std::string> proxy_address(std::string_view value) {
  std::string text = trim_ascii(value);
  if (text.empty()) return std::nullopt;
  size_t scheme_end = text.find("://");
  int port = 80;
  if (scheme_end != std::string::npos) {
    std::string scheme = lower_ascii(std::string_view(text).substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (scheme == "https") port = 443;
    text = text.substr(scheme_end + 3);
  }
  text = text.substr(0, text.find_first_of("/?#"));
  // The last "@" ends the credentials, so a password may contain one itself. They are dropped, not
  // passed on.
  if (size_t at = text.rfind('@'); at != std::string::npos) text = text.substr(at + 1);
  std::string host;
  if (!split_authority(text, host, port)) return std::nullopt;
  return host + ":" + std::to_string(port);
}

ProxySettings proxy_settings_from(const std::function<std::optional<std::string>(const std::string&)>& get_env) {
  auto either_case = [&](const std::string& upper) -> std::optional<std::string> {
    // The upper-case name wins. A blank value counts as unset, so the lower-case name is then
    // tried.
    for (const std::string& name : {upper, lower_ascii(upper)})
      if (std::optional<std::string> value = get_env(name); value && !trim_ascii(*value).empty()) return value;
    return std::nullopt;
  };
  ProxySettings settings;
  std::optional<std::string> all = either_case("ALL_PROXY");
  auto pick = [&](const char* name) {
    std::optional<std::string> value = either_case(name);
    if (!value) value = all;
    // ALL_PROXY stands in only for a variable that is unset. One that is set but unusable, such as
    // a socks address, gives an empty string and so a direct connection.
    return value ? proxy_address(*value).value_or("") : std::string();
  };
  settings.http = pick("HTTP_PROXY");
  settings.https = pick("HTTPS_PROXY");
  if (std::optional<std::string> no_proxy = either_case("NO_PROXY")) {
    std::string_view list = *no_proxy;
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::string entry = lower_ascii(trim_ascii(list.substr(0, comma)));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (entry == "*") {
        settings.no_proxy_all = true;
        continue;
      }
      // A port in an entry is not compared; a leading dot or "*." means the same as the bare domain.
      if (entry.rfind("*.", 0) == 0) entry.erase(0, 1);
      // Equal first and last positions mean one colon or none, so "::1" is not cut as if it had a
      // port. For "*.Intra.lan:8080" the steps give ".intra.lan:8080", ".intra.lan", then
      // "intra.lan".
      if (!entry.empty() && entry.front() != '[' && entry.find(':') == entry.rfind(':'))
        entry = entry.substr(0, entry.find(':'));
      if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
      if (!entry.empty()) settings.no_proxy.push_back(entry);
    }
  }
  return settings;
}

std::optional<std::string> proxy_for(const ProxySettings& settings, const Url& url) {
  const std::string& proxy = url.scheme == "https" ? settings.https : settings.http;
  if (proxy.empty() || settings.no_proxy_all) return std::nullopt;
  for (const std::string& entry : settings.no_proxy) {
    if (url.host == entry) return std::nullopt;
    // A suffix counts only after a dot: "intra.lan" covers "api.intra.lan" but not "myintra.lan".
    // The strict size test keeps the index of that dot from going below 0.
    if (url.host.size() > entry.size() && url.host.compare(url.host.size() - entry.size(), entry.size(), entry) == 0 &&
        url.host[url.host.size() - entry.size() - 1] == '.')
      return std::nullopt;
  }
  return proxy;
}
