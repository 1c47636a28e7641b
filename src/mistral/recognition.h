#pragma once
// The document recognition's reply read into pages: each page's Markdown and its images. Reading never
// fails: whatever lacks the expected shape is left out or read as empty.
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

struct PageImage {
  std::string id;   // as the page's Markdown refers to it
  std::string url;  // a data URL
};

struct RecognizedPage {
  std::string markdown;
  std::vector<PageImage> images;
};

RecognizedPage page_from(const Json& value);
std::optional<PageImage> image_from(const Json& value);
// The pages' texts in page order; the images are dropped with the pages.
std::vector<std::string> page_texts(std::vector<RecognizedPage> pages);
