// The update commands. Their errors are texts. A shell that registered no update state (a test
// shell) answers them as not supported.
#include "commandes/corps.hpp"
#include "maj/etat.hpp"
#include "maj/installation.hpp"

namespace vireol {

namespace {

EtatsGeres* etats_maj(const ServicesCommandes& s) {
  return s.etats && s.etats->obtenir<EtatMaj>() ? s.etats : nullptr;
}

std::string absent(std::string_view commande) {
  return texte_pour_l_utilisateur(corps_absent(commande));
}

}  // namespace

Resultat<ValeurJson, std::string> maj_etat(const ServicesCommandes& s) {
  EtatsGeres* etats = etats_maj(s);
  if (!etats) return echec(absent("maj_etat"));
  auto infos = ESSAYER(lire_infos_maj(*etats));
  return ValeurJson(json_infos(infos));
}

Resultat<ValeurJson, std::string> maj_rechercher(const ServicesCommandes& s) {
  EtatsGeres* etats = etats_maj(s);
  if (!etats) return echec(absent("maj_rechercher"));
  return ValeurJson(json_infos(verifier_maj(*etats)));
}

Resultat<ValeurJson, std::string> maj_installer(const ServicesCommandes& s) {
  EtatsGeres* etats = etats_maj(s);
  if (!etats) return echec(absent("maj_installer"));
  ESSAYER(installer_maj(*etats));
  return ValeurJson(nullptr);
}

}  // namespace vireol
