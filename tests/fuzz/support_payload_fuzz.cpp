// The "support:" payload the page sends: any text, JSON or not, with a recording of any Base64.
// The report always opens one mail, valid UTF-8, and hands the service only what decoded strictly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "common/utf.h"
#include "fuzz_support.h"
#include "report/support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::app_data();
  std::string payload = utf::make_valid(std::string_view(reinterpret_cast<const char*>(data), size));
  int mails = 0, transcriptions = 0;
  SupportSystem& system = support_system();
  system.transcribe = [&](std::string_view wav) -> Result<std::string> {
    ++transcriptions;
    if (!base64_decode(base64_encode(wav))) fuzz::fail("a recording that does not come back through Base64");
    return std::string(wav.size() % 2 ? "  " : "Le son ne marche plus.");
  };
  system.downloads_folder = [] { return std::optional<std::filesystem::path>(fuzz::app_data()); };
  system.run_tar = [](const std::vector<std::string>&) -> Result<ToolRun> { return Failure{"no tar here"}; };
  system.open_mail = [&](const std::string& subject, const std::string& body, const std::filesystem::path&) -> Status {
    ++mails;
    if (!utf::is_valid(subject) || !utf::is_valid(body)) fuzz::fail("a mail that is not valid UTF-8");
    return {};
  };
  system.warn = [](const std::string&) { fuzz::fail("a warning box although the mail opened"); };
  run_support_report(payload);
  if (mails != 1) fuzz::fail("not exactly one mail");
  if (transcriptions > 1) fuzz::fail("more than one transcription");
  fuzz::tidy_log();
  return 0;
}
