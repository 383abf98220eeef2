// The user's base folders of the freedesktop layout.
#pragma once

#include <filesystem>

namespace vireol {

// $XDG_CONFIG_HOME when it is an absolute path, otherwise "$HOME/.config" (the home folder
// taken from the password database when HOME is unset).
std::filesystem::path dossier_configuration_xdg();
// $XDG_DATA_HOME when it is an absolute path, otherwise "$HOME/.local/share".
std::filesystem::path dossier_donnees_xdg();

}  // namespace vireol
