// Subtitle files of any encoding, read to cues and written in each target format.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "moteurs/sous_titres/sous_titres.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
  const std::string_view octets(reinterpret_cast<const char*>(donnees), taille);
  const auto cues = vireol::lire_sous_titres(octets);
  for (std::string_view cible : {"srt", "vtt", "txt"})
    if (!vireol::ecrire_sous_titres(cues, cible).ok()) __builtin_trap();
  return 0;
}
