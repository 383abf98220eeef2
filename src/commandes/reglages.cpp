// The settings commands over the settings in force.
#include "commandes/corps.hpp"
#include "reglages/reglages.hpp"

namespace vireol {

ValeurJson lecture_reglages() {
  return ValeurJson{{"actuels", encoder_reglages(charger_reglages())},
                    {"defaut", encoder_reglages(reglages_par_defaut())}};
}

options::Lecture<Reglages> lire_argument_reglages(const nlohmann::json& valeur) {
  return decoder_reglages(valeur);
}

ResultatV<ValeurJson> ecrire_reglages(const ServicesCommandes& services, const Reglages& reglages) {
  // Argument types pick the overload that takes the settings first, so this is not a call to
  // itself; ESSAYER passes its error on.
  auto r = ESSAYER(ecrire_reglages(reglages, services.emetteur));
  // Encodes what that call returned, not the argument.
  return ValeurJson(encoder_reglages(r));
}

}  // namespace vireol
