// The frame shared by the image tools that drive ImageMagick: one output per call, reserved
// beside its input under the tool's word and written through a temporary file; a HEIC output is
// drawn as a PNG in a private work folder and encoded from there. With the small helpers the
// tools share: sizes, output extension, colours, data URLs and numbers in a text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/registre_outils.hpp"
#include "commun/erreur.hpp"
#include "moteurs/images/conversion.hpp"
#include "nommage/contexte_tache.hpp"

namespace vireol {

// A tool's worker: writes the picture at the path it is given (its format chosen by the
// extension of that path). It never chooses the output name.
using TravailleurImage = std::function<ResultatVide(const std::filesystem::path& destination)>;

// Encodes a PNG as HEIC beside it (in the same work folder) for the job `tache`; the files it
// produced.
using ConvertisseurHeic = std::function<ResultatV<std::vector<std::filesystem::path>>(
    NumeroTache tache, const std::filesystem::path& png)>;

// The image engine's HEIC writer, writing "<folder of the PNG>/image.heic".
ConvertisseurHeic convertisseur_heic();

// Runs the worker onto `destination`; for the extensions "heic" and "avif" the worker draws
// "image.png" in a new work folder, which is then encoded (an AVIF by the image engine's AVIF
// road) and moved onto `destination` (renamed, or copied across file systems). The work folder
// is removed whatever happens.
ResultatVide ecrire_image(NumeroTache tache, std::string_view extension,
                          const TravailleurImage& travailleur,
                          const std::filesystem::path& destination,
                          const ConvertisseurHeic& heic = convertisseur_heic());

// Reserves "<stem> <tool word>.<extension>" (or the first free numbered variant) beside the
// input, writes it through ecrire_image and a temporary file, and returns its path. On failure
// neither the reserved name nor the temporary file remains.
ResultatV<std::filesystem::path> creer_sortie_image(
    ContexteTache& tache, const std::filesystem::path& entree, IdOutil id_outil,
    std::string_view extension, const TravailleurImage& travailleur,
    const ConvertisseurHeic& heic = convertisseur_heic());

// The same reservation and temporary file, with the worker writing the output's own format
// (the HEIC road left to it).
ResultatV<std::filesystem::path> creer_sortie_directe(ContexteTache& tache,
                                                      const std::filesystem::path& entree,
                                                      IdOutil id_outil, std::string_view extension,
                                                      const TravailleurImage& travailleur);

// ImageMagick's failure on an input it cannot read at all (damaged, not a picture) in words
// that name it: NonPrisEnCharge "<name> n'est pas une image lisible" for the first such input,
// in place of what ImageMagick said about the output it could not write. Inputs are read as the
// engines read them (image_magick): the refusal of a HEIC's decoder or of the SVG renderer
// stands, and their drawing that ImageMagick cannot read is "<name> : l'image produite est vide
// ou illisible". Any other error, or inputs that ImageMagick reads, keep the error as it is.
Erreur expliquer_echec_image(NumeroTache tache, const std::vector<std::filesystem::path>& entrees,
                             Erreur erreur, const LanceurProgramme& lancer = lancer_binaire);

struct DimensionsImage {
  uint32_t largeur = 0;
  uint32_t hauteur = 0;
  bool operator==(const DimensionsImage&) const = default;
};

// Width and height of the first frame once turned by its orientation tag.
ResultatV<DimensionsImage> dimensions_image(NumeroTache tache, const std::filesystem::path& image,
                                            const LanceurProgramme& lancer = lancer_binaire);

// A picture written from `source` has a size when read back; otherwise Io
// "<source's name> : l'image produite est vide ou illisible".
ResultatVide exiger_image_ecrite(NumeroTache tache, const std::filesystem::path& ecrite,
                                 const std::filesystem::path& source,
                                 const LanceurProgramme& lancer = lancer_binaire);

// A picture cut short (a download stopped halfway, a copy cut to its first bytes), told by the
// end its format marks (PNG, JPEG, GIF) or the size its header gives (WebP, BMP):
// fichier_image_entier. It is NonPrisEnCharge "<nom> n'est pas une image lisible": decoders read
// such a file with a mere warning, a grey lower half or fewer frames. Any other file, or one that
// cannot be read here, passes.
ResultatVide exiger_image_entiere(const std::filesystem::path& fichier);

// The extension an image tool writes for an input: its own format key, PNG for SVG and for
// inputs without a usable extension.
std::string extension_sortie_image(const std::filesystem::path& entree);

// "#" and six hexadecimal digits, returned lower-cased; else NonPrisEnCharge "couleur <text>".
ResultatV<std::string> verifier_couleur(std::string_view couleur);

// The bytes of a data URL (or of bare Base64): strict standard Base64, blanks around it
// ignored; NonPrisEnCharge "image envoyée illisible : <why>" otherwise.
ResultatV<std::vector<uint8_t>> decoder_url_donnees(std::string_view texte);

// The unsigned 32-bit decimal numbers among the white-space separated pieces of a text.
std::vector<uint32_t> entiers_du_texte(std::string_view texte);

// ImageMagick's run of one output: argument vector through the program seam, reaching what
// `portee` declares (portee_magick: the pictures it reads, the output it writes).
ResultatVide lancer_magick(NumeroTache tache, const std::vector<std::string>& arguments,
                           const Portee& portee, const LanceurProgramme& lancer = lancer_binaire);

// "<absolute path, % doubled>[0]": the first frame or page of a picture.
std::string premiere_image_magick(const std::filesystem::path& chemin);

// The colour space ImageMagick reads a picture's first frame in ("sRGB", "CMYK", "YCbCr" for
// HEIC, "Gray"...) and whether it carries an ICC profile.
struct CouleursImage {
  std::string espace;
  bool profil = false;
  bool operator==(const CouleursImage&) const = default;
};

// The first frame of `image` as ImageMagick reads it, with the coder `codeur` when given
// ("png:"): "<codeur><path>[0]".
ResultatV<CouleursImage> couleurs_image(NumeroTache tache, const std::filesystem::path& image,
                                        const LanceurProgramme& lancer = lancer_binaire,
                                        std::string_view codeur = {});
// Reads the text printed for "%[colorspace]\n%[profiles]".
CouleursImage lire_couleurs(std::string_view texte);

// A system sRGB profile (Debian's icc-profiles-free, colord or Ghostscript), if one is there.
std::optional<std::filesystem::path> profil_srgb();

// What follows the reading of a picture that colours are drawn or composed on, so that they are
// the sRGB colours asked for: nothing for sRGB; a CMYK or grey picture with its ICC profile is
// converted through that profile to `srgb` when there is one; any other space (HEIC's YCbCr,
// CMYK or grey without a profile, linear RGB) through "-colorspace sRGB", a CMYK or grey
// profile then dropped as it no longer describes the pixels.
std::vector<std::string> conversion_srgb(const CouleursImage& couleurs,
                                         const std::optional<std::filesystem::path>& srgb);

// True when the bytes start as a PNG does (0x89 "PNG").
bool est_png(const std::vector<uint8_t>& octets);

}  // namespace vireol
