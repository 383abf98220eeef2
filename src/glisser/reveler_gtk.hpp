// Shows an output in the desktop's file manager, through the session bus.
#pragma once

#include <cstddef>
#include <string>

#include "commun/erreur.hpp"

namespace vireol {

// Asks the file manager of the session to show the file selected in its folder
// (org.freedesktop.FileManager1.ShowItems, the service started when it is not running): 1 when
// it took the call. When no service owns or can start that name, the parent folder is opened once
// with the desktop's default handler (never the file itself, which could run it): 1 when it
// started. Any other failure is an error (the caller tries again).
ResultatV<size_t> selectionner_dans_explorateur_gio(const std::string& chemin);

}  // namespace vireol
