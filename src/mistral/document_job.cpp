/*
 * Takes one document from its path to the narration stage, reporting progress through the event
 * sink. run_document_job times and guards read_document, which gathers one text per page: a text
 * file is decoded directly, while any other type goes through recognise. The texts are joined for
 * the "document" event, then split into paragraphs, packed into parts and passed on as numbered
 * narration jobs. still_current is asked before the images are described and before the narration,
 * so an overtaken job stops early and still counts as a success.
 */
#include "mistral/document_job.h"

#include <cstdio>
#include <system_error>

#include "common/base64.h"
#include "common/platform.h"
#include "common/utf.h"
#include "core/fault.h"
#include "core/log.h"
#include "mistral/images.h"
#include "mistral/narration.h"
#include "mistral/recognition.h"
#include "mistral/text_decoding.h"
#include "mistral/transport.h"

// The extern declaration in the included header gives this const external linkage; without it the
// name would be private to this file.
const char* const RECOGNITION_MODEL = "mistral-ocr-latest";

static const char* const UNSUPPORTED =
    "Je ne sais pas lire ce type de fichier.\nFormats acceptés : PDF, Word, PowerPoint, images, texte.";
static const char* const INTERNAL_FAILURE = "La préparation du document s'est arrêtée sur une erreur interne.";

// Extensions are in lower case because recognised_type compares them exactly with what
// lower_extension returns. The third column serves twice in a request: as the value of "type" and
// as the name of the key that holds the data URL.
static const DocumentType RECOGNISED_TYPES[] = {
    {"pdf", "application/pdf", "document_url"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "document_url"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation", "document_url"},
    {"png", "image/png", "image_url"},
    {"jpg", "image/jpeg", "image_url"},
    {"jpeg", "image/jpeg", "image_url"},
    {"webp", "image/webp", "image_url"},
    {"avif", "image/avif", "image_url"},
};

void send_status(const EventSink& on_event, const std::string& text) {
  on_event(Json{{"type", "status"}, {"text", text}});
}

// "Rapport.PDF" gives "pdf" and "a.tar.gz" gives "gz". A name whose only dot comes first, such as
// ".pdf", has no extension, and neither has one that ends in its dot.
std::string lower_extension(const std::filesystem::path& path) {
  std::string name = platform::path_to_utf8(path.filename());
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string extension;
  std::string_view rest = std::string_view(name).substr(dot + 1);
  // Lower-casing can only make a table entry out of ASCII letters and the Kelvin sign (K to k);
  // every other character stays unequal to the table's ASCII names either way.
  for (size_t pos = 0; pos < rest.size();) {
    // The loop has no increment of its own: this call moves pos past the character it reads.
    char32_t c = utf::next(rest, pos);
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    else if (c == 0x212A) c = 'k';
    utf::append(extension, c);
  }
  return extension;
}

bool is_text_extension(const std::string& extension) {
  return extension == "txt" || extension == "md" || extension == "markdown" || extension == "csv";
}

std::optional<DocumentType> recognised_type(const std::string& extension) {
  for (const DocumentType& type : RECOGNISED_TYPES)
    if (extension == type.extension) return type;
  return std::nullopt;
}

// Must describe the same request as recognition_request_text: a field added to one belongs in the
// other, at its sorted place.
Json recognition_body(const DocumentType& type, std::string bytes) {
  std::string url = std::string("data:") + type.mime + ";base64,";
  base64_append(url, bytes);
  std::string().swap(bytes);  // the file's bytes are not needed any more
  Json document = Json::object();
  document[type.object] = std::move(url);
  document["type"] = type.object;
  return Json{{"document", std::move(document)},
              {"extract_footer", true},
              {"extract_header", true},
              {"include_image_base64", true},
              {"model", RECOGNITION_MODEL}};
}

std::string recognition_request_text(const DocumentType& type, std::string bytes) {
  // Keys in sorted order, as json_compact prints them; the MIME type and Base64 need no escaping.
  std::string head = std::string("{\"document\":{\"") + type.object + "\":\"data:" + type.mime + ";base64,";
  std::string tail = std::string("\",\"type\":\"") + type.object +
                     "\"},\"extract_footer\":true,\"extract_header\":true,\"include_image_base64\":true,"
                     "\"model\":\"" + RECOGNITION_MODEL + "\"}";
  std::string text;
  // Base64 turns each started group of 3 bytes into 4 characters: 4 bytes give (4 + 2) / 3 * 4 =
  // 8. At the 52,428,800-byte limit that is 69,905,068 characters, reserved once so that the
  // appends never reallocate.
  text.reserve(head.size() + (bytes.size() + 2) / 3 * 4 + tail.size());
  text += head;
  base64_append(text, bytes);
  // The swap releases the buffer at once, where clear() could keep its capacity.
  std::string().swap(bytes);
  text += tail;
  return text;
}

// Each text is split on its own, so a paragraph never runs across two pages. Three line feeds in a
// row leave one at the head of the next piece, which the trim removes; four leave an empty piece,
// which is dropped.
std::vector<std::string> paragraphs_of(const std::vector<std::string>& texts) {
  std::vector<std::string> paragraphs;
  for (const std::string& text : texts) {
    size_t pos = 0;
    for (;;) {
      size_t cut = text.find("\n\n", pos);
      std::string piece = utf::trim(std::string_view(text).substr(pos, cut == std::string::npos ? cut : cut - pos));
      if (!piece.empty()) paragraphs.push_back(std::move(piece));
      if (cut == std::string::npos) break;
      // This may equal text.size() when the text ends in a blank line; substr accepts that
      // position and yields a last, empty piece.
      pos = cut + 2;
    }
  }
  return paragraphs;
}

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static bool ends_a_sentence(std::string_view before) {
  if (before.ends_with("\xE2\x80\xA6")) return true;  // "…"
  char last = before.empty() ? '\0' : before.back();
  return last == '.' || last == '!' || last == '?';
}

// Where to cut the head of at most `room` bytes off a paragraph too long for a part, so that it
// reads best: at the last line break, else after the last sentence end, else at the last blank,
// else between two characters.
static size_t cut_point(std::string_view text, size_t room) {
  // The search includes index room itself, since a break there leaves a head of exactly room
  // bytes. A break at 0 is refused because the head would be empty.
  if (size_t line = text.rfind('\n', room); line != std::string_view::npos && line > 0) return line;
  size_t blank = 0;
  // Walks back from the limit, so the first blank found after a sentence end is the last one that
  // fits. With room 10, "Un. Deux trois" notes the blank at 8, then returns 3, giving "Un." as the
  // head. In blank, 0 can mean "none" because the loop stops before index 0.
  for (size_t at = std::min(room, text.size() - 1); at > 0; --at) {
    if (text[at] != ' ' && text[at] != '\t') continue;
    if (ends_a_sentence(text.substr(0, at))) return at;
    if (!blank) blank = at;
  }
  if (blank) return blank;
  // text[at] is the first byte left out of the head. While it is a UTF-8 continuation byte
  // (10xxxxxx) the cut moves back, but never below 1, so that pack_parts always advances.
  size_t at = room;
  while (at > 1 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;  // not inside a character
  return at;
}

// Starts with one empty part so that back() is valid from the outset. Paragraphs of 2,000, 1,500
// and 6,000 bytes give a first part of 2,000, because 3,500 would pass 3,000, and a second of
// 7,502 with its separator.
std::vector<std::string> pack_parts(const std::vector<std::string>& paragraphs) {
  std::vector<std::string> parts(1);
  for (const std::string& paragraph : paragraphs) {
    std::string_view rest = paragraph;
    while (!rest.empty()) {
      size_t limit = parts.size() == 1 ? FIRST_PART_LIMIT : PART_LIMIT;
      // The separator is not counted, so a part may end 2 bytes over its limit.
      if (!parts.back().empty() && parts.back().size() + rest.size() > limit) {
        parts.emplace_back();
        // Raised before the length test below, so a 5,000-byte paragraph arriving after a
        // 1,000-byte one goes whole into the second part instead of being cut at 3,000.
        limit = PART_LIMIT;
      }
      // A paragraph longer than a whole part is cut, so that every part keeps to its limit (a longer
      // one would be narrated past the reply's length and lost).
      std::string_view piece = rest;
      rest = {};
      if (piece.size() > limit) {
        // The part being filled is empty here: had it held text, a piece this long would have
        // opened a new one above. What is left over goes round the loop again and is measured
        // against the next part's limit.
        size_t cut = cut_point(piece, limit);
        rest = piece.substr(cut);
        piece = piece.substr(0, cut);
        while (!piece.empty() && is_blank(piece.back())) piece.remove_suffix(1);
        while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
      }
      if (!parts.back().empty()) parts.back() += "\n\n";
      parts.back() += piece;
    }
  }
  // Without paragraphs the initial part is still empty; removing it lets read_document see that
  // there is nothing to narrate.
  std::erase_if(parts, [](const std::string& part) { return part.empty(); });
  return parts;
}

std::string document_title(const std::filesystem::path& path) {
  std::string stem = platform::path_to_utf8(path.filename().stem());
  return stem.empty() ? "sans nom" : stem;
}

static std::string path_text(const std::filesystem::path& path) { return platform::path_to_utf8(path); }

// The images described into the pages' texts while the document is current; otherwise the pages
// keep their texts as recognised.
static void describe_recognised_images(std::vector<RecognizedPage>& pages, const EventSink& on_event,
                                       const StillCurrent& still_current) {
  std::vector<ImageJob> jobs = image_jobs(pages);
  if (jobs.empty() || !still_current()) return;
  send_status(on_event, jobs.size() == 1 ? std::string("Je regarde l'image du document…")
                                         : "Je regarde les " + std::to_string(jobs.size()) + " images et graphiques…");
  describe_images(jobs, still_current, pages);
}

// The recognised pages' texts, or the error text.
static Result<std::vector<std::string>> recognise(const std::filesystem::path& path, const std::string& extension,
                                                  const EventSink& on_event, const StillCurrent& still_current) {
  send_status(on_event, "Je lis le document…");
  platform::FileRead read = platform::read_file(path);
  if (read.outcome != platform::FileRead::Outcome::ok)
    return Failure{"Je n'arrive pas à lire ce fichier.\n" + read.error};
  // Looked up after the read, so a folder gets the reading error rather than the message about
  // unsupported types.
  std::optional<DocumentType> type = recognised_type(extension);
  if (!type) return Failure{UNSUPPORTED};
  Result<Json> reply = post_printed_json("ocr", recognition_request_text(*type, std::move(read.bytes)));
  if (!reply) return Failure{reply.error()};
  // Points into the reply, so the pages must be converted before the reply is emptied below, and
  // the pointer must not be used after that.
  const Json* pages = reply->is_object() && reply->contains("pages") ? &(*reply)["pages"] : nullptr;
  if (!pages || !pages->is_array()) {
    log_error("ocr", "Réponse sans pages : " + utf::first_chars(json_compact(*reply), 400));
    return Failure{"La lecture du document par Mistral a échoué.\nRéponse sans pages."};
  }
  size_t images = 0;
  for (const Json& page : *pages)
    if (page.is_object() && page.contains("images") && page["images"].is_array()) images += page["images"].size();
  log_info("ocr", std::to_string(pages->size()) + " pages lues (modèle " + RECOGNITION_MODEL + "), " +
                      std::to_string(images) + " images");
  std::vector<RecognizedPage> recognised;
  recognised.reserve(pages->size());
  for (const Json& page : *pages) recognised.push_back(page_from(page));
  *reply = Json();  // the pages hold what is needed; the images' Base64 need not be kept twice
  describe_recognised_images(recognised, on_event, still_current);
  return page_texts(std::move(recognised));
}

Status read_document(const std::filesystem::path& path, const EventSink& on_event, const StillCurrent& still_current) {
  std::error_code error;
  std::uintmax_t size = 0;
  // A folder has metadata but no size: it goes on, and fails where its bytes are read.
  if (!std::filesystem::is_directory(path, error) && !error) size = std::filesystem::file_size(path, error);
  // Tested before the size: when file_size fails it returns the largest possible value, which
  // would pass for a file that is too big.
  if (error) return Failure{"Je n'arrive pas à ouvrir ce fichier.\n" + error.message()};
  if (size > MAX_DOCUMENT_BYTES) return Failure{"Ce fichier est trop gros : la limite est de 50 mégaoctets."};

  std::string extension = lower_extension(path);
  std::vector<std::string> texts;
  if (is_text_extension(extension)) {
    platform::FileRead read = platform::read_file(path);
    if (read.outcome != platform::FileRead::Outcome::ok)
      return Failure{"Je n'arrive pas à lire ce fichier.\n" + read.error};
    texts.push_back(decode_text_file(read.bytes));
  } else {
    Result<std::vector<std::string>> pages = recognise(path, extension, on_event, still_current);
    if (!pages) return Failure{pages.error()};
    texts = std::move(*pages);
  }

  std::string whole;
  for (size_t i = 0; i < texts.size(); ++i) whole += (i ? "\n\n" : "") + texts[i];
  log_info("document", "Texte du document (" + std::to_string(texts.size()) + " pages, " +
                           std::to_string(utf::char_count(whole)) + " caractères) :\n" + whole);
  // Moves the text away, so the log entry has to come before it. The event is sent even when no
  // part can be made and an error follows.
  on_event(Json{{"type", "document"}, {"text", std::move(whole)}});

  std::vector<std::string> parts = pack_parts(paragraphs_of(texts));
  log_info("narration", std::to_string(parts.size()) + " parties à raconter");
  if (parts.empty()) return Failure{"Je ne trouve aucun texte dans ce document."};
  // An overtaken job returns success, which run_document_job turns into "done" rather than an
  // error on the page.
  if (!still_current()) return {};
  send_status(on_event, "Je prépare la lecture…");
  std::vector<NarrationJob> jobs;
  for (size_t i = 0; i < parts.size(); ++i) jobs.push_back({i, parts[i]});
  return run_narration_stage(jobs, parts.size(), document_title(path), on_event, still_current);
}

static std::string one_decimal(double seconds) {
  char text[32];
  // Rounding to float first can change a tie: 0.15 is slightly below its decimal value as a double
  // and would print 0.1, but slightly above it as a float and prints 0.2.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(static_cast<float>(seconds)));
  return text;
}

void run_document_job(const std::filesystem::path& path, const EventSink& on_event, const StillCurrent& still_current) {
  double start = platform::monotonic_seconds();
  Status outcome;
  try {
    outcome = read_document(path, on_event, still_current);
  } catch (const InternalFault& e) {
    outcome = Failure{std::string(INTERNAL_FAILURE) + "\n" + e.what()};  // the fault hook logged it
  } catch (const std::exception& e) {
    // Unlike an InternalFault, this exception has not been logged yet, so it is reported before it
    // becomes the error text.
    report_fault({"document job", e.what()});
    outcome = Failure{std::string(INTERNAL_FAILURE) + "\n" + e.what()};
  }
  std::string seconds = one_decimal(platform::monotonic_seconds() - start);
  if (outcome) {
    // Only the log tells a finished job from an overtaken one; the event is "done" for both.
    const char* message = still_current() ? "Lecture prête" : "Travail arrêté : un autre document a été déposé";
    log_info("document", std::string(message) + " (" + seconds + " s) : " + path_text(path));
    on_event(Json{{"type", "done"}});
  } else {
    log_error("document", "Échec après " + seconds + " s : " + path_text(path) + " : " + outcome.error());
    on_event(Json{{"type", "error"}, {"text", outcome.error()}});
  }
}
