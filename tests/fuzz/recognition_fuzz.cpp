// The document recognition's reply, through the whole document job: the reply's bytes as the
// service could send them, then the pages, their texts and the narration of the parts (answered
// with a fixed reply). Every event the page gets is well formed and the job always ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/platform.h"
#include "common/utf.h"
#include "fuzz_support.h"
#include "mistral/document_job.h"

namespace {

const char* const NARRATION_REPLY =
    R"({"choices":[{"message":{"content":"{\"sections\":[{\"titre\":\"Un\",\"texte\":\"Deux.\"}]}"}}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path document = [] {
    std::filesystem::path path = fuzz::app_data() / "lettre.pdf";
    (void)platform::write_file(path, "%PDF-1.4 un petit document");
    return path;
  }();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  set_http_exchange([&](const HttpRequest& request) -> Result<std::unique_ptr<ReplyBody>> {
    if (request.url.ends_with("/ocr"))
      return std::unique_ptr<ReplyBody>(new fuzz::PiecesBody(200, fuzz::pieces_of(input)));
    return std::unique_ptr<ReplyBody>(new fuzz::PiecesBody(200, {NARRATION_REPLY}));
  });
  bool ended = false;
  run_document_job(
      document,
      [&](Json event) {
        if (!event.is_object() || !event.contains("type") || !event["type"].is_string())
          fuzz::fail("an event without its type");
        std::string type = event["type"].get<std::string>();
        if (ended) fuzz::fail("an event after the end");
        if (type == "done" || type == "error") ended = true;
        if (!utf::is_valid(json_compact(event))) fuzz::fail("an event that is not valid UTF-8");
      },
      [] { return true; });
  set_http_exchange({});
  if (!ended) fuzz::fail("the job ended without done or error");
  fuzz::tidy_log();
  return 0;
}
