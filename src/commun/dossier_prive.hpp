// A folder of this user's alone: the runtime folder, the state folder, the proxies' cache.
#pragma once

#include <filesystem>

#include "commun/erreur.hpp"

namespace vireol {

// Creates the folder with mode 0700, or accepts an existing one only when it is a real folder
// (not a symbolic link) owned by this user; its mode is then brought back to 0700.
ResultatV<std::filesystem::path> preparer_dossier_prive(const std::filesystem::path& dossier);

}  // namespace vireol
