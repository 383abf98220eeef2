// The action `move`: the dropped files and folders go into a folder the user picks. The action
// only starts a worker; the worker asks for the folder, plans the whole move (asking about every
// name already taken), then moves the items and tells every page through "vireol://action".
// Nothing is ever overwritten unless the user chose "Remplacer".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/erreur.hpp"

namespace vireol {

enum class ChoixConflit { Remplacer, GarderLesDeux, Annuler };

// What the worker needs of the desktop. The dialogs are called on the worker's thread and wait
// for the user's answer.
// `choisir_dossier`, `demander` and `annoncer` are required; `lancer`, `supprimer` and
// `bloc_copie` are optional.
struct PortsDeplacement {
  // The folder picker, opened in `depart` when given: the folder, or none when cancelled.
  std::function<ResultatV<std::optional<std::filesystem::path>>(
      const std::optional<std::filesystem::path>& depart)>
      choisir_dossier;
  // The conflict question about the item `nom` already in the folder named `dossier`.
  std::function<ChoixConflit(const std::string& nom, const std::string& dossier)> demander;
  // Sends "vireol://action" with this payload to every page and listener.
  std::function<void(const nlohmann::ordered_json& charge)> annoncer;
  // Optional: runs the worker (a thread of the program's set when unset).
  std::function<void(std::function<void()>)> lancer;
  // Optional: deletes an item with everything below it, links not followed; the real deletion
  // when unset (tests make it fail).
  std::function<ResultatVide(const std::filesystem::path&)> supprimer;
  // Optional: called after each block a copy to another file system wrote (tests stop the copy
  // there).
  std::function<void()> bloc_copie;
};
// The required ports it lacks (see commun/ports.hpp).
std::string ports_absents(const PortsDeplacement& ports);

// One planned step per dropped item.
struct EtapeDeplacement {
  bool deja = false;  // the item already lies in the folder: nothing to do
  std::filesystem::path source;
  std::filesystem::path cible;  // the folder joined with the item's name
  bool remplacer = false;
};

// The payload of "vireol://action": {action, sorties} on success, {action, erreur} on failure.
// Paths that are not UTF-8 are sent with U+FFFD in place of the invalid bytes.
nlohmann::ordered_json resultat_action(std::string_view action,
                                       const ResultatV<std::vector<std::filesystem::path>>& r);

// Stops the program when a required port is absent. "aucun fichier à déplacer" for no file;
// otherwise starts the worker and returns at once.
ResultatVide deplacer_fichiers(const std::vector<std::filesystem::path>& fichiers,
                               const PortsDeplacement& ports);

// The worker: picker, plan, move, event (none when the user cancelled).
void executer_deplacement(const std::vector<std::filesystem::path>& fichiers,
                          const PortsDeplacement& ports);

// Plans, asks, then moves. None when the user cancelled at a conflict (nothing moved then).
ResultatV<std::optional<std::vector<std::filesystem::path>>> deplacer_vers(
    const std::vector<std::filesystem::path>& elements, const std::filesystem::path& dossier,
    const PortsDeplacement& ports);

// The path itself when nothing is there, else "<stem> 2<ext>", "<stem> 3<ext>"…, the stem shortened
// (at a character's boundary) when the name would pass the file system's limit.
std::filesystem::path nom_disponible(const std::filesystem::path& chemin);

// Moves `source` to exactly `cible`, never replacing anything: a rename that refuses an existing
// target, else (across file systems) a copy under a journalled temporary name beside the target,
// flushed to the disk and renamed into place, then the deletion of the source. `pris` is set when
// something already lies at `cible` (nothing was moved then).
ResultatVide deplacer_element(const std::filesystem::path& source, const std::filesystem::path& cible,
                              bool* pris = nullptr, const PortsDeplacement* ports = nullptr);

// Removes an item with everything below it, links not followed.
ResultatVide supprimer_arbre(const std::filesystem::path& chemin);

}  // namespace vireol
