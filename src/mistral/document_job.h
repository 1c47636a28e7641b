#pragma once
// The document job: one dropped file turned into the events that the page and the voice agent live on.
// It checks the size and the type, decodes a text file or has the service recognise the document
// and describe its images, cuts the text into parts and has them narrated. Every job ends with
// exactly one "done" or "error".
//
// A DocumentEvent is the JSON object {"type", "text", "items"}: "status" (a progress text),
// "document" (the whole text, for the voice agent only), "sections" (a list of {"titre", "texte"}),
// "done", "error" (an error text).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

using EventSink = std::function<void(Json event)>;   // called on the document thread only
using StillCurrent = std::function<bool()>;          // also called by the stage workers

inline constexpr std::uint64_t MAX_DOCUMENT_BYTES = 52428800;  // 50 MiB; exactly this is accepted
inline constexpr size_t FIRST_PART_LIMIT = 3000;
inline constexpr size_t PART_LIMIT = 8000;
extern const char* const RECOGNITION_MODEL;

void run_document_job(const std::filesystem::path& path, const EventSink& on_event, const StillCurrent& still_current);
Status read_document(const std::filesystem::path& path, const EventSink& on_event, const StillCurrent& still_current);
void send_status(const EventSink& on_event, const std::string& text);

// The pieces of the job, for the tests and the benchmark.
struct DocumentType {
  const char* extension;
  const char* mime;    // nullptr for a text file, decoded here
  const char* object;  // "document_url" or "image_url"
};
// The file name's extension after its last dot, lower-cased; empty when there is none.
std::string lower_extension(const std::filesystem::path& path);
bool is_text_extension(const std::string& extension);
std::optional<DocumentType> recognised_type(const std::string& extension);
// The recognition request; takes the file's bytes and frees them once they are encoded.
Json recognition_body(const DocumentType& type, std::string bytes);
// The same request printed as compact JSON, built in one buffer of its exact size: the body of a
// 50 MiB document is about 70 MB, and a printer's growing buffer would double it.
std::string recognition_request_text(const DocumentType& type, std::string bytes);
// The pages' texts cut at blank lines, trimmed, empty ones dropped.
std::vector<std::string> paragraphs_of(const std::vector<std::string>& texts);
// Paragraphs packed into parts: 3,000 bytes while the first part is filled, 8,000 afterwards; a
// paragraph longer than a part is cut into pieces that fit.
std::vector<std::string> pack_parts(const std::vector<std::string>& paragraphs);
// The file stem, or "sans nom".
std::string document_title(const std::filesystem::path& path);
