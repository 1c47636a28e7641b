#include "app/shell_hooks.h"

#include <atomic>

ShellHooks& shell_hooks() {
  static ShellHooks hooks;
  return hooks;
}

Json default_onboarding_texts() {
  Json texts = Json::object();
  texts["bienvenue"] =
      "Bienvenue dans Lirelle, votre lecteur de documents. Je vais vous aider à régler l'application, en "
      "cinq étapes. Pendant ces étapes : la touche Entrée valide, les flèches gauche et droite changent un "
      "choix, la touche Retour arrière revient à l'étape précédente, et la touche H répète ce que je viens de "
      "dire. Appuyez sur Entrée pour commencer.";
  texts["cle"] =
      "Étape 1 sur 5 : la clé API Mistral. Elle permet à l'application de lire vos documents et de parler. "
      "Copiez la clé que vous avez reçue, puis collez-la ici avec Contrôle V : je la vérifie aussitôt. Pour "
      "taper la clé, appuyez sur Tab, tapez la clé, puis appuyez sur Entrée.";
  texts["cle-vide"] = "Je n'ai pas encore de clé. Copiez la clé, puis collez-la ici avec Contrôle V.";
  texts["cle-refusee"] =
      "La clé ne fonctionne pas. Vérifiez la clé et la connexion à Internet, puis collez de nouveau la clé "
      "avec Contrôle V.";
  return texts;
}

namespace {
std::atomic<int> NESTED_WAITS{0};
}

NestedWait::NestedWait() { ++NESTED_WAITS; }
NestedWait::~NestedWait() { --NESTED_WAITS; }
bool NestedWait::active() { return NESTED_WAITS.load() > 0; }
