// The program vireol-reconnaissance: tesseract and OpenCV, linked into it alone and run by
// Vireol for each detection or reading (moteurs/analyse/analyseurs.hpp), confined and limited in
// memory and time, so that neither runs in Vireol's own process nor is loaded at its start. It
// reads the grey bytes of a picture on its standard input (width × height of them, rows top to
// bottom) and answers on its standard output, with the exit statuses of
// moteurs/analyse/reponse.hpp. Its subcommands:
//
//   lire <langue> <dossier des langues> <largeur> <hauteur>
//     The words tesseract reads in that language, line by line:
//     {"lignes": [[{"x", "y", "largeur", "hauteur", "texte", "bloc"}…]…]}, "bloc" telling where
//     tesseract's layout put the word: "texte" (a text block), "image" (a picture region, given as
//     one word without text) or "autre" (another region without text: rules, noise).
//   visages <modèle> <largeur> <hauteur>
//     The faces OpenCV's cascade `modèle` finds: {"boites": [{"x", "y", "largeur", "hauteur"}…]}.
//
// The library's own failure is answered {"erreur": its text}.
#pragma once

namespace vireol::module_reconnaissance {

inline constexpr const char* NOM_PROGRAMME = "vireol-reconnaissance";

}  // namespace vireol::module_reconnaissance
