// The shelf's commands: not built yet.
#include "commandes/corps.hpp"

namespace vireol {

ResultatV<ValeurJson> etagere_contenu() { return echec(corps_absent("etagere_contenu")); }
ResultatV<ValeurJson> etagere_ajouter(const ServicesCommandes&, const std::vector<std::string>&) {
  return echec(corps_absent("etagere_ajouter"));
}
ResultatV<ValeurJson> etagere_retirer(const ServicesCommandes&, const std::string&) {
  return echec(corps_absent("etagere_retirer"));
}
ResultatV<ValeurJson> etagere_vider(const ServicesCommandes&) {
  return echec(corps_absent("etagere_vider"));
}

}  // namespace vireol
