// Proposals, file information and actions: not built yet.
#include "commandes/corps.hpp"

namespace vireol {

ResultatV<ValeurJson> propositions(const std::vector<std::string>&) {
  return echec(corps_absent("propositions"));
}

ResultatV<ValeurJson> infos(const std::string&) { return echec(corps_absent("infos")); }

// No action is in the dispatcher yet: every id is unknown.
ResultatVide executer_action(const ServicesCommandes&, const std::string& id,
                             const std::vector<std::string>&) {
  return echec(Erreur::non_pris_en_charge(id));
}

}  // namespace vireol
