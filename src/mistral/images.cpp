/*
 * Has a chat model describe the pictures of recognised pages and writes the answers into the
 * pages' Markdown. image_jobs must run first, while the Markdown is still as recognised, because
 * each job carries its own copy of the surrounding text. describe_images then sends the requests
 * and sorts each reply into a result kind. Pages are edited only when a result is applied, so the
 * overlapping requests never touch them.
 */
#include "mistral/images.h"

#include "common/utf.h"
#include "core/log.h"
#include "mistral/ordered_stage.h"
#include "mistral/transport.h"

const char* const IMAGE_MODEL = "zai-glm-5-3-flash";
// Same "[Image : …]" form as a real description, which is the form NARRATION_PROMPT tells the
// narrator to expect.
const char* const IMAGE_UNAVAILABLE = "[Image : sa description n'est pas disponible.]";

// The word asked for decorative pictures must stay spelled like DECORATIVE_MARKER; if the two
// drift apart, such replies end up in the page as descriptions.
const char* const IMAGE_PROMPT =
    "Tu décris une image extraite d'un document pour une personne malvoyante qui va écouter ta description.\n"
    "Décris ce qui est utile pour comprendre le document, comme une personne qui explique l'image à voix haute :\n"
    "- graphique : son type, ce qu'il mesure, les axes ou les catégories, les valeurs importantes lisibles et la "
    "tendance principale ;\n"
    "- schéma : ses éléments et leurs liens, dans l'ordre logique ;\n"
    "- tableau : ce qu'il compare et ses valeurs importantes ;\n"
    "- photo ou illustration : ce qu'elle montre et son rôle apparent ;\n"
    "- capture ou image de texte : le contenu du texte, fidèlement.\n"
    "N'invente rien. Si une valeur est illisible, dis-le.\n"
    "Si l'image est purement décorative (logo, fond, filet, icône sans information), réponds uniquement : "
    "DECORATIF\n"
    "Réponds en français, en phrases simples, sans mise en forme ni liste, en 120 mots maximum.";

static const char* const DECORATIVE_MARKER = "DECORATIF";

// Jobs come out page by page, then in image order, with page_index counted from 0. Each job copies
// the context, so later edits of the page cannot change what its remaining requests send.
std::vector<ImageJob> image_jobs(const std::vector<RecognizedPage>& pages) {
  std::vector<ImageJob> jobs;
  for (size_t p = 0; p < pages.size(); ++p) {
    if (pages[p].images.empty()) continue;
    std::string context = utf::first_chars(pages[p].markdown, PAGE_CONTEXT_CHARS);
    for (const PageImage& image : pages[p].images) jobs.push_back({image.id, image.url, p, context});
  }
  return jobs;
}

Json image_request(const std::string& url, const std::string& context) {
  Json text_part{{"text", "Texte autour de l'image : " + context}, {"type", "text"}};
  Json image_part{{"image_url", url}, {"type", "image_url"}};
  return {{"max_tokens", 400},
          {"messages", Json::array({{{"content", IMAGE_PROMPT}, {"role", "system"}},
                                    {{"content", Json::array({std::move(text_part), std::move(image_part)})},
                                     {"role", "user"}}})},
          {"model", IMAGE_MODEL},
          {"reasoning_effort", "low"},
          {"temperature", 0.1}};
}

// The letters of the marker in their upper case, with or without accents; every other character
// stays as it is. Only these letters matter when looking for the marker.
static char32_t marker_letter(char32_t c, bool fold_accents) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c == 0x0131) return 'I';  // dotless i upper-cases to I
  if (!fold_accents) return c;
  struct Range {
    char32_t first, last, letter;
  };
  // Inclusive code point ranges, needed only for the marker's own letters: é is 0xE9, falls in
  // 0xE8 to 0xEB and becomes E.
  static const Range ACCENTED[] = {
      {0xC0, 0xC5, 'A'}, {0xE0, 0xE5, 'A'}, {0xC7, 0xC7, 'C'}, {0xE7, 0xE7, 'C'}, {0xC8, 0xCB, 'E'},
      {0xE8, 0xEB, 'E'}, {0xCC, 0xCF, 'I'}, {0xEC, 0xEF, 'I'}, {0xD2, 0xD6, 'O'}, {0xF2, 0xF6, 'O'},
  };
  for (const Range& range : ACCENTED)
    if (c >= range.first && c <= range.last) return range.letter;
  return c;
}

// Works on whole code points, because é takes two bytes in UTF-8. With fold_accents false,
// "décoratif" becomes "DéCORATIF", which does not match the marker; with true it becomes
// "DECORATIF".
static std::string marker_form(std::string_view text, bool fold_accents) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) utf::append(out, marker_letter(utf::next(text, pos), fold_accents));
  return out;
}

bool says_decorative(const std::string& answer) {
  // The marker in capitals anywhere, as the prompt asks for it.
  if (marker_form(answer, false).find(DECORATIVE_MARKER) != std::string::npos) return true;
  // The marker alone as a word, in any case, with accents, quotes or a final stop.
  std::string folded = marker_form(utf::trim(answer), true);
  // Strips ASCII characters only, so no multi-byte character is cut. "**Décoratif.**" folds to
  // "**DECORATIF.**", loses two characters in front and three behind, and equals the marker; "Un
  // fond décoratif" keeps its other words and does not.
  auto wrapping = [](char c) { return c == '.' || c == '!' || c == '*' || c == '"' || c == '\'' || c == '`' || c == ' '; };
  size_t start = 0, end = folded.size();
  while (start < end && wrapping(folded[start])) ++start;
  while (end > start && wrapping(folded[end - 1])) --end;
  return std::string_view(folded).substr(start, end - start) == DECORATIVE_MARKER;
}

ImageResult answer_result(const std::string& answer) {
  std::string text = utf::trim(answer);
  if (text.empty()) return {ImageResult::Kind::empty, {}};
  if (says_decorative(text)) return {ImageResult::Kind::decorative, {}};
  return {ImageResult::Kind::description, std::move(text)};
}

ImageResult describe_image(const std::string& url, const std::string& context) {
  Result<Json> reply = post_json("chat/completions", image_request(url, context));
  if (!reply) return {ImageResult::Kind::failure, reply.error()};
  return answer_result(reply_text(*reply));
}

std::string put_description(const std::string& markdown, const std::string& id, const std::string& text) {
  const std::string pattern = "](" + id + ")";
  // Each hit is traced back to the nearest "![" before it. For "![fig](a.png)" and id "a.png", end
  // is 5, start is 0 and the first "]" from index 2 is at 5, so the whole link is replaced. Only
  // the first such link changes.
  for (size_t end = markdown.find(pattern); end != std::string::npos; end = markdown.find(pattern, end + 1)) {
    size_t start = markdown.rfind("![", end);
    // A "]" between them means this target closes a plain link, not the image's own "![…](id)".
    if (start == std::string::npos || markdown.find(']', start + 2) < end) continue;
    return markdown.substr(0, start) + text + markdown.substr(end + pattern.size());
  }
  if (text.empty()) return markdown;
  return markdown + "\n\n" + text;
}

// text goes into the page, logged into the log line. The decorative and not_asked cases leave text
// empty, so put_description removes the link and puts nothing in its place.
static void apply_result(const ImageJob& job, const ImageResult& result, std::vector<RecognizedPage>& pages) {
  std::string label = "Page " + std::to_string(job.page_index + 1) + ", " + job.id + " : ";
  std::string text, logged;
  switch (result.kind) {
    case ImageResult::Kind::description:
      text = logged = "[Image : " + result.text + "]";
      break;
    case ImageResult::Kind::decorative:
    case ImageResult::Kind::not_asked:
      logged = "décorative, ignorée";
      break;
    case ImageResult::Kind::empty:
      log_warn("image", label + "pas de description : réponse vide");
      text = logged = IMAGE_UNAVAILABLE;
      break;
    case ImageResult::Kind::failure:
      log_error("image", label + "pas de description : " + result.text);
      text = logged = IMAGE_UNAVAILABLE;
      break;
  }
  log_info("image", label + logged);
  // at() throws on an index outside pages, so pages must be the vector the jobs were built from,
  // in the same order.
  RecognizedPage& page = pages.at(job.page_index);
  page.markdown = put_description(page.markdown, job.id, text);
}

void describe_images(const std::vector<ImageJob>& jobs, const std::function<bool()>& still_current,
                     std::vector<RecognizedPage>& pages) {
  run_ordered_stage<ImageResult>(
      MAX_IMAGE_WORKERS, jobs.size(),
      [&](size_t i) -> ImageResult {
        // Asked again just before each request, so a replaced document causes no new ones; this
        // check does not interrupt a request already sent.
        if (!still_current()) return {ImageResult::Kind::not_asked, {}};
        return describe_image(jobs[i].url, jobs[i].context);
      },
      [&](size_t i, ImageResult result) {
        apply_result(jobs[i], result, pages);
        return true;
      });
}
