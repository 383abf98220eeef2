// The tools, one row each: what every part that names a tool reads (the catalogue and the
// file-manager menus, the dispatch, the wheel's launch rules, the tool windows). A new tool is
// a row here, its engine in the dispatch's table (outils/entrees.cpp), the formats that offer
// it (catalogue.cpp), and its page ui/<id>/vue.js in the tool window's router
// (ui/outil/outil.js, whose map the tests hold equal to this table).
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

namespace vireol {

// How a tool or an action is shown: its wheel sector text, its name (menus, badges, window
// title) and the suffix of the files it writes.
struct Libelle {
  std::string_view roue;
  std::string_view nom;
  std::string_view suffixe;
  bool operator==(const Libelle&) const = default;
};

// How many files one run of a tool takes.
enum class FichiersOutil {
  Un,          // one at a time
  Plusieurs,   // one or more
  DeuxAuMoins  // two or more
};

// How the dispatch reaches a tool's engine: the request as it is, to the engine of the same id
// in the dispatch's table; or through a step of the dispatch's own (compress groups the files
// by family; the crop scales its frame to each picture; normalizeAudio and changeVideoSpeed
// decode and bound their options first).
enum class EntreeOutil { Directe, Compression, Rognage, Normalisation, Vitesse };

// Whether a tool opens a window of its own, showing the page ui/<id>/vue.js, or runs at once
// on the files it is given.
enum class VueOutil { Fenetre, Aucune };

// Inner size of a tool window.
struct TailleOutil {
  double largeur = 0;
  double hauteur = 0;
};

struct FicheOutil {
  std::string_view id;
  Libelle libelle;
  FichiersOutil fichiers;
  EntreeOutil entree;
  VueOutil vue;
  TailleOutil taille;  // of its window; none for a tool without one
};

namespace registre {
using enum FichiersOutil;
using enum EntreeOutil;
using enum VueOutil;

inline constexpr FicheOutil outils[] = {
    {"compress", {"COMPRESSER", "Compresser", "Compressé"},
     Plusieurs, Compression, Fenetre, {380, 375}},
    {"removeMetadata", {"MÉTADONNÉES", "Métadonnées", "Sans métadonnées"},
     Plusieurs, Directe, Fenetre, {480, 540}},
    {"editImage", {"RETOUCHER", "Retoucher la photo", "Retouché"},
     Un, Directe, Fenetre, {480, 787}},
    {"annotateImage", {"ANNOTER", "Annoter la photo", "Annoté"},
     Un, Directe, Fenetre, {440, 728}},
    {"frameImage", {"FOND", "Ajouter un fond", "Fond"},
     Un, Directe, Fenetre, {440, 650}},
    {"cropImage", {"ROGNER", "Rogner l'image", "Rogné"},
     Plusieurs, Rognage, Fenetre, {400, 605}},
    {"redactImage", {"MASQUER", "Masquer la photo", "Masqué"},
     Un, Directe, Fenetre, {400, 741}},
    {"createPDF", {"CRÉER PDF", "Créer un PDF", "PDF"},
     DeuxAuMoins, Directe, Aucune, {}},
    {"createCollage", {"COLLAGE", "Créer un collage", "Collage"},
     DeuxAuMoins, Directe, Fenetre, {400, 696}},
    {"normalizeAudio", {"NORMALISER", "Normaliser le volume", "Normalisé"},
     Plusieurs, Normalisation, Fenetre, {400, 611}},
    {"audioToVideo", {"VISUALISER", "Visualiseur audio", "Visualiseur"},
     Un, Directe, Fenetre, {400, 631}},
    {"trimAudio", {"COUPER", "Couper le son", "Coupé"},
     Un, Directe, Fenetre, {400, 336}},
    {"audioChannels", {"CANAUX", "Canaux audio", "Canaux"},
     Un, Directe, Fenetre, {400, 400}},
    {"redactAudio", {"BIP", "Biper le son", "Bipé"},
     Un, Directe, Fenetre, {400, 400}},
    {"muteVideo", {"MUET", "Retirer le son", "Muet"},
     Plusieurs, Directe, Aucune, {}},
    {"trimVideo", {"COUPER", "Couper la vidéo", "Coupé"},
     Un, Directe, Fenetre, {400, 682}},
    {"cropVideo", {"ROGNER", "Rogner la vidéo", "Rogné"},
     Un, Directe, Fenetre, {400, 663}},
    {"changeVideoSpeed", {"VITESSE", "Changer la vitesse", "Vitesse"},
     Un, Vitesse, Fenetre, {400, 670}},
    {"videoSnapshots", {"IMAGES", "Enregistrer des images", "Image"},
     Un, Directe, Fenetre, {400, 676}},
    {"splitVideo", {"DÉCOUPER", "Découper la vidéo", "Clips"},
     Un, Directe, Fenetre, {400, 650}},
    {"redactVideo", {"MASQUER", "Masquer la vidéo", "Masqué"},
     Un, Directe, Fenetre, {400, 936}},
    {"joinVideos", {"ASSEMBLER", "Assembler des vidéos", "Assemblé"},
     DeuxAuMoins, Directe, Fenetre, {320, 298}},
    {"splitPDF", {"DÉCOUPER", "Découper le PDF", "Pages"},
     Plusieurs, Directe, Aucune, {}},
    {"organizePDF", {"ORGANISER", "Organiser le PDF", "Organisé"},
     Un, Directe, Fenetre, {560, 600}},
    {"mergePDF", {"FUSIONNER", "Fusionner des PDF", "Fusionné"},
     DeuxAuMoins, Directe, Fenetre, {320, 298}},
    {"extractArchive", {"EXTRAIRE", "Extraire l'archive", "Extrait"},
     Plusieurs, Directe, Aucune, {}},
};
}  // namespace registre

// The index of a tool's row, or the registry's size for an id that names no tool. The build-time
// check below compares indices, not addresses: a compiler may not evaluate a test of an address
// in a constant expression when it instruments pointers (the null checks of the sanitizers).
constexpr std::size_t indice_outil(std::string_view id) {
  std::size_t i = 0;
  while (i < std::size(registre::outils) && registre::outils[i].id != id) ++i;
  return i;
}

// The row of a tool, or nothing for an id that names no tool.
constexpr const FicheOutil* fiche_outil(std::string_view id) {
  auto i = indice_outil(id);
  return i < std::size(registre::outils) ? &registre::outils[i] : nullptr;
}

// A tool id that the registry holds. Written in the code, it is checked when the program is
// built: a literal that names no tool does not compile. A text read at run time (a request)
// becomes one only through `lire`, which refuses an unknown id.
class IdOutil {
 public:
  consteval IdOutil(const char* id) : id_(id) {
    // Not a constant expression, so a build error, when the id is not in the registry.
    if (indice_outil(id_) == std::size(registre::outils)) throw "identifiant d'outil absent du registre";
  }
  static constexpr std::optional<IdOutil> lire(std::string_view id) {
    const auto* fiche = fiche_outil(id);
    if (!fiche) return std::nullopt;
    return IdOutil(fiche->id, Verifie{});
  }
  constexpr std::string_view texte() const { return id_; }
  constexpr operator std::string_view() const { return id_; }
  constexpr const FicheOutil& fiche() const { return *fiche_outil(id_); }
  constexpr bool operator==(const IdOutil&) const = default;
  // Ordered as their texts, and comparable with a text (maps keyed by tool look a request up).
  friend constexpr bool operator<(IdOutil a, IdOutil b) { return a.id_ < b.id_; }
  friend constexpr bool operator<(IdOutil a, std::string_view b) { return a.id_ < b; }
  friend constexpr bool operator<(std::string_view a, IdOutil b) { return a < b.id_; }

 private:
  struct Verifie {};
  constexpr IdOutil(std::string_view id, Verifie) : id_(id) {}
  std::string_view id_;
};

// Tools that take several files in one run, and those among them that need at least two.
constexpr bool outil_multiple(std::string_view id) {
  const auto* fiche = fiche_outil(id);
  return fiche && fiche->fichiers != FichiersOutil::Un;
}
constexpr bool outil_deux_fichiers(std::string_view id) {
  const auto* fiche = fiche_outil(id);
  return fiche && fiche->fichiers == FichiersOutil::DeuxAuMoins;
}

// Whether a tool runs at once as a badge job rather than in a tool window.
constexpr bool outil_immediat(std::string_view id) {
  const auto* fiche = fiche_outil(id);
  return fiche && fiche->vue == VueOutil::Aucune;
}

}  // namespace vireol
