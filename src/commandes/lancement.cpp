/*
 * Thread bodies that take their launch by value, so its id and paths outlive the caller. Both end
 * at their first error and hand it to one reporter, which labels the badge from the raw id, even
 * one just refused.
 */
#include "commandes/lancement.hpp"

#include <thread>

#include "catalogue/catalogue.hpp"
#include "commandes/corps.hpp"

namespace vireol {

namespace {

void signaler_echec(const LancementFond& l, const Erreur& erreur) {
  l.montrer_pastille(
      l.x, l.y,
      ResultatPastille{
          std::string(libelle_de(l.id).nom), {}, texte_pour_l_utilisateur(erreur), std::nullopt});
}

}  // namespace

void ouvrir_outil_en_fond(LancementFond l) {
  auto id = lire_id_outil(l.id);
  if (!id.ok()) return signaler_echec(l, id.erreur());
  auto label = ouvrir_outil(l.services, id.valeur(), l.fichiers);
  if (!label.ok()) signaler_echec(l, label.erreur());
}

void lancer_action_en_fond(LancementFond l) {
  auto fait = executer_action(l.services, l.id, l.fichiers);
  if (!fait.ok()) signaler_echec(l, fait.erreur());
}

}  // namespace vireol
