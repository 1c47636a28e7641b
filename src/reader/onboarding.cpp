/*
 * Holds the guided set-up's recordings and their wording in two fixed tables, and answers lookups
 * over them. A clip is found by name and returned as a view of the built-in bytes; the wording is
 * turned into one JSON object. Names tie the two tables together, so a name changed in one must
 * change in the other.
 */
#include "reader/onboarding.h"

#include "reader/embedded.h"

const OnboardingClip ONBOARDING_CLIPS[4] = {
    {"bienvenue", EMBEDDED_ONBOARDING_BIENVENUE},
    {"cle", EMBEDDED_ONBOARDING_CLE},
    {"cle-vide", EMBEDDED_ONBOARDING_CLE_VIDE},
    {"cle-refusee", EMBEDDED_ONBOARDING_CLE_REFUSEE},
};

// tools/make_onboarding_clips reads these rows to record the clips: keep one row per line.
const OnboardingText ONBOARDING_TEXTS[4] = {
    {"bienvenue", "Bienvenue dans Lirelle, votre lecteur de documents. Je vais vous aider à régler l'application, en cinq étapes. Pendant ces étapes : la touche Entrée valide, les flèches gauche et droite changent un choix, la touche Retour arrière revient à l'étape précédente, et la touche H répète ce que je viens de dire. Appuyez sur Entrée pour commencer."},
    {"cle", "Étape 1 sur 5 : la clé API Mistral. Elle permet à l'application de lire vos documents et de parler. Copiez la clé que vous avez reçue, puis collez-la ici avec Contrôle V : je la vérifie aussitôt. Pour taper la clé, appuyez sur Tab, tapez la clé, puis appuyez sur Entrée."},
    {"cle-vide", "Je n'ai pas encore de clé. Copiez la clé, puis collez-la ici avec Contrôle V."},
    {"cle-refusee", "La clé ne fonctionne pas. Vérifiez la clé et la connexion à Internet, puis collez de nouveau la clé avec Contrôle V."},
};

// Compares whole names, so "cle" does not match "cle-vide". An unknown name gives nullopt, which
// differs from a clip with no bytes.
std::optional<std::string_view> find_onboarding_clip(std::string_view name) {
  for (const OnboardingClip& clip : ONBOARDING_CLIPS)
    if (clip.name == name) return clip.bytes;
  return std::nullopt;
}

Json onboarding_texts_json() {
  Json texts = Json::object();
  // Names must be unique: a repeated one would overwrite the earlier member.
  for (const OnboardingText& row : ONBOARDING_TEXTS) texts[std::string(row.name)] = std::string(row.text);
  return texts;
}
