// The pictures of a PDF that compression re-encodes itself: found in qpdf's JSON form
// of the document, encoded again as JPEG by ImageMagick at a step's quality, and handed
// back to qpdf as a JSON update of those streams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/erreur.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "nommage/travail.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// One picture that can be encoded again.
struct ImageRecodable {
  std::string reference;           // "8 0 R"
  nlohmann::json dictionnaire;     // the stream's dictionary as stored
  uint32_t largeur = 0;
  uint32_t hauteur = 0;
  int composantes = 0;             // 1 (grey) or 3 (RGB)
  bool jpeg = false;               // the data is a JPEG file, else 8-bit pixels
  uint64_t longueur = 0;           // the encoded length in the document
  std::filesystem::path donnees;   // the data file qpdf wrote
};

// The smallest side a picture must have to be worth encoding again.
inline constexpr uint32_t cote_minimal_recodage = 128;

// The pictures of a document worth re-encoding, from qpdf's JSON (version 2, key "qpdf")
// without stream data (`sans_donnees`) and, when given, with the data written to files
// (`avec_donnees`: each stream's "datafile", and its dictionary after qpdf's decoding).
// Without `avec_donnees` the candidates come back with no data file: the caller then
// knows whether the second listing is needed at all. A picture qualifies when it is an
// 8-bit grey or RGB image (ICC-based with 1 or 3 components too), at least 128 pixels
// on both sides, without /Decode, /ImageMask or a colour-key /Mask, not the mask of
// another picture, and its data is a JPEG or plain pixels of the exact size.
std::vector<ImageRecodable> images_recodables(const nlohmann::json& sans_donnees,
                                              const nlohmann::json* avec_donnees);

// The ImageMagick arguments that encode a picture at quality `q` into `sortie`
// (one component stays one component).
std::vector<std::string> arguments_recodage(const ImageRecodable& image, int q,
                                            const std::filesystem::path& sortie);

// Encodes each picture at quality `q` into `dossier` and keeps those that came out
// smaller than they are stored; writes the qpdf update of those streams in a folder of its
// own and returns it, or none when no picture got smaller. A picture ImageMagick
// refuses stays as it is; a missing ImageMagick is an error.
ResultatV<std::optional<FichierPropre>> preparer_recodage(
    NumeroTache tache, const std::vector<ImageRecodable>& images, int q, const nlohmann::json& entete,
    const std::filesystem::path& dossier, const ProgrammesPdf& programmes);

}  // namespace vireol
