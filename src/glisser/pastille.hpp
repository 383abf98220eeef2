// The progress badge shown under the cursor after a launch from the wheel: its two payloads,
// the badge jobs, the one-shot badge, the timer that hides it and the reveal of a first output.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/erreur.hpp"
#include "commun/evenements.hpp"
#include "commun/fil.hpp"
#include "commun/resultat_pastille.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// Payload of "pastille://debut". `tache` is the job id whose progress the badge follows; none
// for a one-shot badge. `laisses`: how many of the files asked for the job does not take.
struct DebutPastille {
  uint64_t id = 0;
  std::string nom;
  std::vector<std::string> fichiers;
  std::optional<NumeroTache> tache;
  uint64_t laisses = 0;
  bool operator==(const DebutPastille&) const = default;
};

// Payload of "pastille://fin".
struct FinPastille {
  uint64_t id = 0;
  std::vector<std::string> sorties;
  std::optional<std::string> erreur;
  std::optional<std::string> resume;
  bool operator==(const FinPastille&) const = default;
};

// {id, nom, fichiers, tache, laisses}; `tache` null for a one-shot badge.
nlohmann::ordered_json encoder_debut_pastille(const DebutPastille& d);
// {id, sorties, erreur, resume}, absent texts as null.
nlohmann::ordered_json encoder_fin_pastille(const FinPastille& f);

// How long the badge stays after an end without error, and after an error.
inline constexpr std::chrono::milliseconds delai_succes{1600};
// A failure stays long enough to be read whole.
inline constexpr std::chrono::milliseconds delai_echec{8000};

// The badge counters. `id_pastille` holds the next badge id (ids start at 1 and are shared by
// every badge, job or one-shot); `taches_pastille` counts the badge jobs started and not yet
// ended. `verrou` makes the start of a badge and a timer's check-and-hide exclusive, so that a
// badge started while a timer fires is never hidden by it.
struct CompteursPastille {
  std::atomic<uint64_t> id_pastille{1};
  std::atomic<uint64_t> taches_pastille{0};
  std::mutex verrou;
};

// The counters of the process.
CompteursPastille& compteurs_pastille();

// What a badge job produced: its outputs, and what it left out on purpose in words ("3 éléments
// ignorés : liens"; none when it left nothing out).
struct ProduitsPastille {
  std::vector<std::string> sorties;
  std::optional<std::string> resume;
};
using SortiesTache = ResultatV<ProduitsPastille>;

// Starts `travail` on a thread of the program's set (commun/fil.hpp), joined when the program
// quits; nothing once it quits. When no thread can be started the program stops.
void lancer_fil_pastille(std::function<void()> travail);

// What the badge needs of the world. The launching code, which needs every member, checks them
// all when it is wired (see `ports_absents(const PortsLancement&)`); the badge's dismissal uses
// only `cacher_pastille` and `compteurs`. The ports without a default are the wiring's: a
// forgotten one is named at that check instead of doing nothing.
struct PortsPastille {
  // `fenetre` carries the badge payloads to the window `pastille`.
  Emetteur emetteur;
  // Shows the badge window under a screen point (physical pixels).
  std::function<void(int32_t x, int32_t y)> placer_pastille;
  std::function<void()> cacher_pastille;
  // Draws the next job id from the process's job counter.
  std::function<NumeroTache()> tirer_tache;
  // The job commands, run under a job id drawn beforehand; they report progress and their end
  // to every page themselves.
  std::function<SortiesTache(NumeroTache tache, const std::vector<std::string>& fichiers,
                             const std::string& cible)>
      convertir;
  std::function<SortiesTache(NumeroTache tache, const std::string& id,
                             const std::vector<std::string>& fichiers,
                             const nlohmann::json& options)>
      executer_outil;
  // Selects a path in the file-manager windows that show its folder: how many did.
  std::function<ResultatV<size_t>(const std::string& chemin)> selectionner_dans_explorateur;
  // The process's own thread start, sleep and counters unless a test replaces them.
  std::function<void(std::function<void()>)> demarrer = lancer_fil_pastille;
  // The program's sleep ends when it quits.
  std::function<void(std::chrono::milliseconds)> dormir = [](std::chrono::milliseconds d) {
    (void)fils_du_programme().dormir(d);
  };
  CompteursPastille* compteurs = &compteurs_pastille();
};

// Opens a badge job: takes the badge id, counts the job, draws its job id, sends
// "pastille://debut" and shows the badge under (x, y), all under the badge lock. The job must
// then be started and must end with `terminer_tache_pastille`.
struct OuverturePastille {
  uint64_t id = 0;
  NumeroTache tache;
};
OuverturePastille ouvrir_tache_pastille(const PortsPastille& ports, const std::string& nom,
                                        const std::vector<std::string>& fichiers, int32_t x,
                                        int32_t y, uint64_t laisses = 0);

// The end of a badge job: "pastille://fin" (with the summary of what the job left out, when it
// succeeded), one job less, the timer, and, with `reveler`, the reveal of the first output.
void terminer_tache_pastille(const PortsPastille& ports, uint64_t id, const SortiesTache& issue,
                             bool reveler = true);

// The two badge jobs: await the job command, then end the badge.
void tache_pastille_conversion(const PortsPastille& ports, uint64_t id, NumeroTache tache,
                               const std::vector<std::string>& fichiers, const std::string& cible,
                               bool reveler = true);
void tache_pastille_outil(const PortsPastille& ports, uint64_t id, NumeroTache tache,
                          const std::string& outil, const std::vector<std::string>& fichiers,
                          const nlohmann::json& options, bool reveler = true);

// The user dismissed the badge `id` (a click on its pill): hidden at once, as its timer would
// do later, when it is still the last badge begun and no badge job runs. Whether it was hidden.
bool fermer_pastille(const PortsPastille& ports, uint64_t id);

// Shows a finished result at once under (x, y).
void montrer_pastille(const PortsPastille& ports, int32_t x, int32_t y,
                      const ResultatPastille& resultat);

// The result of a "vireol://action" payload, or none when it is not one to show.
std::optional<ResultatPastille> lire_resultat_action(const nlohmann::json& charge);

// "Rien n'a été déplacé", or "<n> éléments déplacés".
std::string resume_deplacement(uint64_t nombre);

// Hides the badge after `delai` unless a badge job still runs or a newer badge was started.
void minuterie_pastille(const PortsPastille& ports, std::chrono::milliseconds delai);

// Selects the path in the file-manager windows of its folder: up to five tries, 250 ms apart.
void reveler_sortie(const PortsPastille& ports, const std::string& chemin);

}  // namespace vireol
