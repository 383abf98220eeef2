// A job context for a call that tests make outside any job: what the call keeps stays (as it does
// when no job waits for it), what it does not keep goes. Passed as a temporary:
// appliquer_outil(tests::HorsTache(), ...).
#pragma once

#include "nommage/contexte_tache.hpp"

namespace vireol::tests {

class HorsTache {
 public:
  HorsTache() { contexte_.lot().garder(); }
  operator ContexteTache&() { return contexte_; }

 private:
  ContexteTache contexte_{hors_tache};
};

}  // namespace vireol::tests
