// The reservations journal as a crashed process may have left it: any bytes, cut anywhere.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nommage/reservations.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  for (const auto& entree : vireol::lire_journal(texte)) {
    // What is read back is used as paths: each must be a real, non-empty one.
    if (entree.chemin.empty()) __builtin_trap();
    for (const auto& creation : entree.creations)
      if (creation.relatif.empty()) __builtin_trap();
  }
  return 0;
}
