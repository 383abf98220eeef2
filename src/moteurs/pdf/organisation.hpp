// organizePDF: a new PDF made of a chosen sequence of the pages of one PDF, each possibly
// turned by quarter turns, optionally brought to one width; the internal links follow
// their pages.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/progression.hpp"
#include "commun/erreur.hpp"
#include "moteurs/pdf/largeur.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "nommage/contexte_tache.hpp"
#include "options/pdf_metadonnees.hpp"

namespace vireol {

// qpdf's arguments that build `organise` from the pages of `entree`, `entree` itself as the
// document they go into (its title, bookmarks, destinations and attachments kept).
std::vector<std::string> arguments_organisation(const std::vector<options::Page>& pages,
                                                const std::filesystem::path& entree,
                                                const std::filesystem::path& organise);

// Organises the first input as the options say; returns ["<name> Organisé.pdf"].
ResultatV<CheminsPdf> organiser_pdf(ContexteTache& tache, const CheminsPdf& fichiers,
                                    const nlohmann::json& options,
                                    const RappelProgression& progression,
                                    const ProgrammesPdf& programmes = programmes_pdf_systeme(),
                                    const MesuresPagesPdf& mesures = mesures_pages_systeme());

}  // namespace vireol
