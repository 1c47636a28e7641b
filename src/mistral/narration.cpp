/*
 * Turns the parts of a document into titled sections by asking the chat model for JSON and
 * checking what comes back. For each job, run_narration_stage calls narrate_part, which posts the
 * request and has sections_of_answer read the reply; the sections then go out through on_event.
 * Errors travel as text: the two key errors end the whole stage, while another error costs only
 * its own part.
 */
#include "mistral/narration.h"

#include "common/utf.h"
#include "core/log.h"
#include "mistral/errors.h"
#include "mistral/ordered_stage.h"
#include "mistral/transport.h"

const char* const NARRATION_MODEL = "zai-glm-5-3-flash";
const char* const UNREADABLE_NARRATION = "La narration de Mistral est illisible.";

// The JSON keys named at the end are the ones sections_of_answer and section_from look up, so a
// change on one side must be made on the other. The "[Image : …]" form is the one the image stage
// writes into the Markdown.
const char* const NARRATION_PROMPT =
    "Tu es un lecteur humain et bienveillant. Tu présentes un document à une personne malvoyante.\n"
    "Ton texte sera lu tel quel, sans la moindre retouche, par une voix de synthèse française : la personne doit recevoir toutes les informations utiles du document, comme si tu le lui racontais, et l'écoute doit rester agréable et vivante, jamais fastidieuse.\n"
    "\n"
    "Règles :\n"
    "- Garde toutes les informations utiles du document : les faits, les chiffres, les dates, les noms, les décisions, les consignes et les conclusions. Reformule plutôt que de supprimer : rien d'important ne doit manquer à l'écoute.\n"
    "- Ne prononce jamais de caractères spéciaux, de symboles, de puces, de balises ni de mise en forme Markdown.\n"
    "- Ne lis jamais une adresse web à voix haute : dis plutôt où mène le lien, par exemple « le site de la mairie ». Ne donne une adresse e-mail ou un numéro de téléphone que s'il est utile, et écris-le comme on le prononce.\n"
    "- Écris en toutes lettres les symboles, les unités et les abréviations (pour cent, euros, kilomètres, Monsieur, et cetera) ; les sigles courants restent des sigles.\n"
    "- Transforme les listes en phrases fluides qui s'enchaînent naturellement, sans énumération mécanique.\n"
    "- Pour un tableau, dis ce qu'il compare et sa taille, puis donne les valeurs ligne par ligne ; pour un grand tableau, donne seulement les valeurs importantes et les tendances.\n"
    "- Images et graphiques : leur description est fournie entre crochets, « [Image : …] ». Intègre-la naturellement au récit, avec ses valeurs importantes.\n"
    "- Ignore les en-têtes et les pieds de page répétés, les numéros de page, les filigranes et les indications de mise en page : ils ne servent à rien à l'écoute.\n"
    "- Ne donne aucun avis personnel et n'invente rien ; si un passage est illisible ou incomplet, dis-le simplement et passe à la suite.\n"
    "- Fais des phrases courtes et claires. Pas de liste, pas de Markdown, pas d'emoji.\n"
    "\n"
    "Découpe le texte en sections qui suivent la structure du document : chapitres, titres, diapositives ou pages.\n"
    "Chaque section a un titre court (huit mots au plus) et un texte de un ou plusieurs paragraphes séparés par une ligne vide.\n"
    "Ne répète pas le titre au début du texte : il est déjà annoncé.\n"
    "\n"
    "Réponds uniquement avec ce JSON : {\"sections\": [{\"titre\": \"…\", \"texte\": \"…\"}]}";

const char* const FIRST_PART_INTRO =
    "C'est le début du document. La première section s'appelle « Présentation » : dis quel type de document "
    "c'est, son titre, son auteur ou émetteur et sa date s'ils sont indiqués, puis en une ou deux phrases de "
    "quoi il parle.";
const char* const NEXT_PART_INTRO =
    "Cette partie continue le document : ne fais pas de présentation. Si elle commence au milieu d'une "
    "section, donne à la première section un titre court qui la situe.";

static std::string part_label(size_t number, size_t total) {
  return "Partie " + std::to_string(number) + " sur " + std::to_string(total);
}

Json unavailable_section() {
  return {{"titre", "Passage indisponible"},
          {"texte", "Je n'ai pas pu préparer ce passage du document. La lecture continue avec la suite."}};
}

// A section needs both keys as strings and a text that is not blank; a blank title is tolerated
// and becomes "Suite". The result is rebuilt from the two trimmed strings, so extra keys sent by
// the model are dropped.
std::optional<Json> section_from(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto title = value.find("titre");
  if (title == value.end() || !title->is_string()) return std::nullopt;
  auto text = value.find("texte");
  if (text == value.end() || !text->is_string()) return std::nullopt;
  std::string trimmed_text = utf::trim(text->get_ref<const std::string&>());
  if (trimmed_text.empty()) return std::nullopt;
  std::string trimmed_title = utf::trim(title->get_ref<const std::string&>());
  if (trimmed_title.empty()) trimmed_title = "Suite";
  return Json{{"titre", trimmed_title}, {"texte", trimmed_text}};
}

// Bad elements are skipped one by one, so three sections with one blank text still give two. A
// value that is not an array gives an empty vector.
std::vector<Json> sections_from(const Json& array) {
  std::vector<Json> sections;
  if (!array.is_array()) return sections;
  for (const Json& element : array)
    if (std::optional<Json> section = section_from(element)) sections.push_back(std::move(*section));
  return sections;
}

// Accepts any Json: a missing or non-string field reads as empty instead of throwing.
std::string section_markdown(const Json& section) {
  auto text_of = [&](const char* key) -> std::string {
    if (!section.is_object()) return {};
    auto found = section.find(key);
    return found != section.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  return "## " + text_of("titre") + "\n" + text_of("texte");
}

Json narration_request(const std::string& title, std::string_view text, size_t number, size_t total) {
  // Only number 1 gets the introduction that asks for a presentation. Number 2 of 5 starts with
  // "Document « … », partie 2 sur 5." and tells the model to carry on.
  std::string user = "Document « " + title + " », partie " + std::to_string(number) + " sur " +
                     std::to_string(total) + ". " + (number == 1 ? FIRST_PART_INTRO : NEXT_PART_INTRO) + "\n\n" +
                     std::string(text);
  return {{"model", NARRATION_MODEL},
          {"reasoning_effort", "low"},
          {"temperature", 0.2},
          {"max_tokens", 8000},
          {"response_format", {{"type", "json_object"}}},
          {"messages", Json::array({{{"role", "system"}, {"content", NARRATION_PROMPT}},
                                    {{"role", "user"}, {"content", std::move(user)}}})}};
}

std::optional<std::vector<Json>> sections_of_answer(const std::string& answer) {
  // Keeps what lies between the first "{" and the last "}", which drops a code fence or a sentence
  // around the JSON. With "} {" the end lies before the start and the answer is refused.
  size_t start = answer.find('{'), end = answer.rfind('}');
  if (start == std::string::npos || end == std::string::npos || end < start) return std::nullopt;
  // The false argument turns exceptions off, so broken JSON, such as an answer cut short by
  // max_tokens, comes back as a discarded value.
  Json value = Json::parse(answer.substr(start, end - start + 1), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto sections = value.find("sections");
  if (sections == value.end() || !sections->is_array()) return std::nullopt;
  std::vector<Json> accepted = sections_from(*sections);
  // An answer whose sections were all rejected counts as unreadable, which is what lets
  // narrate_part promise at least one section.
  if (accepted.empty()) return std::nullopt;
  return accepted;
}

Result<std::vector<Json>> narrate_part(const std::string& title, std::string_view text, size_t number, size_t total) {
  Result<Json> reply = post_json("chat/completions", narration_request(title, text, number, total));
  if (!reply) {
    log_error("narration", part_label(number, total) + " : " + reply.error());
    return Failure{reply.error()};
  }
  std::string answer = reply_text(*reply);
  // Usage serves only the log; a reply without it gives a null value rather than failing the part.
  std::string usage = json_compact(reply->is_object() && reply->contains("usage") ? (*reply)["usage"] : Json());
  std::optional<std::vector<Json>> sections = sections_of_answer(answer);
  if (!sections) {
    log_error("narration", part_label(number, total) + " : réponse illisible (usage " + usage + ") :\n" + answer);
    return Failure{UNREADABLE_NARRATION};
  }
  std::string listed;
  for (const Json& section : *sections) listed += (listed.empty() ? "" : "\n") + section_markdown(section);
  log_info("narration", part_label(number, total) + " (" + std::to_string(utf::char_count(text)) +
                            " caractères, modèle " + NARRATION_MODEL + ", usage " + usage + ") : " +
                            std::to_string(sections->size()) + " chapitres\n" + listed);
  return std::move(*sections);
}

// Compares the error texts themselves, so narrate_part must pass on the transport's error
// unchanged.
static bool is_key_error(const std::string& error) { return error == NO_KEY || error == KEY_REFUSED; }

Status run_narration_stage(const std::vector<NarrationJob>& jobs, size_t total, const std::string& title,
                           const std::function<void(Json)>& on_event, const std::function<bool()>& still_current) {
  using PartResult = Result<std::vector<Json>>;
  // key_error is set only when the failing part's turn comes, whereas key_missing is atomic
  // because overlapping requests set and read it. If the third part is refused while the first two
  // are in flight, those two are still handled before the stage stops.
  std::optional<std::string> key_error;
  std::atomic<bool> key_missing{false};
  run_ordered_stage<PartResult>(
      MAX_NARRATION_WORKERS, jobs.size(),
      [&](size_t i) -> PartResult {
        // A replaced document, or a key already found missing, makes no more requests.
        if (!still_current() || key_missing.load()) return std::vector<Json>();
        // The number comes from the job's index, not from i: a job with index 4 and a total of 10
        // is part 5 of 10 wherever it stands in jobs.
        PartResult result = narrate_part(title, jobs[i].text, jobs[i].index + 1, total);
        if (!result && is_key_error(result.error())) key_missing.store(true);
        return result;
      },
      [&](size_t, PartResult result) {
        if (!result && is_key_error(result.error())) {
          key_error = result.error();
          return false;
        }
        std::vector<Json> sections = result ? std::move(*result) : std::vector<Json>{unavailable_section()};
        // narrate_part never succeeds with an empty list, so an empty one here marks a part
        // skipped before its request; it sends no event and no apology.
        if (!sections.empty()) on_event(Json{{"type", "sections"}, {"items", std::move(sections)}});
        return true;
      });
  // Events sent for earlier parts are not withdrawn; the caller gets the key error in addition to
  // them.
  if (key_error) return Failure{*key_error};
  return {};
}
