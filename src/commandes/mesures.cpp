#include "commandes/mesures.hpp"

#include "commandes/bloquantes.hpp"
#include "commandes/mesures_media.hpp"
#include "moteurs/metadonnees/lecture.hpp"

namespace vireol {

void remplir_mesures_bloquantes() {
  installer_mesures_media();
  auto& table = mesures_bloquantes();
  table.lire_metadonnees = [](const std::filesystem::path& fichier) {
    return metadonnees::lire_metadonnees(fichier);
  };
}

}  // namespace vireol
