/*
 * Uploads a recording as a multipart form and reads the recognised text out of the JSON reply.
 * transcribe builds the body, sends it, reads the reply up to its limit, checks that it is text
 * and hands it to transcription_text. Each step that fails ends the call with its own error text.
 */
#include "mistral/transcription.h"

#include "common/json.h"
#include "common/utf.h"
#include "mistral/transport.h"

static const std::string INCOMPLETE = "La réponse de Mistral est incomplète.\n";

static void append_line(std::string& body, std::string_view text) {
  body += text;
  body += "\r\n";
}

// A delimiter in the body is the boundary with "--" in front. The content type names the same
// boundary in a separate literal, so the two must change together.
static void append_boundary_line(std::string& body) {
  body += "--";
  append_line(body, MULTIPART_BOUNDARY);
}

static void append_text_part(std::string& body, std::string_view name, std::string_view value) {
  append_boundary_line(body);
  body += "Content-Disposition: form-data; name=\"";
  body += name;
  append_line(body, "\"");
  // The empty line ends the part's headers; without it the value would be read as another header.
  append_line(body, "");
  append_line(body, value);
}

std::string transcription_body(std::string_view wav) {
  std::string body;
  // Room for the heads and the closing, so the recording is copied once.
  body.reserve(wav.size() + 500);
  append_text_part(body, "model", TRANSCRIPTION_MODEL);
  append_text_part(body, "language", "fr");
  append_boundary_line(body);
  append_line(body, "Content-Disposition: form-data; name=\"file\"; filename=\"question.wav\"");
  append_line(body, "Content-Type: audio/wav");
  append_line(body, "");
  body += wav;
  // This line break belongs to the delimiter and not to the recording. The "--" after the boundary
  // marks the end of the form.
  body += "\r\n--";
  body += MULTIPART_BOUNDARY;
  body += "--\r\n";
  return body;
}

// Only unparsable JSON is a failure. A reply that is not an object, or whose "text" is missing or
// not a string, gives an empty text, the same result as silence.
Result<std::string> transcription_text(std::string_view reply_body) {
  Json reply;
  try {
    reply = Json::parse(reply_body);
  } catch (const Json::exception& e) {
    return Failure{std::string("La réponse de Mistral est illisible.\n") + e.what()};
  }
  if (!reply.is_object()) return std::string();
  auto text = reply.find("text");
  if (text == reply.end() || !text->is_string()) return std::string();
  return utf::trim(text->get_ref<const std::string&>());
}

Result<std::string> transcribe(std::string_view wav) {
  std::string body = transcription_body(wav);
  Result<std::unique_ptr<ReplyBody>> reply = send_request("audio/transcriptions", TRANSCRIPTION_CONTENT_TYPE, body);
  if (!reply) return Failure{reply.error()};
  // send_request returns before the body is read, so a connection that breaks during the reading
  // shows up here and is not retried.
  Result<std::string> bytes = read_all(**reply, TRANSCRIPTION_REPLY_LIMIT);
  if (!bytes) return Failure{INCOMPLETE + bytes.error()};
  // Read like a refusal's body: only a text media type has its invalid sequences replaced.
  std::optional<std::string> text = reply_as_text(**reply, std::move(*bytes));
  if (!text) return Failure{INCOMPLETE + "la réponse n'est pas de l'UTF-8 valide"};
  return transcription_text(*text);
}
