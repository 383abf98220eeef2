// The context menu in the file managers of Linux desktops. The registry entries of the menu stay
// the one source: they are read back as a tree (roots, titles, cascades, requests) and projected
// into each file manager's own extension files under the user's data folder:
// - Dolphin: service menus in "kio/servicemenus/" (one MIME type list and one submenu per file);
// - Nemo: actions in "nemo/actions/" (no submenus: one action per item, its title the path
//   through the tree, filtered by extension);
// - Nautilus: a Python extension in "nautilus-python/extensions/" that reads the tree as JSON.
// Every launch passes the selected items as separate arguments after the request.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "commun/erreur.hpp"
#include "menu/menu.hpp"

namespace vireol {

// An item of the menu: a request ("--roue", or "--menu", kind, id) or a cascade of items.
struct ArticleMenu {
  std::string titre;
  std::vector<std::string> requete;
  std::vector<ArticleMenu> enfants;
  bool operator==(const ArticleMenu&) const = default;
};

enum class PorteeMenu { Fichiers, Dossiers, Extension };

struct RacineMenu {
  PorteeMenu portee = PorteeMenu::Fichiers;
  std::string extension;  // for `Extension`, in lower case, without its dot
  std::vector<ArticleMenu> articles;
  bool operator==(const RacineMenu&) const = default;
};

// The tree of the entries of `entrees_menu(executable)`, roots and items in their order. An entry
// that does not belong to this executable's menu is left out.
std::vector<RacineMenu> arbre_menu(const std::vector<EntreeMenu>& entrees,
                                   const std::string& executable);

// One file to write, relative to the user's data folder.
struct FichierMenu {
  std::filesystem::path chemin;
  std::string contenu;
  mode_t mode = 0644;
  bool operator==(const FichierMenu&) const = default;
};

// The Exec value of a desktop entry running `argv` with the selected files ("%F") after it.
std::string exec_entree_bureau(const std::vector<std::string>& argv);
// The Exec value of a Nemo action: the same quoting, then the selected paths ("%F", each in
// double quotes by Nemo with Quote=double).
std::string exec_nemo(const std::vector<std::string>& argv);

// Whether shared-mime-info derives `type` from `parent` (directly or further up), as far as the
// types of the menu go.
bool derive_de(std::string_view type, std::string_view parent);
// The MIME type given to an extension of the menu, or none.
std::optional<std::string> type_mime(std::string_view extension);

std::vector<FichierMenu> fichiers_dolphin(const std::vector<RacineMenu>& arbre,
                                          const std::string& executable);
std::vector<FichierMenu> fichiers_nemo(const std::vector<RacineMenu>& arbre,
                                       const std::string& executable);
std::vector<FichierMenu> fichiers_nautilus(const std::vector<RacineMenu>& arbre,
                                           const std::string& executable);

// Writes every projection under `donnees` (each file through a temporary file renamed over it),
// after removing the former ones. Stops at the first failure.
ResultatVide inscrire_gestionnaires(const std::filesystem::path& donnees,
                                    const std::vector<EntreeMenu>& entrees,
                                    const std::string& executable);
// Removes the files whose names Vireol owns in those folders, and nothing else; absent files and
// folders are no failure.
ResultatVide desinscrire_gestionnaires(const std::filesystem::path& donnees);

}  // namespace vireol
