// The streamed chat's "data:" lines, however the bytes are cut into pieces: the chunks read are
// the same as when the whole body comes at once, and reading never fails on what arrived whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "fuzz_support.h"
#include "mistral/chat_stream.h"

namespace {

std::vector<std::string> chunks_of(std::vector<std::string> pieces, Status* status) {
  fuzz::PiecesBody body(200, std::move(pieces));
  std::vector<std::string> chunks;
  *status = read_chat_stream(body, [&](const Json& chunk) {
    chunks.push_back(json_compact(chunk));
    return chunks.size() < 10000;
  });
  return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces = fuzz::pieces_of(input);
  std::string whole;
  for (const std::string& piece : pieces) whole += piece;
  Status cut_status, whole_status;
  std::vector<std::string> cut = chunks_of(pieces, &cut_status);
  std::vector<std::string> at_once = chunks_of({whole}, &whole_status);
  if (cut != at_once) fuzz::fail("the chunks depend on where the bytes were cut");
  if (bool(cut_status) != bool(whole_status)) fuzz::fail("the outcome depends on where the bytes were cut");

  // The line splitter alone: the lines put back together give the bytes, line ends aside.
  LineSplitter splitter;
  std::string line, joined;
  for (const std::string& piece : pieces) {
    splitter.push(piece);
    while (splitter.next_line(line)) joined += line + "\n";
  }
  if (splitter.last_line(line)) joined += line;
  std::string expected;
  for (size_t i = 0; i < whole.size(); ++i)
    if (!(whole[i] == '\r' && (i + 1 == whole.size() || whole[i + 1] == '\n'))) expected += whole[i];
  if (joined != expected) fuzz::fail("the lines do not give the bytes back");
  return 0;
}
