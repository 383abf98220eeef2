/*
 * Builds the error that names a command without a registered service.
 */
#include "commandes/corps.hpp"

namespace vireol {

Erreur corps_absent(std::string_view commande) {
  return Erreur::non_pris_en_charge(std::string(commande));
}

}  // namespace vireol
