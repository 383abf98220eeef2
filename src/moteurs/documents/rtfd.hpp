// RTFD packages: a folder holding "TXT.rtf" and the pictures it names. The pictures are
// embedded into one self-contained RTF text that LibreOffice reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "commun/erreur.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// Writes "entree.rtf" in the work folder: the package's text with every attachment group
// replaced by its picture as a PNG or JPEG picture group (other formats through ImageMagick).
ResultatVide integrer_images_rtfd(NumeroTache tache, const std::filesystem::path& paquet,
                                  const std::filesystem::path& atelier);

// The decimal number right after the first occurrence of an RTF control word ("\width").
std::optional<uint32_t> nombre_apres_mot(std::string_view texte, std::string_view mot);

// Copies a file into the work folder under the given name, never over a name there.
ResultatV<std::filesystem::path> copier_dans_atelier(const std::filesystem::path& atelier,
                                                     const std::filesystem::path& fichier,
                                                     std::string_view nom);

}  // namespace vireol
