#include "coquille_commun/veille_chargement.hpp"

#include <algorithm>

namespace vireol {

std::optional<VeilleChargement::Duree> VeilleChargement::apres(EtapeChargement etape) {
  patiente_ = Duree{0};
  switch (etape) {
    case EtapeChargement::Demandee:
      ++demandes_;
      active_ = true;
      engagee_ = false;
      return delai_;
    case EtapeChargement::Commencee:
      commence_ = demandes_;
      active_ = true;
      engagee_ = false;
      return delai_;
    case EtapeChargement::Engagee:
      engagee_ = true;
      [[fallthrough]];
    case EtapeChargement::Avancee:
      // A loaded page still fetches (modules imported after the load event, media): that is
      // no load to watch.
      if (!active_) return std::nullopt;
      return delai_;
    case EtapeChargement::Finie:
      // A replaced load: the new one is on its way, and watched.
      if (!chargement_a_jour()) return active_ ? std::optional(delai_) : std::nullopt;
      active_ = false;
      rechargements_ = 0;
      return std::nullopt;
  }
  return std::nullopt;
}

VeilleChargement::Expiration VeilleChargement::expiree(bool au_travail) {
  if (au_travail && patiente_ + delai_ <= patience_) {
    patiente_ += delai_;
    return {Relance::Patienter, delai_};
  }
  patiente_ = Duree{0};
  delai_ = std::min(delai_ * 2, plafond_);
  active_ = true;
  ++demandes_;
  // Asked again in the same process once; when that try stalls too, in a new process.
  Relance relance = engagee_ ? Relance::Recharger : Relance::Demander;
  if (rechargements_++ > 0) relance = Relance::Redemarrer;
  engagee_ = false;
  return {relance, delai_};
}

}  // namespace vireol
