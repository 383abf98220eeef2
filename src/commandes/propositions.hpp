// What can be done with a set of files (conversions, tools and actions with their labels), and
// the running of an action on files through the table of actions.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.hpp"
#include "commun/erreur.hpp"

namespace vireol {

// The six actions, in the order they are offered.
inline constexpr std::array<std::string_view, 6> kActions = {
    "airDrop", "float", "copy", "move", "copyPath", "openTerminal"};

struct Propositions {
  std::vector<std::string> cibles;
  std::vector<std::string> outils;
  std::vector<std::string> actions;
  std::vector<std::pair<std::string, Libelle>> libelles;  // tools, then actions
};

// The targets and tools common to every file (none unless every path has a format key: an
// existing folder only as an RTFD document), the six actions, and the labels of the tools and
// actions offered. Never fails.
Propositions propositions_pour(const std::vector<std::string>& fichiers);

// {"cibles": [...], "outils": [...], "actions": [...], "libelles": {id: label, ...}}
nlohmann::ordered_json encoder_propositions(const Propositions& p);

// The body of the command: propositions_pour in its JSON form.
ResultatV<nlohmann::ordered_json> propositions(const std::vector<std::string>& fichiers);

// The actions, filled at start-up by the areas that own them; the application handle, for the
// actions that need it (move, float, share), is bound when the table is filled. An empty entry
// answers NonPrisEnCharge with its id.
struct TableActions {
  using Action = std::function<ResultatVide(const std::vector<std::filesystem::path>&)>;
  Action copier_fichiers;    // copy
  Action deplacer_fichiers;  // move
  Action etagere_ouvrir;     // float
  Action partager_fichiers;  // airDrop
  Action copier_chemins;     // copyPath
  Action ouvrir_terminal;    // openTerminal
};

// Runs the action `id` (exact, case-sensitive) on the paths; an unknown id gives
// NonPrisEnCharge whose message is the id. The action's own errors pass through unchanged.
ResultatVide appliquer_action(std::string_view id, const std::vector<std::filesystem::path>& chemins,
                              const TableActions& actions);

// The command: the path texts become paths unchecked, then appliquer_action.
ResultatVide executer_action(const TableActions& actions, std::string_view id,
                             const std::vector<std::string>& fichiers);

}  // namespace vireol
