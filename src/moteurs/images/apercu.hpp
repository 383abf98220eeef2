// The picture a tool window shows of an image file whose format the page cannot decode itself
// (HEIC, TIFF...): its first frame or page, turned upright, as a PNG of the size the image tools
// measure, read as the conversions read the file (a HEIC or an AVIF through libheif's decoder, an
// SVG through the renderer, any other picture through ImageMagick).
#pragma once

#include <filesystem>

#include "binaires/executer.hpp"
#include "moteurs/images/hevc.hpp"
#include "commun/erreur.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// Whether a file's preview is drawn from it as a picture: a file of the images family. Any other
// (a film) has its frame grabbed by FFmpeg.
bool apercu_en_image(const std::filesystem::path& fichier);

// Writes the preview of the picture `fichier` into `png` (created or replaced), read back before
// it is given: "<nom> : l'image produite est vide ou illisible" when it does not read back.
ResultatVide ecrire_apercu_image(NumeroTache tache, const std::filesystem::path& fichier,
                                 const std::filesystem::path& png,
                                 const LanceurProgramme& lancer = lancer_binaire);

}  // namespace vireol
