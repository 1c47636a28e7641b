/*
 * Checks how loosely shaped JSON pages become recognized pages and then plain texts: members of
 * the wrong type are dropped, but no page is.
 */
#include <gtest/gtest.h>

#include "mistral/recognition.h"

// An image is kept only if both its id and its data are strings. Data starting with lower-case
// "data:" is left alone; anything else, even "DATA:" or "data" without the colon, gets the JPEG
// prefix.
TEST(Recognition, PagesAndImages) {
  // The J delimiter is needed because the markdown contains a parenthesis followed by a quote,
  // which would end a plain raw string.
  Json page = Json::parse(R"J({"markdown":"# T\n\n![img-0.jpeg](img-0.jpeg)","images":[
      {"id":"img-0.jpeg","image_base64":"data:image/png;base64,iVBO"},
      {"id":"img-1.jpeg","image_base64":"iVBO"},
      {"id":"img-2.jpeg","image_base64":"DATA:image/png;base64,x"},
      {"id":"img-3.jpeg","image_base64":"data"},
      {"id":7,"image_base64":"x"},
      {"image_base64":"x"},
      {"id":"img-6.jpeg"},
      "not an object"]})J");
  RecognizedPage read = page_from(page);
  EXPECT_EQ(read.markdown, "# T\n\n![img-0.jpeg](img-0.jpeg)");
  std::vector<std::pair<std::string, std::string>> images;
  for (const PageImage& image : read.images) images.emplace_back(image.id, image.url);
  EXPECT_EQ(images, (std::vector<std::pair<std::string, std::string>>{
                        {"img-0.jpeg", "data:image/png;base64,iVBO"},
                        {"img-1.jpeg", "data:image/jpeg;base64,iVBO"},
                        {"img-2.jpeg", "data:image/jpeg;base64,DATA:image/png;base64,x"},
                        {"img-3.jpeg", "data:image/jpeg;base64,data"},
                    }));
}

// The bare 7 still yields an empty page, so texts keep their page positions.
TEST(Recognition, OddPagesStillCount) {
  Json pages = Json::parse(R"([{"markdown":3},{"images":{"id":"x"}},7,{"markdown":"b","images":[]}])");
  std::vector<RecognizedPage> read;
  for (const Json& page : pages) read.push_back(page_from(page));
  ASSERT_EQ(read.size(), 4u);
  for (const RecognizedPage& page : read) EXPECT_TRUE(page.images.empty());
  EXPECT_EQ(page_texts(std::move(read)), (std::vector<std::string>{"", "", "", "b"}));
  EXPECT_TRUE(page_texts({}).empty());
}
