// The internal links of a PDF (link annotations that jump to a page of the same
// document), read through qpdf's JSON form (version 2) and mended through a JSON update.
// qpdf loses or misplaces them whenever it builds pages anew: selecting pages with
// "--pages" nulls a destination whose page comes later in the result, and an overlay keeps
// the destinations of the overlaid document. The functions here pair the annotations of
// each new page with those of the page it came from and point the links at the new pages.
//
// Not the metadata reader of qpdf's JSON (moteurs/metadonnees/pdf.hpp): this one keeps the
// pages and every object, as the link repair needs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/erreur.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// What the link repair keeps of qpdf's JSON of one document.
struct InfosQpdf {
  std::vector<std::string> pages;  // the page objects' references ("12 0 R"), in page order
  nlohmann::json entete;           // the first element of "qpdf", written back unchanged
  nlohmann::json objets;           // the second: {"obj:<ref>": {"value": …}, …}
};

// One internal link: the object to update (the annotation, or its action when the action
// is an object of its own), that object's value and the destination array.
struct Lien {
  std::string reference;
  nlohmann::json objet;
  nlohmann::json destination;
};

// qpdf's JSON of a document ("--json=2", keys "pages" and "qpdf").
// "structure du PDF illisible : <message>" when the output does not parse.
ResultatV<InfosQpdf> lire_json_qpdf(NumeroTache tache, const std::filesystem::path& pdf,
                                    const ProgrammesPdf& programmes = programmes_pdf_systeme());

// The same from qpdf's text.
ResultatV<InfosQpdf> analyser_json_qpdf(const std::string& texte);

// The "value" of the object named by a reference; nothing for a missing or stream object.
std::optional<nlohmann::json> valeur_objet(const nlohmann::json& objets, const std::string& reference);

// The references of the annotations of page `page` (none beyond the pages).
std::vector<std::string> annotations_page(const InfosQpdf& infos, size_t page);

// The internal link of an annotation, or nothing (another annotation, a named destination,
// another action).
std::optional<Lien> lien_annotation(const InfosQpdf& infos, const std::string& annotation);

// The index in `infos.pages` of the page an annotation's internal link leads to; nothing for
// another annotation or a destination that names no page of the document.
std::optional<size_t> page_destination(const InfosQpdf& infos, const std::string& annotation);

// Sets a link's destination in its object: "/Dest", else "/D" of the action itself, else
// "/D" of its "/A".
void ecrire_destination(nlohmann::json& objet, const nlohmann::json& destination);

// Output page i of a document built by page selection came from page `page` of the source
// document `document`.
struct OriginePage {
  size_t document = 0;
  size_t page = 0;
};

// The updated objects ({"obj:<ref>": {"value": …}}) that point every link of a document
// built by page selection at the output page holding its target: the first output page
// that came from the target page of the same source document. The annotations of an
// output page are paired by position with those of its source page (a page whose counts
// differ is skipped); a link whose target page was left out stays as it is; coordinates
// are kept. The first source is the document the output was built from, whose named
// destinations it keeps: a link of another source to a named destination is pointed at its
// page as that source names it (structure_pdf.hpp).
nlohmann::json liens_selection(const std::vector<InfosQpdf>& sources, const InfosQpdf& sortie,
                               const std::vector<OriginePage>& origines);

// Writes the update {"qpdf": [entete, mises_a_jour]} as `nom_json` in a folder of its own
// (nommage/travail.hpp, ecrire_fichier_propre) and has qpdf apply it to `document`, writing
// `resultat`, which is then checked as qpdf's product (commun/produit.hpp).
ResultatVide appliquer_mise_a_jour(NumeroTache tache, const std::string& nom_json,
                                   const nlohmann::json& entete,
                                   const nlohmann::json& mises_a_jour,
                                   const std::filesystem::path& document,
                                   const std::filesystem::path& resultat,
                                   const ProgrammesPdf& programmes = programmes_pdf_systeme());

// A document qpdf built by page selection, its sources, and where each of its pages came from:
// from the pages `pages_choisies` (indexes from 0) of the one source, or, without them, from
// every page of each source in turn.
struct Selection {
  std::vector<InfosQpdf> sources;
  InfosQpdf sortie;
  std::vector<OriginePage> origines;
};

ResultatV<Selection> lire_selection(NumeroTache tache,
                                    const std::vector<std::filesystem::path>& sources,
                                    const std::filesystem::path& document,
                                    const std::optional<std::vector<size_t>>& pages_choisies,
                                    const ProgrammesPdf& programmes = programmes_pdf_systeme());

// Mends `document`, read as `selection`: its links (liens_selection); its bookmarks and named
// destinations that lead to a page left out are removed, and the bookmarks of the sources after
// the first, which qpdf does not keep, are added after its own (structure_pdf.hpp). Writes
// "<name>-relie.pdf" in the work folder (<name>: the document's stem; its update
// "<name>-liens.json" apart) and returns it, or nothing when nothing needed it.
ResultatV<std::optional<std::filesystem::path>> relier_selection(
    NumeroTache tache, const std::filesystem::path& travail, const Selection& selection,
    const std::filesystem::path& document,
    const ProgrammesPdf& programmes = programmes_pdf_systeme());

}  // namespace vireol
