// The test of an OpenDocument's XML for links to files outside its package, and its rewriting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "moteurs/documents/odf_liens.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  vireol::lien_interne_odf(texte);
  auto propre = vireol::xml_sans_liens_externes(texte, "document.fodt");
  // What comes out of the rewriting has nothing left to remove.
  if (propre.ok() && propre.valeur()) {
    auto encore = vireol::xml_sans_liens_externes(*propre.valeur(), "document.fodt");
    if (encore.ok() && encore.valeur()) __builtin_trap();
  }
  return 0;
}
