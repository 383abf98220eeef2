// The scan of a program's arguments for the paths its confinement opens: arguments separated by
// NUL bytes, any bytes in each.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binaires/confinement.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  std::vector<std::string> arguments;
  size_t debut = 0;
  for (;;) {
    const size_t fin = texte.find('\0', debut);
    arguments.emplace_back(texte.substr(debut, fin == std::string_view::npos ? fin : fin - debut));
    if (fin == std::string_view::npos) break;
    debut = fin + 1;
  }
  for (const auto& argument : arguments) {
    // A path it finds is absolute: a relative one would be taken from the program's folder.
    if (auto chemin = vireol::chemin_dans_argument(argument); chemin && !chemin->is_absolute())
      __builtin_trap();
  }
  vireol::portee_des_arguments(arguments, std::nullopt);
  return 0;
}
