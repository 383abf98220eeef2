// Compiled by the tests, never linked: a tool id written in the code names a row of the
// registry, or the code does not build. VIREOL_ID_MAL_ECRIT puts in the misspelling.
#include "nommage/noms.hpp"

std::filesystem::path sortie(const std::filesystem::path& pdf) {
#ifdef VIREOL_ID_MAL_ECRIT
  return vireol::nom_sortie(pdf, "organizePdf", "pdf");
#else
  return vireol::nom_sortie(pdf, "organizePDF", "pdf");
#endif
}
