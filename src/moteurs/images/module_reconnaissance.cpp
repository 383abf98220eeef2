// The program vireol-reconnaissance (never built into the core library):
// moteurs/images/module_reconnaissance.hpp.
#include "moteurs/images/module_reconnaissance.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "commun/boucles_es.hpp"
#include "moteurs/analyse/reponse.hpp"

namespace vireol::module_reconnaissance {

namespace {

using json = nlohmann::json;

json boite(double x, double y, double largeur, double hauteur) {
  return {{"x", x}, {"y", y}, {"largeur", largeur}, {"hauteur", hauteur}};
}

json lire_lignes(const std::vector<uint8_t>& pixels, uint32_t largeur, uint32_t hauteur,
                 const std::string& langue, const std::string& dossier) {
  // tesseract's OpenMP loops would take every core, and spin there while the machine is busy
  // (tens of times slower than alone): no parallel region runs on more than one.
  omp_set_max_active_levels(0);
  tesseract::TessBaseAPI api;
  // Its notices (estimated resolution…) go nowhere rather than to the program's error output.
  api.SetVariable("debug_file", "/dev/null");
  if (api.Init(dossier.c_str(), langue.c_str(), tesseract::OEM_DEFAULT) != 0)
    return {{"erreur", "langue " + langue + " illisible dans " + dossier}};
  // The library's own default reads one uniform block; pages and photos need the layout found.
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetImage(pixels.data(), int(largeur), int(hauteur), 1, int(largeur));
  if (api.Recognize(nullptr) != 0) return {{"erreur", "la reconnaissance a échoué"}};
  json lignes = json::array();
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it) {
    do {
      if (it->Empty(tesseract::RIL_WORD)) continue;
      std::unique_ptr<char[]> texte(it->GetUTF8Text(tesseract::RIL_WORD));
      int g = 0, h = 0, d = 0, b = 0;
      if (!texte || !it->BoundingBox(tesseract::RIL_WORD, &g, &h, &d, &b)) continue;
      const tesseract::PolyBlockType type = it->BlockType();
      json mot = boite(g, h, d - g, b - h);
      mot["texte"] = texte.get();
      mot["bloc"] = tesseract::PTIsTextType(type)    ? "texte"
                    : tesseract::PTIsImageType(type) ? "image"
                                                     : "autre";
      if (lignes.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
        lignes.push_back(json::array());
      lignes.back().push_back(std::move(mot));
    } while (it->Next(tesseract::RIL_WORD));
  }
  it.reset();
  api.End();
  return {{"lignes", std::move(lignes)}};
}

json detecter_visages(const std::vector<uint8_t>& pixels, uint32_t largeur, uint32_t hauteur,
                      const std::string& modele) {
  try {
    cv::CascadeClassifier classifieur;
    if (!classifieur.load(modele)) return {{"erreur", "modèle illisible " + modele}};
    // The bytes are only read.
    const cv::Mat gris(int(hauteur), int(largeur), CV_8UC1, const_cast<uint8_t*>(pixels.data()));
    std::vector<cv::Rect> trouves;
    classifieur.detectMultiScale(gris, trouves, 1.1, 5);
    json boites = json::array();
    for (const cv::Rect& v : trouves) boites.push_back(boite(v.x, v.y, v.width, v.height));
    return {{"boites", std::move(boites)}};
  } catch (const cv::Exception& e) {
    return {{"erreur", e.err}};
  } catch (const std::exception& e) {
    return {{"erreur", e.what()}};
  }
}

// A side of the picture: a decimal from 1 to what an int holds (the libraries take int).
std::optional<uint32_t> cote(std::string_view texte) {
  uint32_t valeur = 0;
  const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
  if (erreur != std::errc() || fin != texte.data() + texte.size() || valeur == 0 ||
      valeur > uint32_t(INT32_MAX))
    return std::nullopt;
  return valeur;
}

// The grey bytes on standard input: exactly largeur × hauteur of them, or none.
std::optional<std::vector<uint8_t>> lire_pixels(uint32_t largeur, uint32_t hauteur) {
  const uint64_t attendu = uint64_t(largeur) * hauteur;
  std::vector<uint8_t> pixels;
  const auto lire = [](void* tampon, size_t taille) { return ::read(0, tampon, taille); };
  if (!boucles::lire_dans(lire, pixels, attendu + 1).ok() || pixels.size() != attendu)
    return std::nullopt;
  return pixels;
}

}  // namespace

}  // namespace vireol::module_reconnaissance

int main(int argc, char** argv) {
  using namespace vireol;
  using namespace vireol::module_reconnaissance;
  analyseur::finir_sans_memoire();
  const std::string_view commande = argc > 1 ? argv[1] : "";
  const bool lire = commande == "lire" && argc == 6;
  const bool visages = commande == "visages" && argc == 5;
  if (!lire && !visages) return analyseur::repondre_erreur(Erreur::io("commande inconnue"));
  const auto largeur = cote(argv[argc - 2]), hauteur = cote(argv[argc - 1]);
  if (!largeur || !hauteur) return analyseur::repondre_erreur(Erreur::io("taille illisible"));
  const auto pixels = lire_pixels(*largeur, *hauteur);
  if (!pixels) return analyseur::repondre_erreur(Erreur::io("image grise incomplète"));
  return analyseur::repondre(lire ? lire_lignes(*pixels, *largeur, *hauteur, argv[2], argv[3])
                                  : detecter_visages(*pixels, *largeur, *hauteur, argv[2]));
}
