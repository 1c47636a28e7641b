#include "agent/tools.h"

namespace {

Json parameter(const char* type, const char* description) { return {{"type", type}, {"description", description}}; }

Json choice(const char* description, std::initializer_list<const char*> values) {
  Json property = parameter("string", description);
  property["enum"] = Json::array();
  for (const char* value : values) property["enum"].push_back(value);
  return property;
}

Json arguments_value(const std::string& text) {
  Json value = Json::parse(text, nullptr, false);
  return value.is_discarded() ? Json(nullptr) : value;
}

}  // namespace

Json make_tool(const std::string& name, const std::string& description, const Json& properties) {
  Json required = Json::array();
  for (const auto& [key, value] : properties.items()) required.push_back(key);
  return {{"type", "function"},
          {"function",
           {{"name", name},
            {"description", description},
            {"parameters", {{"type", "object"}, {"properties", properties}, {"required", required}}}}}};
}

Json tools() {
  const Json none = Json::object();
  return Json::array({
      make_tool("reprendre_lecture",
                "Reprend la lecture à voix haute du document, à l'endroit où elle s'est arrêtée.", none),
      make_tool("lire_chapitre", "Lit à voix haute un chapitre du document, depuis son début.",
                {{"numero", parameter("integer", "Numéro du chapitre dans le sommaire, à partir de 1.")}}),
      make_tool("changer_vitesse", "Change la vitesse de la lecture à voix haute, et l'enregistre.",
                {{"vitesse", parameter("number",
                                       "Nouvelle vitesse : une des valeurs possibles des réglages, par exemple "
                                       "1.25 pour 1,25 fois. 1 est la vitesse normale.")}}),
      make_tool("changer_taille_avatar",
                "Change la taille de l'avatar, la bulle qui reste sur l'écran, et l'enregistre.",
                {{"pourcent", parameter("integer",
                                        "Nouvelle taille en pour cent, entre les limites des réglages. 100 est la "
                                        "taille normale.")}}),
      make_tool("changer_theme", "Change le thème de couleur du lecteur et de l'avatar, et l'enregistre.",
                {{"theme", choice("Code du thème, donné dans les réglages.", {"braise", "foret"})}}),
      make_tool("afficher",
                "Ouvre l'écran des paramètres ou l'écran de la conversation écrite, ou ferme l'écran ouvert.",
                {{"ecran", choice("lecture : ferme l'écran ouvert et revient au document.",
                                  {"parametres", "conversation", "lecture"})}}),
      make_tool("exporter_audio",
                "Enregistre la voix de tout le document dans un fichier MP3, dans le dossier Téléchargements.",
                none),
      make_tool("signaler_probleme",
                "Demande à la personne de décrire son problème, puis prépare un e-mail au support informatique.",
                none),
      make_tool("mettre_en_pause", "Laisse la lecture en pause, sans rien dire : la personne veut le silence.",
                none),
      make_tool("ignorer",
                "Ne répond pas : les paroles entendues ne s'adressent pas à toi (bruit, autre conversation, "
                "écho de la lecture). Tu n'écris rien.",
                none),
  });
}

std::vector<ToolCall> known_calls(const std::vector<ToolCall>& calls, bool current, const Json& definitions) {
  std::vector<ToolCall> kept;
  if (!current) return kept;
  for (const ToolCall& call : calls) {
    bool known = false;
    for (const Json& definition : definitions)
      known = known || (!call.name.empty() && definition["function"]["name"] == call.name);
    if (known) kept.push_back(call);
  }
  return kept;
}

Json page_actions(const std::vector<ToolCall>& calls) {
  Json actions = Json::array();
  for (const ToolCall& call : calls) actions.push_back({{"name", call.name}, {"args", arguments_value(call.arguments)}});
  return actions;
}

Json history_tool_calls(const std::vector<ToolCall>& calls) {
  Json forms = Json::array();
  for (const ToolCall& call : calls)
    forms.push_back({{"id", call.id},
                     {"type", "function"},
                     {"function", {{"name", call.name}, {"arguments", call.arguments}}}});
  return forms;
}

std::vector<std::string> call_labels(const std::vector<ToolCall>& calls) {
  std::vector<std::string> labels;
  for (const ToolCall& call : calls) labels.push_back(call.name + "(" + call.arguments + ")");
  return labels;
}

void give_missing_ids(std::vector<ToolCall>& calls, std::uint64_t turn) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].id.empty()) calls[i].id = "lirelle_" + std::to_string(turn) + "_" + std::to_string(i + 1);
}

std::vector<std::string> read_titles(const Json& titles) {
  std::vector<std::string> read;
  if (!titles.is_array()) return read;
  for (const Json& title : titles)
    if (title.is_string()) read.push_back(title.get<std::string>());
  return read;
}

std::vector<std::string> numbered_titles(const std::vector<std::string>& titles, std::uint64_t given) {
  std::vector<std::string> lines;
  for (std::uint64_t i = given; i < titles.size(); ++i) lines.push_back(std::to_string(i + 1) + ". " + titles[i]);
  return lines;
}
