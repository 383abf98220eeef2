// Pages of one width: every page of an organised document scaled down to the width of the
// narrowest one, without rendering: qpdf lays each page over a blank page of the wanted
// size, then the internal links are pointed again at the right pages and places.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commun/erreur.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "moteurs/pdf/pages.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// What the organiser reads of a document's pages: the page engine's `nombre_pages` and
// `tailles_pages` (sizes as displayed, after each page's turn); tests pass stand-ins.
// Both run programs for the job `tache`.
struct MesuresPagesPdf {
  std::function<ResultatV<uint32_t>(NumeroTache tache, const std::string& pdf)> nombre_pages;
  std::function<ResultatV<std::vector<TaillePage>>(NumeroTache tache, const std::string& pdf)>
      tailles_pages;
};

const MesuresPagesPdf& mesures_pages_systeme();

// The bytes of a document of blank pages of the given sizes (numbers with three decimals).
std::string octets_vierge(const std::vector<TaillePage>& tailles);

// The narrowest width (widths that are not numbers are ignored); nothing without one.
std::optional<double> largeur_minimale(const std::vector<TaillePage>& tailles);

// Brings every page of `organise` (in the work folder) to the narrowest width. Nothing when
// the widths already agree within half a point; otherwise the document to use instead:
// "largeur.pdf", or "relie.pdf" when links were mended.
ResultatV<std::optional<std::filesystem::path>> egaliser_largeurs(
    NumeroTache tache, const std::filesystem::path& travail, const std::filesystem::path& organise,
    const MesuresPagesPdf& mesures = mesures_pages_systeme(),
    const ProgrammesPdf& programmes = programmes_pdf_systeme());

}  // namespace vireol
