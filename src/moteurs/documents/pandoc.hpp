// pandoc runs of the document converter: the input pandoc reads, the PDF made through a
// docx stage, one conversion run with its metadata file, the Markdown output with its
// pictures folder, and plain text wrapped as an HTML page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/erreur.hpp"
#include "nommage/contexte_tache.hpp"
#include "nommage/travail.hpp"

namespace vireol {

// The most of pandoc's JSON form of a document that is held in memory to be cleaned: the bytes
// and the values (objects, arrays, texts, numbers...) of one piece of it, a block of its body
// or one of its other members (a book is cleaned a block at a time). Past either,
// `entree_pandoc` refuses the document: NonPrisEnCharge "<nom> est trop grand pour être
// converti", <nom> that of its input.
inline constexpr uint64_t taille_max_json_pandoc = 48ULL << 20;
inline constexpr uint64_t valeurs_max_json_pandoc = 1'000'000;

// The address space a pandoc run may take. Its runtime reserves part of it ahead: a 5 MB book,
// about 550 MB in use, ended at 1.5 GiB when Vireol itself ran in a process namespace of its own
// (a container). An ordinary document of 250 pages needs under 700 MB in the heaviest run
// (reading the docx LibreOffice writes for an RTF); the largest document the limits above
// accept, about 1 GB. Past it the run ends (the GHC runtime exits with
// `code_memoire_epuisee_pandoc`), and the document route refuses the user's file:
// NonPrisEnCharge "<nom> est trop grand pour être converti".
inline constexpr uint64_t limite_memoire_pandoc = 1ULL << 31;
inline constexpr int32_t code_memoire_epuisee_pandoc = 251;

// What pandoc reads and with which reader; the names of the pictures the cleaning left out.
struct EntreePandoc {
  std::filesystem::path chemin;
  std::string lecteur;
  std::vector<std::string> images_laissees;
};

// The input of a pandoc route for a staged input of the given source key: md as "markdown",
// txt wrapped as "texte.html", rtf and pages through a docx made by LibreOffice, docx, epub,
// and the "gfm" and "html" pages that other engines write, each read as it is;
// "<key> par pandoc" otherwise. The document is then read once more into pandoc's JSON form,
// keeping only pictures that cannot reach outside the document (see `assainir_document`), and
// that JSON ("document.json", reader "json") is what the runs read; past the limits above, the
// document is refused. `dossier_source` is the folder of the user's file, where a Markdown
// file's relative pictures are looked up. The pictures kept are in the folder "ressources" of
// the work folder, named from it (as the document named them, or by the last part of their
// name in a docx or an EPUB): the runs of `convertir_pandoc` and `pandoc_en_markdown` on that
// JSON are made there, and no output names a work path.
ResultatV<EntreePandoc> entree_pandoc(NumeroTache tache, const std::filesystem::path& atelier,
                                      const std::filesystem::path& entree, std::string_view cle,
                                      const std::filesystem::path& dossier_source);

// A PDF of the staged input inside the work folder: LibreOffice alone for the formats it reads
// (rtf, ppt, pages, docx, pptx), else pandoc to "intermediaire.docx" then LibreOffice. The
// names of the pictures left out are added to `images_laissees` when it is given.
ResultatV<std::filesystem::path> document_en_pdf(
    NumeroTache tache, const std::filesystem::path& atelier, const std::filesystem::path& entree,
    std::string_view cle, const std::filesystem::path& dossier_source,
    std::vector<std::string>* images_laissees = nullptr);

// True for the formats LibreOffice converts straight to PDF.
bool lu_par_libreoffice(std::string_view cle);

// One pandoc run; for html5 and epub3 a "meta.yaml" is written beside the output first.
ResultatVide convertir_pandoc(NumeroTache tache, const std::filesystem::path& entree,
                              std::string_view lecteur, std::string_view ecrivain,
                              const std::filesystem::path& sortie, std::string_view titre);

// The arguments of that run, given the metadata file it uses (none for other writers).
std::vector<std::string> arguments_pandoc(const std::filesystem::path& entree,
                                          std::string_view lecteur, std::string_view ecrivain,
                                          const std::filesystem::path& sortie,
                                          const std::optional<std::filesystem::path>& meta);

// The two lines of "meta.yaml": "pagetitle" (html5) or "title", the title as a JSON string,
// then "lang: fr".
std::string texte_meta_yaml(std::string_view ecrivain, std::string_view titre);

// The Markdown target: pandoc writes "sortie.md" and extracts the pictures; the Markdown is
// placed beside the source, followed by its "<stem> Images" folder when there are pictures.
ResultatV<std::vector<std::filesystem::path>> pandoc_en_markdown(
    ContexteTache& tache, const std::filesystem::path& source, const std::filesystem::path& atelier,
    const std::filesystem::path& entree, std::string_view lecteur, std::string_view ecrivain);

// Plain text as an HTML page, one paragraph per block; with reflow a line much shorter than
// the longest one ends its paragraph and lines are joined with spaces.
std::string texte_en_html(std::string_view texte, bool reflow);

// Rewrites pandoc's JSON form of a document so that no writer reads or fetches anything the
// document does not own: a picture keeps its source only when it is a data: address, or a
// relative path whose every step is a plain name (no "..", no name starting with a dot): for a
// document other than Markdown (`dossier_source` empty), a file of `ressources` (its own media,
// saved there); for a Markdown file, a regular file of `dossier_source` (no link on its way)
// whose bytes are a picture's (PNG, JPEG, GIF, WebP, TIFF, BMP), copied into `ressources` under
// the same path (its kind's extension added when its name says another). A source is read
// percent-decoded, or as it is written when it does not decode ("100%.png"). Any other picture
// becomes its description, and its name is returned (each once, in document order). Raw HTML
// that could load something is dropped, and so are the metadata fields that name files to
// embed. With the cleaning passes off (couches.hpp), relative pictures are only made absolute
// from `dossier_source`.
std::vector<std::string> assainir_document(nlohmann::json& document,
                                           const std::filesystem::path& dossier_source,
                                           const std::filesystem::path& ressources);

// The same on pandoc's JSON text in the file `lu`, written cleaned as `sur` (a new file), a
// block of the body at a time; past the limits above, the refusal names `source`.
ResultatV<std::vector<std::string>> assainir_fichier_json(
    const std::filesystem::path& lu, const std::filesystem::path& sur,
    const std::filesystem::path& source, const std::filesystem::path& dossier_source,
    const std::filesystem::path& ressources);

}  // namespace vireol
