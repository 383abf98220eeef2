// The converter of the images family: one output file for one input. SVG to PDF in process,
// HEIC through a normalised PNG and the in-process HEIC writer, every other target through
// ImageMagick.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/localiser.hpp"
#include "commun/erreur.hpp"
#include "moteurs/images/hevc.hpp"
#include "nommage/numero_tache.hpp"
#include "nommage/travail.hpp"

namespace vireol {

// The external programs a conversion runs; tests replace them.
struct ProgrammesImage {
  LanceurProgramme lancer = lancer_binaire;
  std::function<bool(std::string_view nom_court)> present = binaire_present;
  std::function<ResultatV<Capture>(NumeroTache tache, const std::vector<std::string>&,
                                   const Portee& portee)>
      exiftool = lancer_exiftool;
};

// The reach of a run given its files as chemin_magick writes them (absolute): the files it
// reads, and those it writes (declared with the same absolute path, so that the runner finds
// them in the arguments).
Portee portee_magick(const std::vector<std::filesystem::path>& lectures,
                     const std::vector<std::filesystem::path>& sorties = {});

// Writes `sortie` (whose extension is the target's) from `entree` converted to the target key
// ("jpg", "heic", "pdf"...). On failure the output may hold a partial file: removing it is the
// caller's.
ResultatVide convertir_image(NumeroTache tache, const std::filesystem::path& entree,
                             std::string_view cible, const std::filesystem::path& sortie);
ResultatVide convertir_image(NumeroTache tache, const std::filesystem::path& entree,
                             std::string_view cible, const std::filesystem::path& sortie,
                             const ProgrammesImage& programmes);

// The bytes of an ICC profile when its header declares the RGB data colour space; else none.
std::optional<Octets> profil_rgb(Octets icc);

// What the HEIC road learns of its source from ImageMagick's identify.
struct SondeImage {
  bool transparence = false;
  std::vector<std::string> profils;  // ImageMagick's names ("icc", "exif"...)
};

// Reads the text printed for "%[opaque] %[profiles]".
SondeImage lire_sonde(std::string_view texte);

// A path as ImageMagick reads or writes it: absolute, and with every "%" doubled so that the
// name is never taken for a frame-number pattern.
std::string chemin_magick(const std::filesystem::path& chemin);

// The ImageMagick arguments of a direct conversion (every target but HEIC and SVG to PDF).
// `unite`: the unit of the picture's density, for a PDF page of the picture's size.
std::vector<std::string> arguments_conversion(const std::filesystem::path& entree,
                                              std::string_view source, std::string_view cible,
                                              const std::filesystem::path& sortie,
                                              std::string_view unite = "");

// The unit ImageMagick reads with the density of the first frame of each picture
// ("PixelsPerInch", "PixelsPerCentimeter", "Undefined"), one per picture, in order.
ResultatV<std::vector<std::string>> unites_densite(NumeroTache tache,
                                                   const std::vector<std::filesystem::path>& images,
                                                   const LanceurProgramme& lancer);

// What follows a picture's reading so that it becomes a page of its own size: a density given
// in inches or centimetres is the picture's; one without a unit is only an aspect ratio (a
// PNG's "unknown" unit, a JFIF or EXIF density of 1 by 1), which ImageMagick would take as
// pixels per inch: the page then takes 72 pixels per inch, as viewers show such a picture.
std::vector<std::string> densite_page(std::string_view unite);

// ImageMagick 6 writes a WebP's XMP (the source's) in a chunk coded "XMP\0", which no reader
// lists, and leaves its flag off in "VP8X": the chunk gets its standard code "XMP " and the flag
// (0x04), so that what the picture carries shows, and is removed by whoever removes XMP.
// Other bytes are left as they are; the chunk walk stops at a size past the end.
void rendre_xmp_webp_lisible(Octets& webp);

// Runs "magick" with `arguments` (the output path last; the pictures it reads, `lectures`) so
// that the PDF lands at `sortie`, titled with the output's own name: ImageMagick titles a PDF
// with the name of the file it writes, which for an output is its temporary name
// ("<stem>.vireol-tmp.pdf"). It writes "<stem>.pdf" ("<stem>" the output's, the temporary mark
// taken off) in a work folder beside `sortie`, which then takes its place.
ResultatVide ecrire_pdf_magick(NumeroTache tache, std::vector<std::string> arguments,
                               const std::vector<std::filesystem::path>& lectures,
                               const std::filesystem::path& sortie, const LanceurProgramme& lancer);

// ImageMagick 6 titles a PDF with a hex string of UTF-16BE without its byte-order mark, ended by
// a zero ("/Title <0064006F00630000>"), which readers take for PDFDocEncoding and show with NULs.
// The last such title in `octets` (the end of the file, where the document's Info lies) becomes
// FE FF and the same characters, the zero dropped ("/Title <FEFF0064006F0063>"): the same length,
// so that the cross-reference table still holds. Whether it was changed; any other title (a
// literal string, one already marked, one without its zero) is left alone.
bool marquer_titre_utf16(std::span<uint8_t> octets);

// HEIC and AVIF sources, read through libheif's decoder ("heif-convert") rather than ImageMagick.
bool decode_par_libheif(std::string_view source);

// libheif's decoder writes the picture of such a source as "<dossier>/source.png" (the first of
// a file of several pictures): its path, which ImageMagick reads with its alpha channel.
ResultatV<std::filesystem::path> decoder_par_libheif(NumeroTache tache,
                                                     const std::filesystem::path& entree,
                                                     const std::filesystem::path& dossier,
                                                     const LanceurProgramme& lancer);

// Whether ImageMagick reads a character of the path as a pattern or a frame selector ("[", "]",
// "*", "?", "{", "}"): "m[2].tiff" is then frame 2 of "m", or, under the confinement, no file
// at all.
bool nom_lu_comme_motif(const std::filesystem::path& chemin);

// A user's file as ImageMagick is given it: the path to hand it, and the work folder that holds
// it when it is not the file itself (removed with this value).
class SourceMagick {
 public:
  explicit SourceMagick(std::filesystem::path chemin,
                        std::optional<DossierTravail> dossier = std::nullopt)
      : dossier_(std::move(dossier)), chemin_(std::move(chemin)) {}
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::optional<DossierTravail> dossier_;
  std::filesystem::path chemin_;
};

// The file itself, or, when ImageMagick would read its path as a pattern, a link to it of a
// plain name in a new work folder: "<dossier>/source.<extension key>". Every frame or page
// is read through it as through the file.
ResultatV<SourceMagick> source_magick(const std::filesystem::path& fichier);

// A picture as the conversions and the image tools hand it to ImageMagick: a HEIC or an AVIF
// decoded by libheif's decoder with its alpha channel (ImageMagick 6 drops it: a transparent
// area would turn black); an SVG drawn by the renderer (svg_vers_png: linked pictures left out,
// as to PDF); any other through source_magick. libheif's failure names the file (ImageIllisible),
// and so does what it wrote when that is no whole PNG (ImageProduite).
ResultatV<SourceMagick> image_magick(NumeroTache tache, const std::filesystem::path& fichier,
                                     const LanceurProgramme& lancer = lancer_binaire);

// The ImageMagick arguments that write the first frame of `entree`, upright, as the 8-bit RGBA
// PNG `image` that libheif's encoder makes an AVIF of.
std::vector<std::string> arguments_png_avif(const std::filesystem::path& entree,
                                            const std::filesystem::path& image);

// The ImageMagick arguments that write the 8-bit sRGB picture of the HEIC road into `image`,
// and its alpha channel into `alpha` when the source has transparency.
std::vector<std::string> arguments_png_normalise(const std::filesystem::path& entree,
                                                 bool transparence,
                                                 const std::filesystem::path& image,
                                                 const std::filesystem::path& alpha);

}  // namespace vireol
