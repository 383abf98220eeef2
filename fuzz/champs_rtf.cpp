// The RTF filter that empties the instructions of fields naming a file to read in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "moteurs/documents/rtf_champs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
  const std::string_view rtf(reinterpret_cast<const char*>(donnees), taille);
  const std::string filtre = vireol::sans_champs_de_fichiers(rtf);
  // Filtering what was filtered changes nothing more.
  if (vireol::sans_champs_de_fichiers(filtre) != filtre) __builtin_trap();
  return 0;
}
