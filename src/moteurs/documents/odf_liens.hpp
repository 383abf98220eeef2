// Links of an OpenDocument to files outside its package (xlink:href of pictures, objects,
// linked sections and sheets, fill images...): LibreOffice loads a linked picture, PDF or
// drawing from the disk or the web while it converts, whatever its settings say about links.
// The work copy loses them before LibreOffice reads it; the document still converts, without
// what it linked to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// True for a link that names a part of the package: a relative path with no ".." step, no
// scheme and no leading slash (percent escapes decoded first: a broken one makes it external),
// a "#" reference inside the document, or an empty value.
bool lien_interne_odf(std::string_view lien);

// What the pass may take on. Each XML text is first read as it streams, with no tree built, up to
// `taille_max_lue_odf` bytes (a package's member once inflated, or a flat document). A text with
// something to remove is then rebuilt whole in memory, which it may be only up to
// `taille_max_reecrite_odf` bytes and `noeuds_max_reecrits_odf` nodes (elements, attributes,
// texts...). Past any of them, or when the reading runs out of memory, the document is refused.
inline constexpr uint64_t taille_max_lue_odf = 128ULL << 20;
inline constexpr uint64_t taille_max_reecrite_odf = 16ULL << 20;
inline constexpr uint64_t noeuds_max_reecrits_odf = 400'000;

// The XML text without the links it may not keep: every xlink:href (and an SVG element's href)
// naming something outside the package, except on hyperlinks (text:a, draw:a, image map
// areas), which LibreOffice never loads; xml:base attributes, a document type declaration and its
// entity references are dropped too. None when there is nothing to remove or the text is not
// well-formed XML (LibreOffice reads it no better). NonPrisEnCharge "<nom> est trop grand pour
// être converti" (<nom> that of `fichier`) past the limits above.
ResultatV<std::optional<std::string>> xml_sans_liens_externes(std::string_view xml,
                                                             const std::filesystem::path& fichier);

// Writes the document `fichier` without its outside links at `sortie` (a new file), whatever its
// name: a zip package has each of its ".xml" members passed through xml_sans_liens_externes (the
// others copied as they are, in the same order); a flat XML document is passed whole. True when
// it wrote; false, writing nothing, for another kind of file or a document with nothing to
// remove. Past the limits above, the refusal names `fichier`. Run inside the program
// vireol-analyse (moteurs/analyse/module_analyse.hpp).
ResultatV<bool> ecrire_sans_liens_odf(const std::filesystem::path& fichier,
                                      const std::filesystem::path& sortie);

// Rewrites a work copy as ecrire_sans_liens_odf says, in the program vireol-analyse, confined,
// under a limit of memory and of processor time (above which, or when it crashes, the document is
// refused: "<nom> est trop grand pour être converti", "<nom> n'est pas un document lisible"). The
// rewritten copy is taken as a product and put in place of the work copy. Cancelling the job
// `tache` stops it.
ResultatVide neutraliser_liens_odf(NumeroTache tache, const std::filesystem::path& fichier);

// The limits of that program's run. The largest text the pass rewrites (16 MiB, 400 000 nodes)
// takes it about 110 MB; a text that needs more to be read is hostile (a value of 120 MiB in one
// attribute takes libxml 250 MB).
inline constexpr uint64_t limite_memoire_odf = 256ULL << 20;
inline constexpr uint32_t limite_temps_odf = 120;

}  // namespace vireol
