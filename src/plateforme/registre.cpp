/*
 * Turns the registry's integer codes into the program's error results.
 */
#include "plateforme/registre.hpp"

namespace vireol {

ResultatVide erreur_registre(CodeRegistre code) {
  if (code == 0) return {};
  return echec(Erreur::io_errno(code));
}

}  // namespace vireol
