// Small path helpers shared by the naming and output functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"
#include "commun/utf8.hpp"

namespace vireol {

// The file name of a path, its bytes as they are: none when the path has no file name.
std::optional<std::string> nom_fichier(const std::filesystem::path& chemin);

// The file name of a path as text: none when the path has no file name or when
// the name is not valid UTF-8.
std::optional<std::string> nom_en_texte(const std::filesystem::path& chemin);

// The whole path as UTF-8 text, for programs that take their file names as text;
// NonPrisEnCharge "chemin illisible" when it is not valid UTF-8.
ResultatV<std::string> chemin_texte(const std::filesystem::path& chemin);

// True when the path names, through links, something that is neither a regular file nor a
// folder: a FIFO, a socket or a device, which would block or never end a reader. False for a path
// that does not exist.
bool est_special(const std::filesystem::path& chemin);

// NonPrisEnCharge "<chemin> n'est pas un fichier ordinaire" for such a path, nothing otherwise.
ResultatVide refuser_special(const std::filesystem::path& chemin);

// The path with its file name replaced (the name is added when the path has none).
std::filesystem::path remplacer_nom(const std::filesystem::path& chemin, const std::string& nom);

}  // namespace vireol
