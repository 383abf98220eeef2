// The registry kept as files: one folder per key under a root folder, and in each key folder a
// file "%valeurs" holding the key's string values, one "name=data" line each ('%', line ends
// and NUL percent-encoded, and '=' in names). Folder names are the key names with '%' and '/'
// percent-encoded (and "." or ".." fully encoded), so no key name can clash with the values
// file or leave the root. Lookups ignore ASCII case, as the registry does.
#pragma once

#include <filesystem>

#include "plateforme/registre.hpp"

namespace vireol {

// A registry whose hive is the folder `racine` (created on the first write).
Registre registre_fichiers(std::filesystem::path racine);

// "$XDG_CONFIG_HOME/Vireol/registre", or "~/.config/Vireol/registre" without that variable.
std::filesystem::path racine_registre_defaut();

}  // namespace vireol
