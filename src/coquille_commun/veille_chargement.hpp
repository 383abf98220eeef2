// The watch over a page's load. Under heavy I/O and memory pressure, with the start-up's pages
// asked for at once in the web process they share, the web engine has been seen to commit a
// page's document and then go no further (no request for its style sheet or its module script,
// no load event, for as long as the program runs), and to leave the other page's load asked for
// and never started. Whatever waits for a page (its events, its readiness, "prêt") would wait
// for good. The watch counts what the load does (asked for, started, committed, each of its
// resources asked for or received): a load that does nothing for `delai` is taken as stuck and
// is asked again; each new try is given twice as long (up to `plafond`), so a page on a machine
// too slow for the first delay still gets through. A load never committed is asked for anew, a
// committed one reloaded; when that try stalls as well, the web process is ended and the page
// loaded in a new one (a load asked again in the same process has been seen to stall the same
// way, try after try: committed and still, or never started).
//
// A load that did nothing for `delai` while the web engine's processes worked is not stuck but
// slow: under heavy load a new web process has been seen to take 15–20 s before it starts a
// load, and ending it then only starts that launch again (starts took 45 s). Such a load is
// given the same wait again, without counting a try, up to `patience` in all; a process that
// works for longer than that without the load moving is taken as stuck all the same. Meanwhile
// a load asked for and not started is asked for again each time it has waited `relance` so: the
// processes may work on something else (the other page, another program's pages under load)
// and never start it, and a new ask costs a launching process nothing. That ask is no try, and
// the patience runs on. A page waiting for its turn (asked for once another page's load has
// started or ended) is not asked for early: the engine works on that other load.
//
// How much the engine's processes worked is read process by process: a process that ended
// during the wait takes its time with it, and the sum over those still running then falls.
//
// It also tells the page's load from the loads a newer ask replaced: a load asked again ends
// the one before it, and that end, which comes before the new load starts, is not the page's
// (its document is about to be replaced, and what was sent to it with it).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "plateforme/processus.hpp"

namespace vireol {

enum class EtapeChargement {
  EnAttente,  // the program will ask for the page once another page's load has started or ended
  Demandee,   // the program asks for the page
  Commencee,  // the engine starts loading it
  Engagee,    // the engine committed the load
  Avancee,    // the engine asked for or received one of its resources
  Finie,      // the load event came (or the load failed for good)
};

// How a stuck load is asked again.
enum class Relance {
  Demander,   // the page asked for anew (the load never committed)
  Recharger,  // reloaded in its web process
  Redemarrer,  // its web process ended, the page loaded in a new one
  Patienter,   // nothing asked again: the engine's processes are at work
};

// The web engine's processes' processor time, one entry per process still running.
using ReleveTravail = std::vector<plateforme::TempsProcessus>;

// The processor time the processes of `apres` used since `avant`, each against its own reading
// there: one that ended between the two counts for nothing, one that started between them for
// all of its time. Never below zero, whatever ended.
std::chrono::milliseconds travail_entre(const ReleveTravail& avant, const ReleveTravail& apres);

class VeilleChargement {
 public:
  using Duree = std::chrono::milliseconds;
  struct Reglages {
    Duree delai;
    Duree plafond;
    Duree patience;
    Duree relance;
  };
  explicit VeilleChargement(Reglages r)
      : delai_(r.delai), plafond_(r.plafond), patience_(r.patience), relance_(r.relance) {}

  // After an event of the load: how long the watch waits from now (the timer armed again), or
  // nothing when it stops (the load over, or a resource of a page already loaded). The end of
  // a load that a newer ask replaced leaves the watch as it was.
  std::optional<Duree> apres(EtapeChargement etape);

  // The engine's processes as the wait begins (the timer armed): what the wait is measured by.
  void debut_attente(ReleveTravail releve) { base_ = std::move(releve); }

  struct Expiration {
    Relance relance;
    Duree attente;  // the wait from now
    Duree travail;  // the engine's processes' processor time during the wait that ran out
  };
  // The wait ran out (`releve`: the engine's processes now). When the engine's processes worked
  // during it and the patience is not used up, the load is waited for again (a load asked for
  // and not started is asked for again each `relance`, no try counted); otherwise it is stuck
  // and is asked again, in the way returned, which counts as a new try. Either way an ask
  // returned here is counted: the page is asked for without telling the watch again.
  Expiration expiree(const ReleveTravail& releve);

  // Whether the last load the engine started is the last one asked for: its end is the page's.
  bool chargement_a_jour() const { return commence_ == demandes_; }
  // The number of the last load asked for: another once the page is asked for again.
  uint64_t demande() const { return demandes_; }
  bool active() const { return active_; }
  bool engagee() const { return engagee_; }
  Duree delai() const { return delai_; }

  // A process at work for this long during a wait is launching or loading, slowly; a stalled
  // load leaves them idle.
  static constexpr Duree seuil_travail{100};

 private:
  Duree delai_;
  Duree plafond_;
  Duree patience_;
  Duree relance_;
  ReleveTravail base_;
  // The waits given again since the load last moved, and since the load not started was last
  // asked for.
  Duree patiente_{0};
  Duree sans_debut_{0};
  bool active_ = false;
  bool engagee_ = false;
  bool attend_son_tour_ = false;
  // Loads asked for, and the one the engine last started.
  uint64_t demandes_ = 0;
  uint64_t commence_ = 0;
  // Tries asked again since the last load that ended.
  int rechargements_ = 0;
};

}  // namespace vireol
