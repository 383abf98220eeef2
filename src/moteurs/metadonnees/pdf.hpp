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
#include "nommage/numero_tache.hpp"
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
// With `donnees_brutes`, every listed stream comes with its data as stored (Base64, not decoded).
ResultatV<nlohmann::json> lire_json_qpdf(NumeroTache tache, const std::filesystem::path& fichier,
                                         const std::vector<std::string>& objets,
                                         bool avertissements_toleres = false,
                                         bool donnees_brutes = false);

ResultatV<LecturePdf> lire_pdf_qpdf(NumeroTache tache, const std::filesystem::path& fichier,
                                    bool avertissements_toleres = false);

// The display text of a value of qpdf's JSON: "u:" text strings, "b:" hexadecimal strings read
// as UTF-8, names without their slashes; empty for anything but a string.
std::string texte_valeur_qpdf(const nlohmann::json& valeur);

// The JSON update that writes the edits of `options` into the PDF read as `lecture`, or none
// when the file needs no change (removing everything is nettoyage_pdf's). An edit of the group
// "document" rewrites the information dictionary (a new object when there is none) and drops
// the catalogue's "/Metadata" as well, so no stale XMP copy of the old values remains (qpdf
// leaves the objects nothing refers to out of what it writes).
std::optional<nlohmann::json> mise_a_jour_pdf(const LecturePdf& lecture,
                                              const options::OptionsMetadonnees& options);

// What removing everything changes in a whole file, read from qpdf's JSON of all its objects
// (without stream data): the update's members and the JPEG pictures to rewrite.
struct NettoyagePdf {
  // "obj:<n> <g> R" and "trailer" members of the update: every dictionary, at every depth,
  // without "/Metadata" (XMP of the document, of pages, pictures, fonts), "/PieceInfo"
  // (applications' private data), "/AF" (associated files), "/EmbeddedFiles" and "/EF" (an attached
  // file's embedded copy); annotation
  // lists without their file attachments; the trailer without "/Info".
  nlohmann::json objets = nlohmann::json::object();
  // The objects ("obj:<n> <g> R") that are pictures stored as JPEG alone (/DCTDecode): their
  // EXIF, XMP, IPTC, comments and thumbnails live in the JPEG segments.
  std::vector<std::string> images_jpeg;
};
NettoyagePdf nettoyage_pdf(const nlohmann::json& document);

// Writes `sortie` (the temporary output) from `entree` through qpdf; removing everything also
// rewrites the JPEG pictures without their metadata segments (the compressed picture as it
// was), works on a copy without object streams when the file has some, and reads the output
// back: an attached file or anything else left to remove refuses it (Io "<name> : ses fichiers
// joints ou métadonnées n'ont pas pu être retirés"). Exit code 3 (warnings) with the output
// written counts as success.
ResultatVide nettoyer_pdf(NumeroTache tache, const std::filesystem::path& entree,
                          const std::filesystem::path& sortie,
                          const options::OptionsMetadonnees& options);

}  // namespace vireol::metadonnees
