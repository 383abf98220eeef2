#include "commandes/mesures_media.hpp"

#include "commandes/bloquantes.hpp"
#include "commandes/taches.hpp"
#include "moteurs/media/mesures.hpp"

namespace vireol {

void installer_mesures_media(MesuresBloquantes& table) {
  table.pics_audio = [](std::uint64_t tache, const std::filesystem::path& f, std::uint64_t points,
                        std::optional<std::uint32_t> canal, const RappelProgression& progression) {
    return mesurer_pics(tache, f, points, canal, progression);
  };
  table.sonie_audio = [](std::uint64_t tache, const std::filesystem::path& f) -> ResultatV<Sonie> {
    const MesureSonie m = ESSAYER(mesurer_sonie(tache, f));
    return Sonie{m.input_i, m.input_lra, m.input_tp};
  };
  table.bornes_son = [](std::uint64_t tache, const std::filesystem::path& f, double debut,
                        std::optional<double> fin) -> ResultatV<Bornes> {
    const BornesSon b = ESSAYER(detecter_bornes(tache, f, debut, fin));
    return Bornes{b.debut, b.fin};
  };
  table.proxy_video = [](std::uint64_t tache, const std::filesystem::path& f,
                         const RappelProgression& progression) {
    return proxy_de(tache, f, progression);
  };
  // Frame grabs are numbered by the job counter.
  table.apercu_image = [](std::uint64_t tache, const std::filesystem::path& f,
                          std::optional<double> temps, const std::string& fenetre) {
    return saisir_image(tache, f, temps, tirer_numero_tache, fenetre);
  };
}

}  // namespace vireol
