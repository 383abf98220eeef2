/*
 * Connects the measurement table to the engines, the media entries first, then metadata, zones and
 * PDF thumbnails. The entries set here pass their engine call to mesurer_fichier, which checks the
 * file before the call and rewords a failure after it.
 */
#include "commandes/mesures.hpp"

#include "commandes/bloquantes.hpp"
#include "commandes/mesures_media.hpp"
#include "moteurs/images/reconnaissance.hpp"
#include "moteurs/metadonnees/lecture.hpp"
#include "moteurs/pdf/pages.hpp"

namespace vireol {

void remplir_mesures_bloquantes(MesuresBloquantes& table) {
  installer_mesures_media(table);
  table.lire_metadonnees = [](NumeroTache tache, const std::filesystem::path& fichier) {
    // The inner lambda captures by reference, which holds only because mesurer_fichier calls it
    // before returning.
    return mesurer_fichier(tache, fichier,
                           [&] { return metadonnees::lire_metadonnees(tache, fichier); });
  };
  table.detecter_zones = [](NumeroTache tache, const std::filesystem::path& fichier,
                            const std::string& genre) {
    return mesurer_fichier(tache, fichier, [&] {
      return detecter_zones(tache, fichier, std::string_view(genre), reconnaisseurs_systeme());
    });
  };
  table.vignettes_pdf = [](NumeroTache tache, const std::filesystem::path& fichier,
                           std::uint32_t dpi, const std::string& fenetre,
                           const RappelProgression& progression) {
    return mesurer_fichier(
        tache, fichier, [&] { return vignettes_pdf(tache, fichier, dpi, fenetre, progression); });
  };
}

}  // namespace vireol
