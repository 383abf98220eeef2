// The update commands: not built yet. Their errors are texts.
#include "commandes/corps.hpp"

namespace vireol {

namespace {

Resultat<ValeurJson, std::string> absent(std::string_view commande) {
  return echec(afficher_erreur(corps_absent(commande)));
}

}  // namespace

Resultat<ValeurJson, std::string> maj_etat(const ServicesCommandes&) { return absent("maj_etat"); }
Resultat<ValeurJson, std::string> maj_rechercher(const ServicesCommandes&) {
  return absent("maj_rechercher");
}
Resultat<ValeurJson, std::string> maj_installer(const ServicesCommandes&) {
  return absent("maj_installer");
}

}  // namespace vireol
