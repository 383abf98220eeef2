// Links Vireol makes in its work folders to hand a program a file of the user's under a plain
// name (ImageMagick and 7-Zip read patterns in names, ExifTool reads "%f"). A run given such a
// link may read what Vireol made it for, and that alone: the runner learns the target here, never
// from the link itself, which a program of the same job could have replaced.
#pragma once

#include <filesystem>
#include <optional>

#include "commun/erreur.hpp"

namespace vireol {

// Makes the link `lien` to `cible` (an absolute path) and notes it. Io when it cannot be made.
ResultatVide creer_lien_travail(const std::filesystem::path& cible,
                                const std::filesystem::path& lien);

// What the link `lien` was made for, when Vireol made it.
std::optional<std::filesystem::path> cible_du_lien(const std::filesystem::path& lien);

}  // namespace vireol
