#pragma once
// The "reader" scheme: the page for every path, and the set-up clips under /onboarding/. Every
// answer comes from the program's own memory; a request is never refused.
#include <functional>
#include <string>
#include <string_view>

// The assembled reader page, served byte for byte.
extern const std::string_view& READER_PAGE;

// The reader's own origin: the only one whose messages, drops and permission requests are taken.
inline constexpr std::string_view READER_ORIGIN = "reader://localhost";
inline constexpr std::string_view READER_START_URL = "reader://localhost/";

struct ReaderRequest {
  std::string_view uri;  // the only part of a request that is read
};

struct ReaderResponse {
  int status = 200;
  std::string content_type;  // empty: no header at all
  std::string_view body;     // constant data, never copied
};

using ReaderResponder = std::function<void(const ReaderResponse&)>;

// Builds the answer and hands it to respond exactly once, before returning.
void serve_reader_request(const ReaderRequest& request, const ReaderResponder& respond);

// The path of a URI: without scheme, authority, query and fragment; "/" when empty.
std::string reader_uri_path(std::string_view uri);

// Whether a document URI (a message's source, a permission request's URI) belongs to the
// reader's origin: scheme "reader", host "localhost", no port and no user part.
bool is_reader_origin(std::string_view uri);
