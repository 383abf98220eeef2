/*
 * Works out what can be offered for a set of files and runs a chosen action. For the offer, paths
 * are reduced to format keys, the catalogue lists targets and tools for each key, and the lists
 * are intersected; the actions do not depend on the files. For the run, both forms of
 * executer_action end in appliquer_action, which picks the table entry by id.
 */
#include "commandes/propositions.hpp"

#include <optional>
#include <system_error>

#include "commandes/corps.hpp"
#include "nommage/chemins.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// The format key of a path as the proposals count it: an existing folder only when it is an
// RTFD document, a FIFO, a socket or a device never, anything else when its name has an extension.
std::optional<std::string> cle_proposable(const std::string& chemin) {
  if (est_special(chemin)) return std::nullopt;
  auto cle = extension_de(chemin);
  std::error_code ec;
  // An error, such as a missing path, makes is_directory false, so that path still counts by its
  // extension. A folder without an extension is dropped too, since an empty optional differs from
  // "rtfd".
  if (fs::is_directory(fs::path(chemin), ec) && cle != "rtfd") return std::nullopt;
  return cle;
}

std::vector<std::string> en_textes(const std::vector<std::string_view>& vues) {
  return {vues.begin(), vues.end()};
}

}  // namespace

Propositions propositions_pour(const std::vector<std::string>& fichiers) {
  Propositions p;
  std::vector<std::string> cles;
  for (const auto& f : fichiers)
    if (auto cle = cle_proposable(f)) cles.push_back(std::move(*cle));

  // One path without a key empties both lists: for "a.pdf" and "notes" there is 1 key for 2 files.
  // Without this test, the targets of the PDF alone would be offered for both.
  if (!fichiers.empty() && cles.size() == fichiers.size()) {
    std::vector<std::vector<std::string>> cibles, outils;
    for (const auto& cle : cles) {
      cibles.push_back(en_textes(cibles_de(cle)));
      // The catalogue gets the number of files as well as the key, so the tools it lists can
      // depend on how many files are selected.
      outils.push_back(en_textes(outils_de(cle, fichiers.size())));
    }
    p.cibles = elements_communs(cibles);
    p.outils = elements_communs(outils);
  }
  p.actions.assign(kActions.begin(), kActions.end());
  for (const auto& id : p.outils) p.libelles.emplace_back(id, libelle_de(id));
  for (auto id : kActions) p.libelles.emplace_back(std::string(id), libelle_de(id));
  return p;
}

nlohmann::ordered_json encoder_propositions(const Propositions& p) {
  nlohmann::ordered_json libelles = nlohmann::ordered_json::object();
  for (const auto& [id, libelle] : p.libelles) libelles[id] = encoder_libelle(libelle);
  nlohmann::ordered_json j;
  j["cibles"] = p.cibles;
  j["outils"] = p.outils;
  j["actions"] = p.actions;
  j["libelles"] = std::move(libelles);
  return j;
}

ResultatV<nlohmann::ordered_json> propositions(const std::vector<std::string>& fichiers) {
  return encoder_propositions(propositions_pour(fichiers));
}

ResultatVide appliquer_action(std::string_view id, const std::vector<fs::path>& chemins,
                              const TableActions& actions) {
  const TableActions::Action* action = nullptr;
  if (id == "copy") action = &actions.copier_fichiers;
  else if (id == "move") action = &actions.deplacer_fichiers;
  else if (id == "float") action = &actions.etagere_ouvrir;
  else if (id == "airDrop") action = &actions.partager_fichiers;
  else if (id == "copyPath") action = &actions.copier_chemins;
  else if (id == "openTerminal") action = &actions.ouvrir_terminal;
  // The pointer is null for an unknown id, and the function is empty for an entry not filled; both
  // give the same error. The null test must come first, and calling an empty std::function would
  // throw.
  if (action == nullptr || !*action) return echec(Erreur::non_pris_en_charge(std::string(id)));
  return (*action)(chemins);
}

ResultatVide executer_action(const TableActions& actions, std::string_view id,
                             const std::vector<std::string>& fichiers) {
  std::vector<fs::path> chemins(fichiers.begin(), fichiers.end());
  return appliquer_action(id, chemins, actions);
}

ResultatVide executer_action(const ServicesCommandes& services, const std::string& id,
                             const std::vector<std::string>& fichiers) {
  // The first argument's type selects the overload that takes a table, so this does not call
  // itself. It needs services.tables to be set.
  return executer_action(services.tables->actions, id, fichiers);
}

}  // namespace vireol
