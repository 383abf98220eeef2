// Single instance: the first launch owns the session's instance event; a later launch that
// carries a request leaves it as a file in the request folder, wakes the owner and ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commun/erreur.hpp"
#include "plateforme/instance.hpp"

namespace vireol {

inline constexpr const char* NOM_DOSSIER_DEMANDES = "Vireol-demandes";

// What the start-up decided of this process. The program's context owns one for the life of
// the process. Invariant: `evenement` is the owner's event, empty in every other process; it is
// set at most once, by `decider_role` on the main thread before the other threads start, and
// never cleared (holding it keeps this process the owner). Atomic, as it is read from the
// set-up of the second-launch watcher.
struct EtatInstance {
  std::atomic<std::shared_ptr<plateforme::EvenementInstance>> evenement;
};

// The request folder: "Vireol-demandes" in the user's private runtime folder.
ResultatV<std::filesystem::path> dossier_demandes();

// Decides, once at start-up, what this launch is. `arguments` (program path excluded) is given
// only when the launch carries a request. True when the request was handed to the running
// instance: the caller then ends with exit code 0. False: go on as a full instance (the owner
// when the event was created here: it is then kept in `etat`).
bool instance_unique(const std::optional<std::vector<std::string>>& arguments, EtatInstance& etat);

// What a launch is, as `instance_unique` decides it.
enum class RoleLancement {
  Remise,        // its request was handed to the running instance
  Proprietaire,  // it owns the instance event: the resident instance
  Secondaire,    // an instance runs, but the launch has no request or could not hand it over
  Isole,         // no instance event could be had (private folder refused, system failure)
};
RoleLancement decider_role(const std::optional<std::vector<std::string>>& arguments,
                           EtatInstance& etat);
RoleLancement decider_role(const std::optional<std::vector<std::string>>& arguments,
                           const plateforme::SystemeInstance& systeme, EtatInstance& etat);
bool instance_unique(const std::optional<std::vector<std::string>>& arguments,
                     const plateforme::SystemeInstance& systeme, EtatInstance& etat);

// Writes one request file into `dossier` (see instance/fichier_demande.hpp), as
// "<pid>-<ns>.tmp" renamed to "<pid>-<ns>.demande". Returns the final path.
ResultatV<std::filesystem::path> ecrire_fichier_demande(const std::filesystem::path& dossier,
                                                        std::span<const std::string> arguments);
ResultatV<std::filesystem::path> ecrire_fichier_demande(const std::filesystem::path& dossier,
                                                        std::span<const std::string> arguments,
                                                        uint32_t id_processus,
                                                        uint64_t nanosecondes);

}  // namespace vireol
