// The temporary files of this process that outlive the call that made them (frame grabs, page
// thumbnails shown by a window) live in one folder, "vireol-<pid>-<n>" in the system temporary
// directory, created on first use (0700) and reserved like a work folder: the journal lets the
// next start remove what a killed instance left. Each window's files go into a sub-folder named
// after its label, removed when the window closes; the whole folder goes when the program ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"

namespace vireol {

// The sub-folder of a window ("commun" for a call without a window, or a label that is not a
// plain name), created when missing.
ResultatV<std::filesystem::path> dossier_fenetre(std::string_view label);

// The window has closed: its files go.
void liberer_fenetre(std::string_view label);

// The program ends: the whole folder goes.
void liberer_dossier_processus();

}  // namespace vireol
