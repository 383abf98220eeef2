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

// The owner's event; empty in every other process. Set once by `instance_unique`, never cleared.
extern std::atomic<std::shared_ptr<plateforme::EvenementInstance>> EVENEMENT_INSTANCE;

// The request folder: "Vireol-demandes" in the user's private runtime folder.
ResultatV<std::filesystem::path> dossier_demandes();

// Decides, once at start-up, what this launch is. `arguments` (program path excluded) is given
// only when the launch carries a request. True when the request was handed to the running
// instance: the caller then ends with exit code 0. False: go on as a full instance (the owner
// when the event was created here).
bool instance_unique(const std::optional<std::vector<std::string>>& arguments);
bool instance_unique(const std::optional<std::vector<std::string>>& arguments,
                     const plateforme::SystemeInstance& systeme);

// Writes one request file into `dossier`: the arguments joined by tabs, UTF-8, written as
// "<pid>-<ns>.tmp" and renamed to "<pid>-<ns>.txt". Returns the final path. Arguments that
// are not valid UTF-8 or that hold a tab cannot be written faithfully and are refused.
ResultatV<std::filesystem::path> ecrire_fichier_demande(const std::filesystem::path& dossier,
                                                        std::span<const std::string> arguments);
ResultatV<std::filesystem::path> ecrire_fichier_demande(const std::filesystem::path& dossier,
                                                        std::span<const std::string> arguments,
                                                        uint32_t id_processus,
                                                        uint64_t nanosecondes);

}  // namespace vireol
