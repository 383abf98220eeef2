// PDF metadata through qpdf's JSON (version 2): the information dictionary and the XMP stream
// read, edited or removed by handing qpdf a JSON update.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/erreur.hpp"
#include "options/pdf_metadonnees.hpp"

namespace vireol::metadonnees {

// What the metadata work reads of a PDF. Maps are in byte order of their keys.
struct LecturePdf {
  std::optional<std::string> reference_info;    // the trailer's "/Info" reference ("7 0 R")
  std::map<std::string, nlohmann::json> info;   // members of the information dictionary
  uint64_t max_objet = 0;                       // qpdf's "maxobjectid"
  std::map<std::string, nlohmann::json> trailer;
  bool xmp = false;                             // the catalogue names an XMP stream
  std::string reference_racine;                 // the trailer's "/Root" reference, or empty
  std::map<std::string, nlohmann::json> racine;  // members of the catalogue
};

// qpdf's JSON of the file's trailer and of the listed objects ("trailer", object numbers):
// its "qpdf" document. `avertissements_toleres` lets a file that qpdf repairs with warnings be
// read (otherwise exit code 3 fails like any other). Echec on a non-zero exit code,
// NonPrisEnCharge "JSON de qpdf : <message>" when the output is not JSON.
ResultatV<nlohmann::json> lire_json_qpdf(const std::filesystem::path& fichier,
                                         const std::vector<std::string>& objets,
                                         bool avertissements_toleres = false);

ResultatV<LecturePdf> lire_pdf_qpdf(const std::filesystem::path& fichier,
                                    bool avertissements_toleres = false);

// The display text of a value of qpdf's JSON: "u:" text strings, "b:" hexadecimal strings read
// as UTF-8, names without their slashes; empty for anything but a string.
std::string texte_valeur_qpdf(const nlohmann::json& valeur);

// The JSON update that writes `options` into the PDF read as `lecture`, or none when the file
// needs no change. Removing everything drops the trailer's "/Info" and the catalogue's
// "/Metadata" (qpdf leaves the objects nothing refers to out of what it writes); an edit of the
// group "document" rewrites the information dictionary (a new object when there is none) and
// drops "/Metadata" as well, so no stale XMP copy of the old values remains.
std::optional<nlohmann::json> mise_a_jour_pdf(const LecturePdf& lecture,
                                              const options::OptionsMetadonnees& options);

// Writes `sortie` (the temporary output) from `entree` through qpdf. Exit code 3 (warnings)
// with the output written counts as success.
ResultatVide nettoyer_pdf(const std::filesystem::path& entree, const std::filesystem::path& sortie,
                          const options::OptionsMetadonnees& options);

}  // namespace vireol::metadonnees
