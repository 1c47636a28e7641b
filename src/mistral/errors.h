#pragma once
// The service's error texts that the page recognises: it offers to open the settings for a text
// that begins "La clé API Mistral".
inline const char* const NO_KEY =
    "La clé API Mistral est introuvable : appuyez sur la touche P pour l'entrer dans les paramètres.";
inline const char* const KEY_REFUSED =
    "La clé API Mistral est refusée : appuyez sur la touche P pour la changer dans les paramètres.";
