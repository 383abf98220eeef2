// PDF conversion: a PDF to md, docx, pptx, xlsx, epub, txt, png or jpg, each by its own
// chain (words rebuilt as Markdown, LibreOffice's PDF import, pandoc, pictures of pages).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/progression.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/erreur.hpp"
#include "moteurs/pdf/texte.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

// What the page engine gives the conversion; tests pass stand-ins. Those that run programs take
// first the number of the job they run for.
struct MoteurConversionPdf {
  // The pages of words and whether a page was read by text recognition.
  std::function<ResultatV<MotsDocument>(NumeroTache tache, const std::filesystem::path& atelier,
                                        const std::string& pdf)>
      extraire_mots;
  std::function<ResultatV<std::string>(NumeroTache tache, const std::filesystem::path& atelier,
                                       const std::string& pdf, bool disposition)>
      extraire_texte;
  std::function<std::string(std::string_view texte)> texte_en_csv;
  std::function<ResultatV<std::vector<std::filesystem::path>>(
      ContexteTache& tache, const std::filesystem::path& source, const std::string& pdf,
      std::string_view cible)>
      pdf_en_images;
  // The EPUB book of page pictures, written at the path it is given.
  std::function<ResultatVide(NumeroTache tache, const std::filesystem::path& atelier,
                             const std::string& pdf, const std::string& titre,
                             const std::filesystem::path& sortie)>
      epub_pages;
  // pandoc (input, reader, writer, output, title) and LibreOffice (input, format, filter).
  // pandoc reads through the documents engine's cleaning pass: nothing the page names
  // outside the document is embedded.
  std::function<ResultatVide(NumeroTache tache, const std::filesystem::path&, std::string_view,
                             std::string_view, const std::filesystem::path&, std::string_view)>
      pandoc;
  std::function<ResultatV<std::filesystem::path>(NumeroTache tache, const std::filesystem::path&,
                                                 std::string_view, std::string_view)>
      libreoffice;
  std::function<EpubPdf()> mode_epub;
  // The PDF that LibreOffice's import may read (source: the user's file, named in messages).
  // None: the copy as it is.
  std::function<ResultatV<std::filesystem::path>(
      NumeroTache tache, const std::filesystem::path& atelier, const std::filesystem::path& pdf,
      const std::filesystem::path& source)>
      pdf_lisible;
  // The page count of the copy, against which the pages of text read are counted; what pandoc
  // or LibreOffice wrote (output, its key, the user's file) opened before it is kept. None: not
  // checked (the stand-ins of the tests read and write no real document).
  std::function<ResultatV<uint32_t>(NumeroTache tache, const std::filesystem::path& pdf)>
      compter_pages;
  std::function<ResultatVide(NumeroTache tache, const std::filesystem::path& produit,
                             std::string_view cle, const std::filesystem::path& source)>
      verifier_produit;
};

// LibreOffice's PDF import opens no encrypted file, not even one whose only password is the
// owner's (it opens in every viewer and only restricts printing or copying): such a file is
// decrypted with qpdf into "dechiffre.pdf" in the work folder, which needs no password. A file
// that needs a password to open is refused as the PDF tools refuse it: "<source's name> est
// protégé par un mot de passe". Without qpdf, or for a file that is not encrypted, the copy.
ResultatV<std::filesystem::path> pdf_lisible_par_libreoffice(NumeroTache tache,
                                                             const std::filesystem::path& atelier,
                                                             const std::filesystem::path& pdf,
                                                             const std::filesystem::path& source);

const MoteurConversionPdf& moteur_conversion_pdf();

// Converts the PDF `source` to `cible`; the outputs beside it.
ResultatV<std::vector<std::filesystem::path>> convertir_pdf(
    ContexteTache& tache, const std::filesystem::path& source, std::string_view cible,
    const RappelProgression& progression,
    const MoteurConversionPdf& moteur = moteur_conversion_pdf());

}  // namespace vireol
