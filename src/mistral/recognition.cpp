/*
 * Turns the parsed JSON of a recognition reply into pages, testing the type of each value before
 * reading it, so a wrong type costs one field or one image and not the page. page_from reads a
 * page and passes each entry of its images to image_from; page_texts then keeps only the Markdown.
 */
#include "mistral/recognition.h"

// Null stands for both a missing key and a value that is not an object. The pointer refers into
// value and must not outlive it.
static const Json* member(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::optional<PageImage> image_from(const Json& value) {
  const Json* id = member(value, "id");
  const Json* base64 = member(value, "image_base64");
  if (!id || !id->is_string() || !base64 || !base64->is_string()) return std::nullopt;
  const std::string& data = base64->get_ref<const std::string&>();
  // Only an exact lower-case "data:" marks a whole data URL; bare Base64 is taken for a JPEG.
  std::string url = data.rfind("data:", 0) == 0 ? data : "data:image/jpeg;base64," + data;
  return PageImage{id->get<std::string>(), std::move(url)};
}

RecognizedPage page_from(const Json& value) {
  RecognizedPage page;
  if (const Json* markdown = member(value, "markdown"); markdown && markdown->is_string())
    page.markdown = markdown->get<std::string>();
  if (const Json* images = member(value, "images"); images && images->is_array())
    for (const Json& image : *images)
      if (std::optional<PageImage> read = image_from(image)) page.images.push_back(std::move(*read));
  return page;
}

std::vector<std::string> page_texts(std::vector<RecognizedPage> pages) {
  std::vector<std::string> texts;
  texts.reserve(pages.size());
  // Moves out of the by-value parameter, so a caller that passes its pages with std::move avoids
  // copying the texts.
  for (RecognizedPage& page : pages) texts.push_back(std::move(page.markdown));
  return texts;
}
