// Base64 from the page (recordings, clips): the strict decoder takes only canonical text, so what
// it accepts encodes back to the very same text; and any bytes, encoded, decode back to themselves.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (std::optional<std::string> decoded = base64_decode(input)) {
    if (base64_encode(*decoded) != input) fuzz::fail("accepted text that is not the encoding of its bytes");
  }
  std::string encoded = base64_encode(input);
  std::optional<std::string> back = base64_decode(encoded);
  if (!back || *back != input) fuzz::fail("encoded bytes did not decode back to themselves");
  std::string appended = "x";
  base64_append(appended, input);
  if (appended.compare(1, std::string::npos, encoded) != 0) fuzz::fail("base64_append differs from base64_encode");
  return 0;
}
