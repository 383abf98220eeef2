// Start at login on a freedesktop session: an autostart desktop entry.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"

namespace vireol {

// "$XDG_CONFIG_HOME/autostart/vireol.desktop".
std::filesystem::path fichier_autostart_defaut();

// The Exec value that runs `arguments` (program first): each argument quoted with '"', '`',
// '$' and '\' escaped inside the quotes, '%' doubled, then the string escapes of the format
// applied ('\' as "\\", line feed, tab and carriage return as "\n", "\t", "\r").
std::string ligne_exec(const std::vector<std::string>& arguments);

// Writes the entry (through a temporary file beside it), creating its folder when missing.
ResultatVide ecrire_autostart(const std::filesystem::path& fichier,
                              const std::vector<std::string>& arguments);

// Removes the entry; success when it does not exist.
ResultatVide effacer_autostart(const std::filesystem::path& fichier);

}  // namespace vireol
