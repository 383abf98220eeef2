// What belongs to a whole PDF rather than to its pages: its bookmarks (the outline), its named
// destinations and its attached files. qpdf keeps them only from the document it builds a page
// selection from (its primary input): the bookmarks of the other documents of a merge are lost,
// and a page left out leaves the bookmarks and names that led to it pointing at nothing. The
// functions here read them from qpdf's JSON form (version 2, liens_pdf.hpp) and write what
// mends them as a JSON update, as the link repair does.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "moteurs/pdf/liens_pdf.hpp"

namespace vireol {

// Every named destination of a document: the names of the catalogue's /Dests dictionary
// ("/chapitre") and the strings of the name tree /Names /Dests ("u:chapitre"), each with its
// destination as written.
using DestinationsNommees = std::map<std::string, nlohmann::json>;
DestinationsNommees destinations_nommees(const InfosQpdf& infos);

// Where a destination leads: itself when it is explicit (an array whose first element names the
// page), else what its name (a PDF name or a string) is given among `noms` (the document's
// destinations_nommees, read once for many), a dictionary's /D. Nothing for a name that is not
// there or a reference that leads nowhere.
std::optional<nlohmann::json> destination_explicite(const InfosQpdf& infos,
                                                    const nlohmann::json& destination,
                                                    const DestinationsNommees& noms);
// The same, the names read for this one.
std::optional<nlohmann::json> destination_explicite(const InfosQpdf& infos,
                                                    const nlohmann::json& destination);

// The destination, as written, of an outline item or a link annotation: its /Dest, else the /D
// of its GoTo action (/A, within it or an object of its own). Nothing for another action.
std::optional<nlohmann::json> destination_de(const InfosQpdf& infos, const nlohmann::json& objet);

// An explicit destination of one document led to `page` of another: its view as it was (/XYZ
// left top zoom…), nothing of the first document's objects.
nlohmann::json destination_vers(const nlohmann::json& destination, const std::string& page);

// The keys of the document's attached files (the name tree /Names /EmbeddedFiles), as qpdf's
// JSON writes strings ("u:facture.xml").
std::vector<std::string> cles_pieces_jointes(const InfosQpdf& infos);

// Adds to `mises_a_jour` what appends to the outline of `sortie`, after its own bookmarks, those
// of every source after the first, in order, each tree as it is, leading to the output page that
// came from their page (`origines`, as liens_selection takes them). A bookmark whose page is not
// in the output keeps its title and leads nowhere; an action other than a jump to a page or to a
// web address is not kept. The new objects are numbered after the highest one of `sortie`.
void ajouter_signets(const std::vector<InfosQpdf>& sources, const InfosQpdf& sortie,
                     const std::vector<OriginePage>& origines, nlohmann::json& mises_a_jour);

// Adds to `mises_a_jour` what removes from `sortie` the bookmarks and the named destinations that
// lead to a page it does not hold (one left out): the children of a removed bookmark take its
// place. Bookmarks without a page (a title alone, a web address) stay.
void retirer_sans_page(const InfosQpdf& sortie, nlohmann::json& mises_a_jour);

}  // namespace vireol
