// Pages as pictures and page measures, over Poppler's pdfinfo and pdftoppm: the page count,
// the displayed size of every page, page images, thumbnails, and the recognition of pages
// whose text layer is empty or nearly so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/erreur.hpp"
#include "moteurs/images/reconnaissance.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

// One word of a page: its box in points from the page's top-left corner, y downwards.
struct Mot {
  std::string texte;
  double gauche = 0;
  double haut = 0;
  double droite = 0;
  double bas = 0;
  bool operator==(const Mot&) const = default;
};

// A word read in a picture: its box in the picture's pixels, origin top left.
using MotImage = MotReconnu;

// The text recogniser of page pictures; tests replace it.
struct ReconnaissancePdf {
  std::function<ResultatV<std::vector<MotImage>>(NumeroTache tache,
                                                 const std::filesystem::path& image)>
      reconnaitre_image;
};

// tesseract, through the image engine's grey reduction (reconnaitre_image below).
const ReconnaissancePdf& reconnaissance_pdf();

struct TaillePage {
  double largeur = 0;
  double hauteur = 0;
  bool operator==(const TaillePage&) const = default;
};

// The resolution of page pictures and of the pictures that recognition reads.
inline constexpr uint32_t dpi_pages = 300;
// A page whose text layer has fewer letters and digits than this is read by recognition.
inline constexpr size_t seuil_reconnaissance = 20;

// The page count of pdfinfo's output: the first "Pages:" line whose value reads as an
// unsigned 32-bit decimal number (blanks around it and a leading "+" allowed).
std::optional<uint32_t> lire_pages_pdfinfo(std::string_view sortie);

// The displayed sizes of pdfinfo's "-f 1 -l n" output: "Page … size:" lines, width and
// height exchanged where the "rot:" line of the same index turns the page by 90 or 270.
std::vector<TaillePage> lire_tailles_pdfinfo(std::string_view sortie);

ResultatV<uint32_t> nombre_pages(NumeroTache tache, const std::filesystem::path& pdf,
                                 const ProgrammesPdf& programmes = programmes_pdf_systeme());

ResultatV<std::vector<TaillePage>> tailles_pages(
    NumeroTache tache, const std::filesystem::path& pdf,
    const ProgrammesPdf& programmes = programmes_pdf_systeme());

// The pages of `pdf` as "png" or "jpg" pictures at 300 dpi, named after `source`: one
// picture "<stem>.<ext>" for one page, else a folder "<stem>" of "<stem>-<n>.<ext>".
// A page that pdftoppm cannot render at that size is refused (NonPrisEnCharge).
ResultatV<CheminsPdf> pdf_en_images(ContexteTache& tache, const std::filesystem::path& source,
                                    const std::filesystem::path& pdf, std::string_view cle,
                                    const ProgrammesPdf& programmes = programmes_pdf_systeme());

// Whether a line of pdftoppm's standard error is its "-progress" report of a page written:
// "<page> <last page> <file>".
bool page_ecrite_pdftoppm(std::string_view ligne);

// The pages of `pdf` as PNG pictures at `dpi` in a new folder "vireol-vignettes-<pid>-<n>"
// of the folder of the window `fenetre` (created exclusively, 0700); the sorted picture paths.
// The folder stays after a success (the window shows the pictures) and is removed after a
// failure. `progression` follows the pages written against the page count.
ResultatV<CheminsPdf> vignettes_pdf(NumeroTache tache, const std::filesystem::path& pdf, uint32_t dpi,
                                    std::string_view fenetre,
                                    const RappelProgression& progression = {},
                                    const ProgrammesPdf& programmes = programmes_pdf_systeme());

// The words of a picture, in its pixels: grey reduction to tesseract's largest side,
// recognition, boxes brought back to the full picture.
ResultatV<std::vector<MotImage>> reconnaitre_image(NumeroTache tache,
                                                   const std::filesystem::path& image);

// For each page (one count of letters and digits per page), the words recognised at 300 dpi
// when its text layer has fewer than 20 letters or digits and recognition finds more;
// nothing otherwise. A recognition failure only counts when every page is without text.
ResultatV<std::vector<std::optional<std::vector<Mot>>>> reconnaitre_pages(
    NumeroTache tache, const std::filesystem::path& travail, const std::filesystem::path& pdf,
    const std::vector<size_t>& comptes, const ProgrammesPdf& programmes = programmes_pdf_systeme(),
    const ReconnaissancePdf& reconnaissance = reconnaissance_pdf());

// The number of letters and digits of a text (Unicode Alphabetic, or Nd, Nl, No).
size_t nombre_alphanumeriques(std::string_view texte);

// The pixel size of a PNG or JPEG file, or none.
std::optional<std::pair<uint32_t, uint32_t>> dimensions_image_fichier(
    const std::filesystem::path& image);

}  // namespace vireol
