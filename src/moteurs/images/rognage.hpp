// The crop tool's worker: one ImageMagick run cutting a rectangle of the displayed picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commun/erreur.hpp"
#include "moteurs/images/conversion.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// A rectangle cut from one picture, in its pixels once turned by its orientation tag; at least
// 1 by 1 and inside the picture.
struct CadreRognage {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t largeur = 0;
  uint32_t hauteur = 0;
};

// "<in>[0]" "-auto-orient" "-crop" "<l>x<h>+<x>+<y>" "+repage" "<out>".
std::vector<std::string> arguments_rognage(const std::filesystem::path& entree,
                                           const std::filesystem::path& sortie,
                                           const CadreRognage& cadre);

// Cuts the rectangle out of the first frame into `destination`. ImageMagick copies the EXIF
// block as it is, and with it the thumbnail of the whole picture: the cut picture is drawn in a
// work folder under a fixed name, its ThumbnailImage and PreviewImage deleted by ExifTool when
// it is there, then moved onto `destination`.
ResultatVide magick_rogner(NumeroTache tache, const std::filesystem::path& entree,
                           const std::filesystem::path& destination, const CadreRognage& cadre,
                           const ProgrammesImage& programmes = {});

}  // namespace vireol
