// The watch over a page's load. Under heavy I/O and memory pressure, with the start-up's pages
// asked for at once in the web process they share, the web engine has been seen to commit a
// page's document and then go no further (no request for its style sheet or its module script,
// no load event, for as long as the program runs), and to leave the other page's load asked for
// and never started. Whatever waits for a page (its events, its readiness, "prêt") would wait
// for good. Each stuck load moves again once asked again. The watch counts what the load
// does (started, committed, each of its resources asked for or received): a load that does
// nothing for `delai` is taken as stuck and is asked again; each new try is given twice as long
// (up to `plafond`), so a page on a machine too slow for the first delay still gets through.
#pragma once

#include <chrono>
#include <optional>

namespace vireol {

enum class EtapeChargement {
  Demandee,  // the program asks for the page, or the engine starts loading one
  Avancee,   // the engine committed the load, or asked for or received one of its resources
  Finie,     // the load event came (or the load failed for good)
};

class VeilleChargement {
 public:
  using Duree = std::chrono::milliseconds;
  VeilleChargement(Duree delai, Duree plafond) : delai_(delai), plafond_(plafond) {}

  // After an event of the load: how long the watch waits from now (the timer armed again), or
  // nothing when it stops (the load over, or a resource of a page already loaded).
  std::optional<Duree> apres(EtapeChargement etape);
  // The wait ran out: the load is stuck and is asked again. Returns the wait for the new try.
  Duree expiree();

  bool active() const { return active_; }
  Duree delai() const { return delai_; }

 private:
  Duree delai_;
  Duree plafond_;
  bool active_ = false;
};

}  // namespace vireol
