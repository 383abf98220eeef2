#include "coquille_commun/veille_chargement.hpp"

#include <algorithm>

namespace vireol {

std::chrono::milliseconds travail_entre(const ReleveTravail& avant, const ReleveTravail& apres) {
  uint64_t ms = 0;
  for (const auto& p : apres) {
    const auto meme = std::find_if(avant.begin(), avant.end(), [&p](const auto& a) {
      return a.id == p.id && a.depart == p.depart;
    });
    const uint64_t deja = meme == avant.end() ? 0 : meme->ms;
    ms += p.ms > deja ? p.ms - deja : 0;
  }
  return std::chrono::milliseconds(int64_t(std::min<uint64_t>(ms, INT64_MAX)));
}

std::optional<VeilleChargement::Duree> VeilleChargement::apres(EtapeChargement etape) {
  patiente_ = Duree{0};
  sans_debut_ = Duree{0};
  switch (etape) {
    case EtapeChargement::EnAttente:
    case EtapeChargement::Demandee:
      attend_son_tour_ = etape == EtapeChargement::EnAttente;
      ++demandes_;
      active_ = true;
      engagee_ = false;
      return delai_;
    case EtapeChargement::Commencee:
      attend_son_tour_ = false;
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

VeilleChargement::Expiration VeilleChargement::expiree(const ReleveTravail& releve) {
  const Duree travail = travail_entre(base_, releve);
  if (travail >= seuil_travail && patiente_ + delai_ <= patience_) {
    patiente_ += delai_;
    if (chargement_a_jour() || attend_son_tour_) return {Relance::Patienter, delai_, travail};
    sans_debut_ += delai_;
    if (sans_debut_ < relance_) return {Relance::Patienter, delai_, travail};
    sans_debut_ = Duree{0};
    ++demandes_;
    return {Relance::Demander, delai_, travail};
  }
  patiente_ = Duree{0};
  sans_debut_ = Duree{0};
  attend_son_tour_ = false;
  delai_ = std::min(delai_ * 2, plafond_);
  active_ = true;
  ++demandes_;
  // Asked again in the same process once; when that try stalls too, in a new process.
  Relance relance = engagee_ ? Relance::Recharger : Relance::Demander;
  if (rechargements_++ > 0) relance = Relance::Redemarrer;
  engagee_ = false;
  return {relance, delai_, travail};
}

}  // namespace vireol
