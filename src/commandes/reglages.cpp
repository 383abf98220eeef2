// The settings commands, from the record's defaults until the settings file exists.
#include "commandes/corps.hpp"

namespace vireol {

ValeurJson reglages_par_defaut_json() {
  return ValeurJson{{"touche_roue", "alt"},
                    {"touches_directes", false},
                    {"touche_conversions", "maj"},
                    {"touche_outils", "alt"},
                    {"touche_actions", "ctrl"},
                    {"raccourci_clavier", "Ctrl+Alt+W"},
                    {"son", true},
                    {"demarrage", false},
                    {"terminal", "wt"},
                    {"compression", "equilibre"},
                    {"epub_pdf", "texte"}};
}

ValeurJson lecture_reglages() {
  return ValeurJson{{"actuels", reglages_par_defaut_json()}, {"defaut", reglages_par_defaut_json()}};
}

options::Lecture<nlohmann::json> lire_argument_reglages(const nlohmann::json& valeur) {
  if (!valeur.is_object()) return echec(options::type_invalide(valeur, "struct Reglages"));
  return valeur;
}

ResultatV<ValeurJson> ecrire_reglages(const ServicesCommandes&, const nlohmann::json&) {
  return echec(corps_absent("ecrire_reglages"));
}

}  // namespace vireol
