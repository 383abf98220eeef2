// A small PDF writer for the tests of the PDF engine: pages of given sizes and turns,
// Helvetica text in WinAnsi, internal links, pictures (JPEG, Flate or raw pixels) and,
// for hostile cases, a page count that lies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vireol::tests {

struct TextePdf {
  double x = 72;
  double y = 720;
  double taille = 12;
  std::string texte;  // UTF-8, written in WinAnsi (characters beyond Latin-1 become "?")
};

// A link annotation to a page of the same document.
struct LienPdf {
  double x0 = 0, y0 = 0, x1 = 100, y1 = 20;
  size_t page_cible = 0;
  std::string vue = "/XYZ";                 // "/XYZ", "/Fit", "/FitR"...
  std::vector<double> nombres = {100, 700, 0};
  bool par_action = false;                  // /A << /S /GoTo /D … >> rather than /Dest
  bool action_separee = false;              // the action as an object of its own
};

struct ImagePdf {
  uint32_t largeur = 0;
  uint32_t hauteur = 0;
  int composantes = 3;                      // 1 grey, 3 RGB
  std::string filtre;                       // "/DCTDecode" (donnees: a JPEG file),
                                            // "/FlateDecode" (donnees: pixels, compressed
                                            // here) or "" (pixels as they are)
  std::vector<uint8_t> donnees;
  double x = 0, y = 0, l = 100, h = 100;    // where it is drawn, in points
};

struct PagePdf {
  double largeur = 595.276;
  double hauteur = 841.89;
  int rotation = 0;
  std::vector<double> cadrage;              // a /CropBox [x0 y0 x1 y1] when not empty
  std::vector<TextePdf> textes;
  std::vector<LienPdf> liens;
  std::vector<ImagePdf> images;
};

struct DocumentPdf {
  std::vector<PagePdf> pages;
  std::optional<long> compte_annonce;  // /Count written instead of the real count
};

// The bytes of the document.
std::string octets_pdf(const DocumentPdf& document);

// Writes the document at `chemin` and returns the path.
std::filesystem::path ecrire_pdf(const DocumentPdf& document, const std::filesystem::path& chemin);

// A page of the given size holding one line of text.
PagePdf page_texte(std::string texte, double largeur = 595.276, double hauteur = 841.89);

}  // namespace vireol::tests
