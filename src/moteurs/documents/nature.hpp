// Whether a document is what its extension says, read cheaply from its first bytes (and a zip's
// directory) before any program is given it: a text file named "x.docx" would otherwise come
// out as a PDF of its raw bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "commun/erreur.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// docx and pptx: a zip holding "[Content_Types].xml"; epub: a zip holding
// "META-INF/container.xml"; ppt: a compound file (or an Office Open XML one); rtf: "{\rtf" after
// an optional byte-order mark and blanks. Other keys are not checked. A mismatch:
// NonPrisEnCharge "<name> n'est pas un document lisible".
ResultatVide verifier_nature_document(const std::filesystem::path& fichier, std::string_view cle);

// The same for spreadsheets: xlsx a zip holding "[Content_Types].xml"; ods a zip holding
// "content.xml"; xls a compound file, an Office Open XML zip or markup (the HTML and XML tables
// saved under that name); csv and tsv text (no zero byte, not a zip or compound file). An empty
// file (or blanks only): NonPrisEnCharge "<name> est un tableur vide"; a mismatch:
// NonPrisEnCharge "<name> n'est pas un tableur lisible".
ResultatVide verifier_nature_tableur(const std::filesystem::path& fichier, std::string_view cle);

// What a program wrote for `source` opened as what its key says, before it is kept: a PDF has
// pages (qpdf counts them); docx, xlsx, pptx, odt, ods, odp and epub are zips holding their main
// part ("word/document.xml", "xl/workbook.xml", "ppt/presentation.xml", "content.xml",
// "META-INF/container.xml"); any other key a file that exists. Otherwise Io
// "<source's name> : le document produit est vide ou illisible".
ResultatVide verifier_document_produit(NumeroTache tache, const std::filesystem::path& produit,
                                       std::string_view cle, const std::filesystem::path& source);

// A program's end on a document route told with the user's file: a signal as
// "<name> a été interrompu (signal <n>)", a run that ended well without writing what was asked
// (exit code 0 taken as a failure) as the document produced being empty, a pandoc run past its
// memory limit as "<name> est trop grand pour être converti". Any other error is kept.
Erreur refus_programme_document(const Erreur& e, const std::filesystem::path& source);

}  // namespace vireol
