#include "moteurs/documents/couches.hpp"

#include <string_view>

#include "commun/reglages_tests.hpp"

#include "moteurs/documents/odf_liens.hpp"
#include "moteurs/documents/rtf_champs.hpp"

namespace vireol {

bool couches_documents_actives() {
  const char* v = reglage_de_test("VIREOL_SANS_COUCHES");
  return v == nullptr || std::string_view(v) != "1";
}

ResultatVide preparer_pour_libreoffice(NumeroTache tache, const std::filesystem::path& entree) {
  if (!couches_documents_actives()) return {};
  // The copy in the work folder is what LibreOffice reads, whatever its name says it is.
  ESSAYER_VIDE(neutraliser_champs_rtf(entree));
  return neutraliser_liens_odf(tache, entree);
}

}  // namespace vireol
