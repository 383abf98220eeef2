#include "coquille_commun/veille_chargement.hpp"

#include <algorithm>

namespace vireol {

std::optional<VeilleChargement::Duree> VeilleChargement::apres(EtapeChargement etape) {
  switch (etape) {
    case EtapeChargement::Demandee:
      active_ = true;
      return delai_;
    case EtapeChargement::Avancee:
      // A loaded page still fetches (modules imported after the load event, media): that is
      // no load to watch.
      if (!active_) return std::nullopt;
      return delai_;
    case EtapeChargement::Finie:
      active_ = false;
      return std::nullopt;
  }
  return std::nullopt;
}

VeilleChargement::Duree VeilleChargement::expiree() {
  delai_ = std::min(delai_ * 2, plafond_);
  active_ = true;
  return delai_;
}

}  // namespace vireol
