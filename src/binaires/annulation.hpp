// Stopping the external programs: every run is its own process group, registered under the job
// whose number its runner was handed (binaires/executer.hpp), so that a job can be cancelled (its
// groups get SIGTERM, then SIGKILL after a grace) and quitting can end every run at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nommage/numero_tache.hpp"

namespace vireol {

// The error text of a job that was cancelled (and of a run refused for that reason).
inline constexpr std::string_view texte_tache_annulee = "tâche annulée";

// The grace between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds grace_arret{500};

// A running job, known from its registration until its end. Created on the thread that waits for
// the job: a job cancelled before its work started is known as cancelled all the same. A job
// that a window waits for is tied to that window's label: closing the window cancels it, and a
// job whose window has already closed is cancelled from the start.
class InscriptionTache {
 public:
  explicit InscriptionTache(NumeroTache tache, std::string fenetre = {});
  ~InscriptionTache();
  InscriptionTache(const InscriptionTache&) = delete;
  InscriptionTache& operator=(const InscriptionTache&) = delete;

 private:
  NumeroTache tache_;
};

// True when the job was cancelled, or when everything is stopping (for the number of no job,
// NumeroTache(aucune_tache), only then).
bool tache_annulee(NumeroTache tache);

// The runner's side: a started program's group is registered under the job it runs for. False
// when that job was cancelled (or everything is stopping) meanwhile: the caller then ends the
// group at once.
bool inscrire_groupe(NumeroTache tache, pid_t groupe);
// Called once the program has ended, before its process is reaped (so that its number cannot
// be taken by another group while it is registered).
void desinscrire_groupe(pid_t groupe);

// How many program groups are registered under the job now (a program is registered once it
// has started, shortly after its own code begins to run).
std::size_t groupes_inscrits(NumeroTache tache);

// Cancels a running job: its groups get SIGTERM now and SIGKILL once the grace has passed (from a
// short-lived thread of the program's set, commun/fil.hpp; this call does not wait), and it may
// start no more programs; a job run by `executer_tache` then removes what its writers reserved and
// ends with the Io error "tâche annulée". False when no running job has that number.
bool annuler_groupes_tache(NumeroTache tache, std::chrono::milliseconds grace = grace_arret);

// The window `label` has closed: its running jobs are cancelled as by annuler_groupes_tache, and
// any job tied to it later is cancelled at once, until a window of that label opens again.
// Returns how many running jobs were cancelled.
std::size_t annuler_taches_fenetre(std::string_view label, std::chrono::milliseconds grace = grace_arret);

// A window `label` opens: jobs tied to it run again (a program counts its labels from 1 in each
// of its applications, so a label may come back).
void fenetre_taches_ouverte(std::string_view label);

// Stops everything: no program may start any more, every group gets SIGTERM, and those still
// registered once the grace has passed get SIGKILL (the single jobs' grace timers end at once).
// Returns once every group has ended, or a further grace after the SIGKILL.
void arreter_programmes(std::chrono::milliseconds grace = grace_arret);

// Waits until no job is registered, or until the deadline; true when none is left.
bool attendre_fin_taches(std::chrono::steady_clock::time_point limite);

}  // namespace vireol
