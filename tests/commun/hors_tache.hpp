// What tests run the engines and programs under outside any job. The program's own code has no
// such constant: what it does outside any job makes its number by name from `aucune_tache`
// (nommage/numero_tache.hpp), so that code working for a job cannot pass "no job" for its own
// number. Tests call the engines directly, with no job: `hors_tache` is that number, and
// `HorsTache` a context of it.
#pragma once

#include "nommage/contexte_tache.hpp"

namespace vireol {

inline constexpr NumeroTache hors_tache{aucune_tache};

namespace tests {

// A job context for a call that tests make outside any job: what the call keeps stays (as it does
// when no job waits for it), what it does not keep goes. Passed as a temporary:
// appliquer_outil(tests::HorsTache(), ...).
class HorsTache {
 public:
  HorsTache() { contexte_.lot().garder(); }
  operator ContexteTache&() { return contexte_; }

 private:
  ContexteTache contexte_{hors_tache};
};

}  // namespace tests
}  // namespace vireol
