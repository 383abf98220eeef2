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

ResultatVide preparer_pour_libreoffice(const std::filesystem::path& entree) {
  if (!couches_documents_actives()) return {};
  // The copy in the work folder is what LibreOffice reads, whatever its name says it is.
  ESSAYER_VIDE(neutraliser_champs_rtf(entree));
  return neutraliser_liens_odf(entree);
}

bool a_un_schema(std::string_view s) {
  auto lettre = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (s.empty() || !lettre(s[0])) return false;
  for (char c : s) {
    if (c == ':') return true;
    if (!lettre(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace vireol
