#include <gtest/gtest.h>

#include <map>

#include "mistral/http_rules.h"

TEST(HttpRules, ParsesUrls) {
  struct Case {
    const char* text;
    std::optional<Url> url;
  } cases[] = {
      {"https://api.example.ai/v1/ocr", Url{"https", "api.example.ai", 443, "/v1/ocr"}},
      {"HTTP://127.0.0.1:8123/v1/x?y=1#frag", Url{"http", "127.0.0.1", 8123, "/v1/x?y=1"}},
      {"http://[::1]:99", Url{"http", "[::1]", 99, "/"}},
      {"http://Host.Example", Url{"http", "host.example", 80, "/"}},
      {"ftp://host/x", std::nullopt},
      {"http://user:pw@host/", std::nullopt},
      {"http://host:0/", std::nullopt},
      {"http://host:99999/", std::nullopt},
      {"http://:80/", std::nullopt},
      {"host/x", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Url> url = parse_url(c.text);
    ASSERT_EQ(url.has_value(), c.url.has_value()) << c.text;
    if (!url) continue;
    EXPECT_EQ(url->scheme, c.url->scheme) << c.text;
    EXPECT_EQ(url->host, c.url->host) << c.text;
    EXPECT_EQ(url->port, c.url->port) << c.text;
    EXPECT_EQ(url->target, c.url->target) << c.text;
  }
}

TEST(HttpRules, RedirectTargetsAndTheKey) {
  Url from = *parse_url("https://api.example.ai/v1/ocr?x=1");
  struct Case {
    const char* location;
    const char* target;  // url_text of the result, or "" for none
    bool key;
  } cases[] = {
      {"/v2/ocr", "https://api.example.ai/v2/ocr", true},
      {"other", "https://api.example.ai/v1/other", true},
      {"https://API.example.ai/v3", "https://api.example.ai/v3", true},
      {"https://evil.example/v1/ocr", "https://evil.example/v1/ocr", false},
      {"//evil.example/x", "https://evil.example/x", false},
      {"http://api.example.ai/v1/ocr", "http://api.example.ai/v1/ocr", false},  // no key in clear text
      {"https://api.example.ai:8443/v1/ocr", "https://api.example.ai:8443/v1/ocr", false},
      {"https://api.example.ai.evil.example/", "https://api.example.ai.evil.example/", false},
      {"  ", "", false},
      {"gopher://x/", "", false},
  };
  for (const Case& c : cases) {
    std::optional<Url> to = redirect_target(from, c.location);
    if (!*c.target) {
      EXPECT_FALSE(to) << c.location;
      continue;
    }
    ASSERT_TRUE(to) << c.location;
    EXPECT_EQ(url_text(*to), c.target);
    EXPECT_EQ(may_carry_authorization(from, *to), c.key) << c.location;
  }
  EXPECT_TRUE(redirect_keeps_body(307));
  EXPECT_TRUE(redirect_keeps_body(308));
  EXPECT_FALSE(redirect_keeps_body(302));
  EXPECT_FALSE(is_redirect_status(304));
}

TEST(HttpRules, ProxyAddresses) {
  struct Case {
    const char* value;
    const char* address;  // "" for none
  } cases[] = {
      {"http://proxy.lan:3128", "proxy.lan:3128"},
      {"http://user:secret@proxy.lan:3128/", "proxy.lan:3128"},
      {"proxy.lan:8080", "proxy.lan:8080"},
      {"proxy.lan", "proxy.lan:80"},
      {"https://proxy.lan", "proxy.lan:443"},
      {" HTTP://Proxy.LAN:1 ", "proxy.lan:1"},
      {"socks5://proxy.lan:1080", ""},
      {"", ""},
      {"http://:3128", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(proxy_address(c.value).value_or(""), c.address) << c.value;
}

TEST(HttpRules, ProxyChoiceFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* url;
    const char* proxy;  // "" for a direct connection
  } cases[] = {
      {{{"HTTPS_PROXY", "http://p:1"}}, "https://api.example.ai/v1", "p:1"},
      {{{"https_proxy", "http://p:1"}}, "https://api.example.ai/v1", "p:1"},
      {{{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:2"}}, "https://a.b/", "upper:1"},
      {{{"HTTP_PROXY", "http://p:1"}}, "https://api.example.ai/v1", ""},
      {{{"HTTP_PROXY", "http://p:1"}}, "http://127.0.0.1:5/v1", "p:1"},
      {{{"ALL_PROXY", "http://all:9"}}, "https://a.b/", "all:9"},
      {{{"all_proxy", "http://all:9"}, {"HTTPS_PROXY", "h:1"}}, "https://a.b/", "h:1"},
      {{{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "example.ai"}}, "https://api.example.ai/", ""},
      {{{"HTTPS_PROXY", "p:1"}, {"no_proxy", "localhost, .example.ai"}}, "https://example.ai/", ""},
      {{{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "xample.ai"}}, "https://api.example.ai/", "p:1"},
      {{{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "*"}}, "https://api.example.ai/", ""},
      {{{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "127.0.0.1:8000"}}, "http://127.0.0.1:5/", ""},
      {{{"HTTPS_PROXY", "socks5://p:1"}}, "https://a.b/", ""},
      {{}, "https://a.b/", ""},
  };
  for (const Case& c : cases) {
    ProxySettings settings = proxy_settings_from([&](const std::string& name) -> std::optional<std::string> {
      auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    });
    EXPECT_EQ(proxy_for(settings, *parse_url(c.url)).value_or(""), c.proxy) << c.url;
  }
}
