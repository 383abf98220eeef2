// What the user reads when a PDF tool fails on one of their documents. The tools work on copies
// in a work folder; a failure of qpdf or Poppler on a copy is told about the user's own file:
// a password and an unreadable file are said plainly, and no text names a work file.
#pragma once

#include <filesystem>
#include <vector>

#include "commun/erreur.hpp"

namespace vireol {

// A work copy and the user's document it was made from.
struct CopiePdf {
  std::filesystem::path copie;
  std::filesystem::path source;
};

// "<name> est protégé par un mot de passe", "<name> n'est pas un PDF lisible", or the error
// with every copy's path replaced by its document's name.
Erreur erreur_sur_pdf(const Erreur& e, const std::vector<CopiePdf>& copies);

// The same on a result.
template <typename T>
ResultatV<T> pour_l_utilisateur(ResultatV<T> r, const std::vector<CopiePdf>& copies) {
  if (r.ok()) return r;
  return echec(erreur_sur_pdf(r.erreur(), copies));
}

}  // namespace vireol
