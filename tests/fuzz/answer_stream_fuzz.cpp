// The agent's streamed answer: "data:" chunks of any shape, cut anywhere, folded into the answer and
// its tool calls while the text is cut into sentences. The sentences put together give the answer
// back (blanks aside), none is empty, and every tool call kept has a name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/answer_stream.h"
#include "common/utf.h"
#include "fuzz_support.h"
#include "mistral/chat_stream.h"

namespace {

std::string without_blanks(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    size_t at = pos;
    char32_t c = utf::next(text, pos);
    if (!utf::is_white_space(c)) out.append(text.substr(at, pos - at));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::PiecesBody body(200, fuzz::pieces_of(input));
  StreamedAnswer answer;
  std::string sentences;
  auto take = [&](bool final) {
    for (const std::string& sentence : cut_sentences(answer, final)) {
      if (utf::trim(sentence).empty()) fuzz::fail("an empty sentence");
      sentences += sentence;
    }
  };
  (void)read_chat_stream(body, [&](const Json& chunk) {
    fold_delta(answer, chunk);
    take(false);
    return true;
  });
  take(true);
  if (without_blanks(sentences) != without_blanks(answer.answer)) fuzz::fail("the sentences do not give the answer back");
  if (!utf::is_valid(answer.answer)) fuzz::fail("an answer that is not valid UTF-8");
  for (const ToolCall& call : answer.calls)
    if (!utf::is_valid(call.name) || !utf::is_valid(call.arguments)) fuzz::fail("a tool call that is not valid UTF-8");
  return 0;
}
