// The owner's watcher of later launches: woken by the instance event, it reads the request
// files, merges them by kind and sends each merged request on the wheel channel.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "commun/fil.hpp"
#include "glisser/canal.hpp"
#include "instance/demande.hpp"
#include "plateforme/instance.hpp"

namespace vireol {

using Dormir = std::function<void(std::chrono::milliseconds)>;

// What a request file may weigh: far above any real launch (a file manager's whole selection).
inline constexpr size_t TAILLE_MAX_FICHIER_DEMANDE = 16u * 1024 * 1024;

// The pause after each wake-up, so that launches made together are read in one pass.
inline constexpr std::chrono::milliseconds PAUSE_AVANT_LECTURE{250};

// Starts the watcher thread "vireol-clic-droit" as `fil`'s, on the instance event `evenement`,
// which this process owns, once; without one (not the owner), drops the sender and does nothing.
// A thread that cannot be started stops the program. Stopping `fil` wakes the watcher and waits
// for it to end (a pass under way ends first); none starts after it.
void ecouter_clic_droit(FilArretable& fil, std::filesystem::path dossier, ExpediteurRoue emetteur,
                        std::shared_ptr<plateforme::EvenementInstance> evenement);

// The watcher's body: wait, pause, collect, merge, send; until a wait fails.
void boucle_clic_droit(ExpediteurRoue emetteur, std::filesystem::path dossier,
                       std::shared_ptr<plateforme::EvenementInstance> evenement,
                       const Dormir& dormir);

// Reads, deletes and parses every ".demande" and ".txt" file of the folder, oldest modification
// first.
std::vector<Demande> collecter_demandes(const std::filesystem::path& dossier);

// Reads, deletes and parses one request file: the request once per path it carries; nothing
// when unreadable, malformed (a ".txt" file not in UTF-8 included) or without a request. Only a
// regular file of at most `TAILLE_MAX_FICHIER_DEMANDE` bytes is read: a link, a FIFO, a device
// or a bigger file is removed unread and said in the journal (a folder is left alone).
std::vector<Demande> lire_fichier_demande(const std::filesystem::path& chemin);

// Merges requests of the same kind, each path listed once (`meme_chemin`), in first-seen order;
// in time linear in the number of requests.
std::vector<DemandeGroupee> regrouper_demandes(const std::vector<Demande>& demandes);

}  // namespace vireol
