/*
 * Decides what answers a request of the reader scheme and whether a URI belongs to the reader. A
 * request's URI is cut down to its path; a known clip name selects that clip, and everything else
 * gets the page.
 */
#include "reader/protocol.h"

#include "reader/embedded.h"
#include "reader/onboarding.h"

// A reference, not a copy: bound at load time, so it is valid before any other initialisation.
const std::string_view& READER_PAGE = EMBEDDED_PAGE;

namespace {

constexpr std::string_view CLIP_PREFIX = "/onboarding/";
constexpr std::string_view CLIP_SUFFIX = ".mp3";

}  // namespace

std::string reader_uri_path(std::string_view uri) {
  size_t end = uri.find_first_of("?#");
  std::string_view rest = uri.substr(0, end);
  size_t scheme_end = rest.find("://");
  if (scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
    size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  } else if (size_t colon = rest.find(':'); colon != std::string_view::npos && colon < rest.find('/')) {
    rest.remove_prefix(colon + 1);  // "scheme:path", no authority
  }
  if (rest.empty()) return "/";
  return std::string(rest);
}

bool is_reader_origin(std::string_view uri) {
  if (!uri.starts_with(READER_ORIGIN)) return false;
  std::string_view after = uri.substr(READER_ORIGIN.size());
  return after.empty() || after.front() == '/' || after.front() == '?' || after.front() == '#';
}

void serve_reader_request(const ReaderRequest& request, const ReaderResponder& respond) {
  std::string path = reader_uri_path(request.uri);
  std::string_view p = path;
  if (p.size() >= CLIP_PREFIX.size() + CLIP_SUFFIX.size() && p.starts_with(CLIP_PREFIX) && p.ends_with(CLIP_SUFFIX)) {
    // "/onboarding/cle.mp3" has 19 characters: 19 - 12 - 4 leaves "cle". The size test above keeps
    // this subtraction from going below zero.
    std::string_view name = p.substr(CLIP_PREFIX.size(), p.size() - CLIP_PREFIX.size() - CLIP_SUFFIX.size());
    if (std::optional<std::string_view> clip = find_onboarding_clip(name)) {
      respond(ReaderResponse{200, "audio/mpeg", *clip});
      return;
    }
  }
  respond(ReaderResponse{200, "text/html; charset=utf-8", READER_PAGE});
}
