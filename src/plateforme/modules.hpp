// Shared modules of the program itself (modules/ beside the program, else the build tree's),
// loaded on first use: the libraries they bring are not loaded at every start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vireol::plateforme {

// Loads the module `fichier` once per process and calls its entry `symbole`, which returns its
// table; the same table on every later call. Every table starts with its version (uint32_t),
// which must be `version`. Null when the module cannot be loaded, has no such entry or another
// version, with `erreur` saying why. A module is never unloaded.
// Where a file of the modules is: modules/ beside the program when it is there, else the build
// tree's (also for the helper programs built there, such as the SVG renderer). In tests
// (commun/reglages_tests.hpp), the folder VIREOL_MODULES names comes first.
std::filesystem::path chemin_module(std::string_view fichier);

const void* table_module(std::string_view fichier, const char* symbole, uint32_t version,
                         std::string& erreur);

}  // namespace vireol::plateforme
