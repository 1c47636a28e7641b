#pragma once
// The image stage of the document job: every image that the recognition returned is described by
// the chat model for a listener, up to four requests in flight, and the descriptions are put into
// the pages' Markdown in the order of the images, whichever request finishes first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "mistral/recognition.h"

struct ImageJob {
  std::string id;
  std::string url;  // a data URL, as the recognition gave it
  std::uint64_t page_index;
  std::string context;  // the first characters of the page's Markdown as recognised
};

// What one request gave. Only a reply that says so makes an image decorative: an empty answer or
// a failed request leaves a placeholder, so that the listener knows a picture was there.
struct ImageResult {
  enum class Kind {
    description,  // text: the description
    decorative,   // the model said the image carries no information
    not_asked,    // the document was replaced before the request
    empty,        // the reply held no text
    failure,      // text: the request's error text
  };
  Kind kind;
  std::string text;
};

inline constexpr size_t MAX_IMAGE_WORKERS = 4;
inline constexpr size_t PAGE_CONTEXT_CHARS = 1500;
extern const char* const IMAGE_MODEL;
extern const char* const IMAGE_PROMPT;
extern const char* const IMAGE_UNAVAILABLE;  // "[Image : sa description n'est pas disponible.]"

std::vector<ImageJob> image_jobs(const std::vector<RecognizedPage>& pages);
// Runs the stage on the calling thread's behalf (the document thread) and rewrites the pages'
// Markdown; logs one line per image, in job order.
void describe_images(const std::vector<ImageJob>& jobs, const std::function<bool()>& still_current,
                     std::vector<RecognizedPage>& pages);

Json image_request(const std::string& url, const std::string& context);
ImageResult describe_image(const std::string& url, const std::string& context);
// The reply's text read as a result: a description, the decorative marker, or nothing.
ImageResult answer_result(const std::string& answer);
bool says_decorative(const std::string& answer);
// The Markdown with text in the place of the image's own link "![…](id)", or appended after a
// blank line when there is no such link (an empty text then changes nothing).
std::string put_description(const std::string& markdown, const std::string& id, const std::string& text);
