// The recognition module: the code that calls tesseract and OpenCV, built as a shared module of
// its own (libvireol_reconnaissance.so) and loaded on the first detection or reading, so that
// the program does not load those libraries, and the dozens they bring, at every start.
// Both sides are built together, by the same compiler: the table may pass standard types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vireol::module_reconnaissance {

// Bumped whenever the table below changes.
inline constexpr uint32_t VERSION = 2;

struct Boite {
  double x = 0;
  double y = 0;
  double largeur = 0;
  double hauteur = 0;
};

// Where tesseract's layout put a word: a text block, a picture region (given as one word
// without text), or another region without text (rules, noise).
enum class Bloc : uint8_t { texte, image, autre };

struct Mot {
  Boite boite;
  std::string texte;
  Bloc bloc = Bloc::texte;
};

// The words line by line, or the library's message (then `erreur` is not empty).
struct Lecture {
  std::string erreur;
  std::vector<std::vector<Mot>> lignes;
};

// The faces, or the library's message (then `erreur` is not empty).
struct Visages {
  std::string erreur;
  std::vector<Boite> boites;
};

struct Table {
  uint32_t version = VERSION;  // first: the loader checks it
  // Reads the grey bytes (checked by the caller: largeur × hauteur of them) in `langue`, with
  // the languages of `dossier`.
  Lecture (*lire_lignes)(const uint8_t* pixels, uint32_t largeur, uint32_t hauteur,
                         const std::string& langue, const std::string& dossier) = nullptr;
  // Finds the faces with the cascade of `modele` (loaded once per thread).
  Visages (*detecter_visages)(const uint8_t* pixels, uint32_t largeur, uint32_t hauteur,
                              const std::string& modele) = nullptr;
};

// The module's only entry.
inline constexpr const char* SYMBOLE = "vireol_module_reconnaissance";
inline constexpr const char* NOM_FICHIER = "libvireol_reconnaissance.so";

}  // namespace vireol::module_reconnaissance

extern "C" const vireol::module_reconnaissance::Table* vireol_module_reconnaissance();
