/*
 * Fills the media entries of the table and holds the two steps that surround a measurement. An
 * entry hands its engine call to mesurer_fichier, which runs exiger_fichier_mesure first and, only
 * on failure, expliquer_echec_mesure. That last step may start another probe of the file, so a
 * failed measurement can take longer to answer.
 */
#include "commandes/mesures_media.hpp"

#include <utility>

#include "catalogue/catalogue.hpp"
#include "commandes/bloquantes.hpp"
#include "commandes/taches.hpp"
#include "commun/refus.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "moteurs/media/commun.hpp"
#include "moteurs/media/mesures.hpp"
#include "nommage/chemins.hpp"

namespace vireol {

namespace fs = std::filesystem;

ResultatVide exiger_fichier_mesure(const fs::path& fichier) {
  ESSAYER_VIDE(exiger_present(fichier));
  ESSAYER_VIDE(refuser_special(fichier));
  std::error_code ec;
  // A folder passes here, before the two checks on whole content. An error from is_directory reads
  // as false, so the path goes on to those checks.
  if (std::filesystem::is_directory(fichier, ec)) return {};
  ESSAYER_VIDE(exiger_image_entiere(fichier));
  return exiger_media_entier(fichier);
}

Erreur expliquer_echec_mesure(NumeroTache tache, const fs::path& fichier, Erreur e) {
  const auto* programme = std::get_if<Erreur::Echec>(&e.genre);
  // An error that is not a program's failure, or a program ended by a signal, tells nothing about
  // the file's content and is returned as it came.
  if (!programme || programme->signal != 0) return e;
  if (programme->outil == "magick" || programme->outil == "heif-convert")
    return expliquer_echec_image(tache, {fichier}, std::move(e));
  if ((programme->outil != "ffmpeg" && programme->outil != "ffprobe") ||
      famille_de(extension_de(fichier.string()).value_or("")) != "audio_video")
    return e;
  // The probe decides which error is told: if it can read the file, the first failure stands,
  // otherwise the probe's own refusal replaces it.
  auto sonde = sonder_media(tache, fichier);
  return sonde.ok() ? e : std::move(sonde).erreur();
}

void installer_mesures_media(MesuresBloquantes& table) {
  table.pics_audio = [](NumeroTache tache, const fs::path& f, std::uint64_t points,
                        std::optional<std::uint32_t> canal, const RappelProgression& progression) {
    return mesurer_fichier(tache, f,
                           [&] { return mesurer_pics(tache, f, points, canal, progression); });
  };
  table.sonie_audio = [](NumeroTache tache, const fs::path& f) {
    return mesurer_fichier(tache, f, [&]() -> ResultatV<Sonie> {
      // Run for its refusal alone, before the loudness measurement starts; nothing it returns is
      // used.
      ESSAYER(sonder_son(tache, f));
      const MesureSonie m = ESSAYER(mesurer_sonie(tache, f));
      return Sonie{m.input_i, m.input_lra, m.input_tp};
    });
  };
  table.bornes_son = [](NumeroTache tache, const fs::path& f, double debut,
                        std::optional<double> fin) {
    return mesurer_fichier(tache, f, [&]() -> ResultatV<Bornes> {
      const BornesSon b = ESSAYER(detecter_bornes(tache, f, debut, fin));
      return Bornes{b.debut, b.fin};
    });
  };
  table.proxy_video = [](NumeroTache tache, const fs::path& f,
                         const RappelProgression& progression) {
    return mesurer_fichier(tache, f, [&] { return proxy_de(tache, f, progression); });
  };
  // Frame grabs are numbered by the job counter.
  table.apercu_image = [](NumeroTache tache, const fs::path& f, std::optional<double> temps,
                          const std::string& fenetre) {
    return mesurer_fichier(
        tache, f, [&] { return saisir_image(tache, f, temps, [] { return tirer_numero_tache().valeur(); }, fenetre); });
  };
}

}  // namespace vireol
