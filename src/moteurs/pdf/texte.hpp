// The text of a PDF from Poppler's pdftotext: words with their boxes page by page, plain
// text page by page, lines of words, and a layout text cut into CSV cells. Pages without a
// usable text layer are read by recognition.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "moteurs/pdf/pages.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// The words of a document, page by page; `reconnu` when a page's words were recognised.
struct MotsDocument {
  std::vector<std::vector<Mot>> pages;
  bool reconnu = false;
};

// The pages of words of pdftotext's "-bbox-layout" output.
std::vector<std::vector<Mot>> lire_mots_bbox(std::string_view html);

// Runs pdftotext on `pdf` into "mots.html" of the work folder and reads its words.
ResultatV<MotsDocument> extraire_mots(
    NumeroTache tache, const std::filesystem::path& travail, const std::filesystem::path& pdf,
    const ProgrammesPdf& programmes = programmes_pdf_systeme(),
    const ReconnaissancePdf& reconnaissance = reconnaissance_pdf());

// Runs pdftotext on `pdf` into "texte.txt" (with "-layout" when `disposition`); each page's
// text followed by a form feed.
ResultatV<std::string> extraire_texte(
    NumeroTache tache, const std::filesystem::path& travail, const std::filesystem::path& pdf,
    bool disposition, const ProgrammesPdf& programmes = programmes_pdf_systeme(),
    const ReconnaissancePdf& reconnaissance = reconnaissance_pdf());

// The lines of a page, top to bottom, each left to right.
std::vector<std::vector<Mot>> grouper_lignes(const std::vector<Mot>& mots);

// The words of a line joined by one space.
std::string texte_ligne(const std::vector<Mot>& ligne);

// A layout text as CSV: cells are cut at two spaces or more, quoted, joined by commas.
std::string texte_en_csv(std::string_view texte);

}  // namespace vireol
