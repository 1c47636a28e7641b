// A dropped text file of any bytes: whatever its encoding rule (byte-order marks, UTF-8, the
// Windows code page), the text handed on is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf.h"
#include "fuzz_support.h"
#include "mistral/text_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!utf::is_valid(decode_text_file(bytes))) fuzz::fail("decode_text_file gave invalid UTF-8");
  for (ByteOrder order : {ByteOrder::little_endian, ByteOrder::big_endian}) {
    std::string out;
    decode_utf16_bytes(bytes, order, out);
    if (!utf::is_valid(out)) fuzz::fail("UTF-16 decoding gave invalid UTF-8");
  }
  std::string out;
  decode_windows_1252(bytes, out);
  if (!utf::is_valid(out)) fuzz::fail("Windows-1252 decoding gave invalid UTF-8");
  if (!utf::is_valid(utf::make_valid(bytes))) fuzz::fail("make_valid gave invalid UTF-8");
  return 0;
}
