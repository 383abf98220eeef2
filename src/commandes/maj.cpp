// The update commands. Their errors are texts.
#include "commandes/corps.hpp"
#include "maj/etat.hpp"
#include "maj/installation.hpp"

namespace vireol {

Resultat<ValeurJson, std::string> maj_etat(const ServicesCommandes& s) {
  if (!s.etats) return echec(std::string(TEXTE_ETAT_INCOHERENT));
  auto infos = ESSAYER(lire_infos_maj(*s.etats));
  return ValeurJson(json_infos(infos));
}

Resultat<ValeurJson, std::string> maj_rechercher(const ServicesCommandes& s) {
  if (!s.etats || !s.etats->obtenir<EtatMaj>()) return echec(std::string(TEXTE_ETAT_INCOHERENT));
  return ValeurJson(json_infos(verifier_maj(*s.etats)));
}

Resultat<ValeurJson, std::string> maj_installer(const ServicesCommandes& s) {
  if (!s.etats) return echec(std::string(TEXTE_ETAT_INCOHERENT));
  ESSAYER(installer_maj(*s.etats));
  return ValeurJson(nullptr);
}

}  // namespace vireol
