#include "agent/answer_stream.h"

#include "common/platform.h"
#include "common/utf.h"
#include "core/page_calls.h"

namespace {

constexpr size_t SENTENCE_MIN = 25;     // a shorter sentence joins the next one
constexpr size_t FIRST_CLAUSE_MIN = 50;  // the first cut may come at a comma once this long

bool is_sentence_end(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026'; }
bool is_clause_end(char32_t c) { return c == U',' || c == U':' || c == U';'; }

void fold_tool_piece(std::vector<ToolCall>& calls, const Json& piece) {
  const Json& id_value = json_member(piece, "id");
  std::string id;
  if (id_value.is_string() && id_value != "" && id_value != "null") id = id_value.get<std::string>();
  if (calls.empty() || (!id.empty() && id != calls.back().id)) calls.emplace_back();
  ToolCall& call = calls.back();
  if (!id.empty()) call.id = id;
  const Json& function = json_member(piece, "function");
  const Json& name = json_member(function, "name");
  if (call.name.empty() && name.is_string()) call.name = name.get<std::string>();
  const Json& arguments = json_member(function, "arguments");
  if (arguments.is_string()) call.arguments += arguments.get_ref<const std::string&>();
}

}  // namespace

void fold_delta(StreamedAnswer& answer, const Json& chunk) {
  const Json& usage = json_member(chunk, "usage");
  if (!usage.is_null()) answer.usage = usage;
  const Json& choices = json_member(chunk, "choices");
  if (!choices.is_array() || choices.empty()) return;
  const Json& delta = json_member(choices[0], "delta");

  const Json& content = json_member(delta, "content");
  if (content.is_string()) {
    answer.answer += content.get_ref<const std::string&>();
  } else if (content.is_array()) {
    for (const Json& part : content)
      if (const Json& text = json_member(part, "text"); text.is_string()) answer.answer += text.get_ref<const std::string&>();
  }
  const Json& tool_calls = json_member(delta, "tool_calls");
  if (tool_calls.is_array())
    for (const Json& piece : tool_calls) fold_tool_piece(answer.calls, piece);
}

std::vector<std::string> cut_sentences(StreamedAnswer& answer, bool final) {
  std::vector<std::string> sentences;
  std::string_view text = answer.answer;
  bool early_allowed = answer.cut == 0;
  size_t start = answer.cut;
  // Characters of the candidate so far, white space at its start not counted; the trailing blanks
  // are trimmed at a cut, so a blank only counts once something follows it.
  size_t pos = start;
  while (pos < text.size()) {
    char32_t c = utf::next(text, pos);
    size_t after = pos;
    bool follower_blank = false, has_follower = after < text.size();
    if (has_follower) {
      size_t peek = after;
      follower_blank = utf::is_white_space(utf::next(text, peek));
    }
    bool sentence = (is_sentence_end(c) && follower_blank) || c == U'\n';
    bool clause = early_allowed && is_clause_end(c) && follower_blank;
    if (!sentence && !clause) continue;
    std::string candidate = utf::trim(text.substr(start, after - start));
    size_t length = utf::char_count(candidate);
    if ((sentence && length >= SENTENCE_MIN) || (clause && length >= FIRST_CLAUSE_MIN)) {
      sentences.push_back(std::move(candidate));
      start = after;
      early_allowed = false;
    }
  }
  if (final) {
    std::string rest = utf::trim(text.substr(start));
    if (!rest.empty()) {
      sentences.push_back(std::move(rest));
      start = text.size();
    }
  }
  answer.cut = start;
  return sentences;
}

bool on_chat_chunk(ChunkContext& context, const Json& chunk) {
  fold_delta(context.answer, chunk);
  for (const std::string& sentence : cut_sentences(context.answer, false)) {
    if (!context.first_sentence_sent) {
      context.first_sentence_sent = true;
      context.first_sentence_seconds = static_cast<float>(platform::monotonic_seconds() - context.sent_at);
    }
    context.page(page_call::answer_text(context.exchange, sentence));
  }
  return context.current_turn.load() == context.turn;
}
