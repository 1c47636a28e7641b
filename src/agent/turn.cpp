#include "agent/turn.h"

#include <cstdio>

#include "agent/answer_stream.h"
#include "agent/prompt.h"
#include "common/base64.h"
#include "common/platform.h"
#include "common/utf.h"
#include "core/log.h"
#include "core/page_calls.h"
#include "mistral/chat_stream.h"
#include "mistral/transcription.h"

namespace {

// A parsed "5" is unsigned, a 5 built in code is signed: both count, a negative or fractional one not.
std::optional<std::uint64_t> unsigned_of(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : separator) + part;
  return joined;
}

bool is_noise(const std::string& text) {
  size_t letters = 0, pos = 0;
  while (pos < text.size() && letters < 2)
    if (utf::is_alphanumeric(utf::next(text, pos))) ++letters;
  return letters < 2;
}

// The document is data between its tags: a closing tag inside it must not end it early.
void append_document(std::string& out, std::string_view text) {
  static const std::string_view CLOSING = "</document";
  size_t from = 0;
  for (size_t at = text.find("</"); at != std::string_view::npos; at = text.find("</", at + 2)) {
    std::string_view here = text.substr(at, CLOSING.size());
    bool closing = here.size() == CLOSING.size();
    for (size_t i = 2; closing && i < CLOSING.size(); ++i)
      closing = (here[i] | 0x20) == CLOSING[i];
    if (!closing) continue;
    out.append(text, from, at + 1 - from);
    out += '\\';
    from = at + 1;
  }
  out.append(text, from);
}

std::string tag(std::uint64_t turn) { return "Tour " + std::to_string(turn); }
std::string tag(std::uint64_t turn, std::uint64_t exchange) {
  return tag(turn) + " (question " + std::to_string(exchange) + ")";
}

Result<std::string> transcribe_recording(const std::string& audio) {
  Result<std::string> wav = base64_decode_explained(audio);
  if (!wav) return Failure{std::string(UNREADABLE_RECORDING) + "\n" + wav.error()};
  return transcribe(*wav);
}

struct Words {
  std::optional<std::string> text;  // nothing: the turn ended with an error
};

// The question's words: the recording transcribed, or the typed text.
Words question_words(std::uint64_t turn, const AskRequest& ask, double started, const PageCallback& page) {
  if (!ask.audio) {
    std::string text = utf::trim(ask.text);
    log_info("agent", tag(turn, ask.id) + " : écrit « " + text + " »");
    return {text};
  }
  Result<std::string> heard = transcribe_recording(*ask.audio);
  if (!heard) {
    log_error("agent", tag(turn, ask.id) + " : transcription impossible : " + heard.error());
    if (AGENT_TURN.load() == turn) page(page_call::answer_end(ask.id, Json::array(), heard.error()));
    return {};
  }
  log_info("agent", tag(turn, ask.id) + " : entendu « " + *heard + " » (" + std::to_string(ask.audio->size() * 3 / 4) +
                        " octets audio, transcription " + TRANSCRIPTION_MODEL + " en " +
                        seconds(platform::monotonic_seconds() - started) + " s)");
  if (AGENT_TURN.load() == turn) page(page_call::heard(ask.id, *heard));
  return {*heard};
}

// What the request was built from, taken under the lock.
struct Request {
  Json body;
  std::string user;
  std::uint64_t document_number = 0;
  std::uint64_t titles_count = 0;
};

Request build_request(const ReaderState& state, const std::string& question) {
  std::lock_guard<std::mutex> hold(conversation_lock());
  const Conversation& record = conversation();
  Request request;
  request.user = user_text(state, record.titles_given, question);
  request.titles_count = std::max<std::uint64_t>(record.titles_given, state.titles.size());
  request.document_number = record.document_number;
  request.body = chat_request(record, request.user);
  return request;
}

std::string end_line(std::uint64_t turn, double sent_at, double started, bool first_sent, float first_seconds,
                     const StreamedAnswer& answer, bool current) {
  std::vector<std::string> labels = call_labels(answer.calls);
  double now = platform::monotonic_seconds();
  return tag(turn) + " : réponse en " + seconds(now - sent_at) + " s (première phrase à " +
         (first_sent ? seconds(first_seconds) + " s" : "—") + ", total depuis la question " + seconds(now - started) +
         " s), usage " + json_compact(answer.usage) + (current ? "" : ", INTERROMPUE par la personne") +
         "\nRéponse : " + utf::trim(answer.answer) + "\nCommandes : " + (labels.empty() ? "aucune" : join(labels, ", "));
}

}  // namespace

AskRequest read_ask(const Json& ask) {
  AskRequest read;
  read.id = unsigned_of(json_member(ask, "id")).value_or(0);
  if (const Json& audio = json_member(ask, "audio"); audio.is_string()) read.audio = audio.get<std::string>();
  else if (const Json& text = json_member(ask, "text"); text.is_string()) read.text = text.get<std::string>();
  const Json& state = json_member(ask, "state");
  read.state.titles = read_titles(json_member(state, "titles"));
  read.state.section = unsigned_of(json_member(state, "section")).value_or(1);
  read.state.done = json_member(state, "done") == true;
  read.state.held = json_member(state, "held") == true;
  if (const Json& settings = json_member(state, "settings"); settings.is_string())
    read.state.settings = settings.get<std::string>();
  return read;
}

std::string user_text(const ReaderState& state, std::uint64_t titles_given, const std::string& question) {
  size_t count = state.titles.size();
  std::string text;
  if (count == 0) {
    text = "[Lecteur : aucun chapitre n'est prêt.]\n";
  } else {
    text = std::string("[Lecteur : ") + (state.held ? "lecture interrompue par la conversation" : "lecture en pause") +
           ", chapitre " + std::to_string(state.section) + " " +
           (state.done ? "sur " + std::to_string(count)
                       : "; " + std::to_string(count) + " chapitres sont prêts, la suite est en préparation") +
           ".]\n";
  }
  if (titles_given < count)
    text += std::string("[") + (titles_given == 0 ? "Sommaire" : "Suite du sommaire") + " : " +
            join(numbered_titles(state.titles, titles_given), " ; ") + "]\n";
  if (state.settings) text += "[Réglages : " + *state.settings + "]\n";
  return text + question;
}

std::string system_text(const Conversation& record) {
  std::string text = std::string(SYSTEM_PROMPT) + "\n\n";
  if (record.document_text) {
    const std::string& document = *record.document_text;
    text.reserve(text.size() + document.size() + record.document_name.size() + 400);
    text += "Document ouvert : « " + record.document_name + " ».";
    if (utf::char_count(document) >= AGENT_TEXT_LIMIT)
      text += "\nCe document est très long : tu n'as que son début. Si tu ne trouves pas une information, dis que tu "
              "ne connais que le début du document.";
    text += "\n<document>\n";
    append_document(text, document);
    text += "\n</document>";
  } else if (record.document_number != 0) {
    text += "Le document « " + record.document_name +
            " » est encore en préparation : tu n'as pas son texte. Pour une question sur le document, dis à la "
            "personne de la poser de nouveau dans quelques instants.";
  } else {
    text += "Aucun document n'est ouvert. Pour une question sur un document, dis à la personne de déposer d'abord un "
            "document sur l'avatar.";
  }
  return text;
}

Json chat_request(const Conversation& record, const std::string& user) {
  Json messages = Json::array();
  messages.push_back({{"role", "system"}, {"content", system_text(record)}});
  for (const Json& message : record.history) messages.push_back(message);
  messages.push_back({{"role", "user"}, {"content", user}});
  return {{"max_tokens", 700},
          {"messages", std::move(messages)},
          {"model", AGENT_MODEL},
          {"prompt_cache_key",
           "lirelle-" + std::to_string(platform::process_id()) + "-" + std::to_string(record.document_number)},
          {"reasoning_effort", "low"},
          {"stream", true},
          {"temperature", 0.3},
          {"tool_choice", "auto"},
          {"tools", tools()}};
}

void append_exchange(Conversation& record, const std::string& user, std::uint64_t titles_count,
                     const std::string& answer, const std::vector<ToolCall>& calls) {
  record.history.push_back({{"role", "user"}, {"content", user}});
  record.titles_given = titles_count;
  Json reply = {{"role", REPLY_ROLE}, {"content", answer}};
  if (!calls.empty()) reply["tool_calls"] = history_tool_calls(calls);
  record.history.push_back(std::move(reply));
  for (const ToolCall& call : calls)
    record.history.push_back({{"role", "tool"}, {"name", call.name}, {"tool_call_id", call.id}, {"content", "Fait."}});
  if (record.history.size() <= HISTORY_LIMIT) return;
  log_info("agent", "Historique trop long : les plus anciens échanges sont oubliés.");
  size_t first = record.history.size() - HISTORY_KEEP;
  while (first < record.history.size() && record.history[first]["role"] != "user") ++first;
  record.history.erase(record.history.begin(), record.history.begin() + static_cast<std::ptrdiff_t>(first));
  record.titles_given = 0;
}

Json run_turn(std::uint64_t turn, const Json& ask_value, const PageCallback& page) {
  AskRequest ask = read_ask(ask_value);
  double started = platform::monotonic_seconds();
  Words words = question_words(turn, ask, started, page);
  if (!words.text) return nullptr;
  const std::string& question = *words.text;

  if (AGENT_TURN.load() != turn) {
    log_info("agent", tag(turn) +
                          " : annulé avant l'appel au modèle (la personne parle encore, ou le lecteur est fermé).");
    return nullptr;
  }
  if (is_noise(question)) {
    log_info("agent", tag(turn) + " : pas de mots, bruit ignoré.");
    page(page_call::answer_end(ask.id, Json::array({{{"name", "ignorer"}}}), std::nullopt));
    return nullptr;
  }

  Request request = build_request(ask.state, question);
  log_info("agent", tag(turn) + " : message au modèle " + AGENT_MODEL + " (" +
                        std::to_string(request.body["messages"].size() - 2) + " messages d'historique) :\n" +
                        request.user);

  double sent_at = platform::monotonic_seconds();
  StreamedAnswer answer;
  bool first_sent = false;
  float first_seconds = 0;
  ChunkContext context{answer, first_sent, first_seconds, sent_at, page, ask.id, turn, AGENT_TURN};
  Status streamed = post_chat_stream(request.body, [&](const Json& chunk) { return on_chat_chunk(context, chunk); });
  bool current = AGENT_TURN.load() == turn;

  std::string line = end_line(turn, sent_at, started, first_sent, first_seconds, answer, current);
  if (streamed) log_info("agent", line);
  else log_error("agent", line + "\nErreur : " + streamed.error());

  if (!current) return answer.usage;  // superseded: nothing more reaches the page or the history
  for (const std::string& sentence : cut_sentences(answer, true)) page(page_call::answer_text(ask.id, sentence));
  std::string kept_answer = utf::trim(std::string_view(answer.answer).substr(0, answer.cut));
  std::vector<ToolCall> kept = known_calls(answer.calls, current, tools());
  give_missing_ids(kept, turn);
  std::optional<std::string> error = streamed.error_or_none();
  if (!error && kept_answer.empty() && kept.empty()) error = std::string(NO_ANSWER) + "\nno text and no tool call";
  page(page_call::answer_end(ask.id, page_actions(kept), error));

  if (kept_answer.empty() && kept.empty()) return answer.usage;
  std::lock_guard<std::mutex> hold(conversation_lock());
  Conversation& record = conversation();
  if (record.document_number == request.document_number)
    append_exchange(record, request.user, request.titles_count, kept_answer, kept);
  return answer.usage;
}
