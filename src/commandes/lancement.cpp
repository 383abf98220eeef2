#include "commandes/lancement.hpp"

#include <thread>

#include "catalogue/catalogue.hpp"
#include "commandes/corps.hpp"

namespace vireol {

namespace {

void signaler_echec(const LancementFond& l, const Erreur& erreur) {
  l.services.montrer_pastille(
      l.x, l.y,
      ResultatPastille{std::string(libelle_de(l.id).nom), {}, afficher_erreur(erreur), std::nullopt});
}

}  // namespace

void ouvrir_outil_en_fond(LancementFond l) {
  auto label = ouvrir_outil(l.services, l.id, l.fichiers);
  if (!label.ok()) signaler_echec(l, label.erreur());
}

void lancer_action_en_fond(LancementFond l) {
  auto fait = executer_action(l.services, l.id, l.fichiers);
  if (!fait.ok()) signaler_echec(l, fait.erreur());
}

}  // namespace vireol
