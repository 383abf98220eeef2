// The "Vireol" cascade of the file manager's context menu, registered as static verbs under the
// user's file classes: "Ouvrir la roue" for every file and folder, plus "Convertir" and "Outils"
// cascades for each handled extension. Each verb's command line starts the program with a
// launch request ("--roue" or "--menu <genre> <id>") and the selected item.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "plateforme/registre.hpp"

namespace vireol {

inline constexpr std::string_view base_classes = "Software\\Classes";

struct ValeurMenu {
  std::string nom;  // empty: the key's default value
  std::string donnee;
  bool operator==(const ValeurMenu&) const = default;
};

// One key to write, relative to the classes key, with its string values in order.
struct EntreeMenu {
  std::string cle;
  std::vector<ValeurMenu> valeurs;
  bool operator==(const EntreeMenu&) const = default;
};

// The verb roots: every file, folders, then one per extension of the catalogue's menu list.
std::vector<std::string> racines_menu();

// The entries of one root, given its conversion targets and tools (both possibly empty) and
// the optional "AppliesTo" filter.
std::vector<EntreeMenu> entrees_racine(std::string_view racine,
                                       const std::filesystem::path& executable,
                                       const std::vector<std::string>& cibles,
                                       const std::vector<std::string>& outils,
                                       const std::optional<std::string>& filtre);

// Every entry of the menu for that executable, root after root.
std::vector<EntreeMenu> entrees_menu(const std::filesystem::path& executable);

// Removes any former registration, then writes every entry under `base`. Stops at the first
// failed write; what was written before it stays.
ResultatVide inscrire_menu(const Registre& registre, std::string_view base,
                           const std::filesystem::path& executable);
ResultatVide inscrire_menu(std::string_view base, const std::filesystem::path& executable);

// Deletes every verb root of the menu under `base`, also those left under
// "SystemFileAssociations" for extensions the catalogue no longer lists. Absent keys are no
// failure; after a failure the other roots are still deleted and the first failure returned.
ResultatVide desinscrire_menu(const Registre& registre, std::string_view base);
ResultatVide desinscrire_menu(std::string_view base);

}  // namespace vireol
