#pragma once
// The streamed answer of one turn: each chunk's text, tool-call pieces and usage folded in, the text
// cut into sentences that go to the page as soon as they are complete.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "agent/tools.h"
#include "common/json.h"

struct StreamedAnswer {
  std::string answer;
  std::vector<ToolCall> calls;
  Json usage;      // the last non-null "usage"; null until one arrives
  size_t cut = 0;  // bytes of the answer already cut into sentences and sent
};

// Without `final`, the complete sentences after the cut; with it, also the trimmed rest.
std::vector<std::string> cut_sentences(StreamedAnswer& answer, bool final);

using PageCallback = std::function<void(std::string script)>;

// What the chunk callback works on; the turn owns it for the length of the stream.
struct ChunkContext {
  StreamedAnswer& answer;
  bool& first_sentence_sent;
  float& first_sentence_seconds;
  double sent_at;  // monotonic seconds just before the request was sent
  const PageCallback& page;
  std::uint64_t exchange;
  std::uint64_t turn;
  const std::atomic<std::uint64_t>& current_turn;
};

// Folds one chunk in and sends its new sentences; false once the turn is no longer current.
bool on_chat_chunk(ChunkContext& context, const Json& chunk);
// The chunk's delta (empty when the chunk has another shape) folded into the answer.
void fold_delta(StreamedAnswer& answer, const Json& chunk);
