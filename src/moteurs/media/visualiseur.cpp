/*
 * Makes an MP4 video out of a sound, showing either a waveform that moves with it, a still
 * waveform, or a chosen picture. The options settle the frame once for all the files, and each
 * file with sound then takes one of two paths. The moving waveform is drawn and encoded in a
 * single FFmpeg run. The still kinds first obtain a picture, converting or drawing it in a work
 * folder if need be, and then loop it under the sound. Both paths end with the same check of the
 * video's duration against that of the sound.
 */
#include "moteurs/media/visualiseur.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "binaires/executer.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "moteurs/images/conversion.hpp"
#include "moteurs/media/commun.hpp"
#include "nommage/contexte_tache.hpp"
#include "nommage/travail.hpp"
#include "options/media.hpp"

namespace vireol {

namespace fs = std::filesystem;
using options::Forme;
using options::StyleVisuel;

namespace {

// Shared by the moving and the still waveform, so that both look alike.
constexpr const char* couleur_onde = "0xEE6A2C";

void ajouter(std::vector<std::string>& a, const std::vector<std::string>& suite) {
  a.insert(a.end(), suite.begin(), suite.end());
}

std::string taille(uint32_t l, uint32_t h) { return std::to_string(l) + 'x' + std::to_string(h); }

// The chosen picture must be a regular file: FFmpeg would wait for ever on a FIFO.
ResultatVide verifier_image(const fs::path& image) {
  ESSAYER_VIDE(exiger_present(image));
  struct stat s {};
  // stat follows symbolic links, so a link to a regular file is accepted and a link to a FIFO or a
  // folder is refused below.
  if (::stat(image.c_str(), &s) != 0)
    return echec(Erreur::io(image.string() + " : " +
                            std::error_code(errno, std::system_category()).message()));
  if (!S_ISREG(s.st_mode))
    return echec(Erreur::non_pris_en_charge(image.string() + " n'est pas un fichier"));
  return {};
}

// The still waveform, or the chosen picture made loopable, encoded with the sound; every
// intermediate picture lives in a private work folder removed whatever happens.
ResultatVide ecrire_image_fixe(NumeroTache tache, const fs::path& entree,
                               const std::optional<fs::path>& image, const CadreVisuel& c,
                               double duree, const RappelProgression& progression,
                               const fs::path& sortie) {
  // A picture FFmpeg can loop as it is goes straight to the encoder, without a work folder.
  if (image && !image_a_convertir(*image))
    return encoder_image_fixe(tache, *image, entree, sortie, c.largeur, c.hauteur, duree,
                              progression);
  // Must stay alive until the encoder on the last line has returned, since the picture it reads
  // lies in this folder.
  DossierTravail travail = ESSAYER(creer_dossier_travail());
  fs::path png;
  if (image) {
    png = travail.chemin() / "image.png";
    ESSAYER_VIDE(convertir_image(tache, *image, "png", png));
  } else {
    png = travail.chemin() / "onde.png";
    // Drawing one picture reports no progress: the empty callback leaves the job's progress to the
    // encoding that follows.
    ESSAYER(lancer_ffmpeg(tache, arguments_onde_fixe(entree, c, png), portee_media({entree}, {png}),
                          0, [](float) {}));
  }
  // Read by the encoder: the picture its program wrote, nothing left in its place.
  ESSAYER_VIDE(verifier_intermediaire(png, Refus::ImageProduite, image ? *image : entree));
  return encoder_image_fixe(tache, png, entree, sortie, c.largeur, c.hauteur, duree, progression);
}

}  // namespace

// Gives the width, the height and the height of the waveform's band, which is two fifths of the
// frame's height: 768 of 1920, and 432 of 1080. The landscape case leaves the switch for the final
// return, so a value outside the enumeration gets a frame too.
CadreVisuel cadre_visuel(Forme forme) {
  switch (forme) {
    case Forme::portrait:
      return {1080, 1920, 768};
    case Forme::carre:
      return {1080, 1080, 432};
    case Forme::paysage:
      break;
  }
  return {1920, 1080, 432};
}

std::string graphe_onde(const CadreVisuel& c) {
  const std::string w = std::to_string(c.largeur);
  // Resampling to 30 × width gives each picture one sample per column: 1920 × 30 = 57600 samples
  // per second, so the 1/30 s of a picture holds 1920. The band is then centred on black: for 1080
  // and 432, 324 rows above and 324 below. A change of rate must be made in both places.
  return "[0:a:0]aresample=" + std::to_string(30 * c.largeur) + ",showwaves=s=" +
         taille(c.largeur, c.bande) + ":mode=cline:rate=30:colors=" + couleur_onde +
         ":draw=full,pad=" + w + ':' + std::to_string(c.hauteur) +
         ":0:(oh-ih)/2:black,format=yuv420p[v]";
}

std::string graphe_onde_fixe(const CadreVisuel& c) {
  // Draws the band alone, at its own height; graphe_image_fixe later centres it in the frame. The
  // channels share one waveform. The output has no label, so FFmpeg sends it to the output file
  // without a "-map".
  return "[0:a:0]showwavespic=s=" + taille(c.largeur, c.bande) + ":colors=" + couleur_onde +
         ":split_channels=0";
}

std::string graphe_image_fixe(uint32_t largeur, uint32_t hauteur) {
  const std::string w = std::to_string(largeur), h = std::to_string(hauteur);
  // Keeps the picture's proportions and fills the rest with black: 4000x3000 in a 1920x1080 frame
  // becomes 1440x1080, with 240 black columns on each side.
  return "[0:v]scale=" + w + ':' + h + ":force_original_aspect_ratio=decrease,pad=" + w + ':' + h +
         ":(ow-iw)/2:(oh-ih)/2:black,setsar=1,format=yuv420p[v]";
}

std::vector<std::string> arguments_onde(const fs::path& entree, const CadreVisuel& c,
                                        const fs::path& sortie) {
  auto a = arguments_ffmpeg();
  // The sound is mapped from the input, not from the graph, so the resampling done to draw the
  // waveform does not touch what is heard.
  ajouter(a, {"-i", entree_ffmpeg(entree), "-filter_complex", graphe_onde(c), "-map", "[v]", "-map",
              "0:a:0", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a",
              "aac", "-b:a", "192k", sortie_ffmpeg(sortie)});
  return a;
}

std::vector<std::string> arguments_onde_fixe(const fs::path& entree, const CadreVisuel& c,
                                             const fs::path& png) {
  auto a = arguments_ffmpeg();
  // A single picture is asked for, and "-update 1" makes FFmpeg write it to this exact name
  // instead of expecting a numbered series.
  ajouter(a, {"-i", entree_ffmpeg(entree), "-filter_complex", graphe_onde_fixe(c), "-frames:v", "1",
              "-update", "1", sortie_ffmpeg(png)});
  return a;
}

std::vector<std::string> arguments_image_fixe(const fs::path& image, const fs::path& son,
                                              const fs::path& sortie, uint32_t largeur,
                                              uint32_t hauteur, double duree) {
  auto a = arguments_ffmpeg();
  // The options before the first "-i" apply to the picture only: it is repeated without end at 30
  // pictures per second. "-pattern_type none" takes its name literally, so a "%03d" in it is not
  // read as a numbered series. The picture is input 0 and the sound input 1, hence "1:a:0".
  ajouter(a, {"-loop", "1", "-framerate", "30", "-f", "image2", "-pattern_type", "none", "-i",
              entree_ffmpeg(image), "-i", entree_ffmpeg(son), "-filter_complex",
              graphe_image_fixe(largeur, hauteur), "-map", "[v]", "-map", "1:a:0"});
  // Without a known duration "-t 0" would give a video without a single picture.
  if (duree > 0)
    ajouter(a, {"-t", nombre_fixe(duree, 6)});
  else
    a.push_back("-shortest");
  // Placed after both inputs, so these settings apply to the output. As the looped picture never
  // ends, it is the "-t" or "-shortest" chosen above that stops the video.
  ajouter(a, {"-tune", "stillimage", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
              "yuv420p", "-c:a", "aac", "-b:a", "192k", sortie_ffmpeg(sortie)});
  return a;
}

// Only runs the encoder; the duration of what it wrote is checked by visualiser_audio.
ResultatVide encoder_image_fixe(NumeroTache tache, const fs::path& image, const fs::path& son,
                                const fs::path& sortie, uint32_t largeur, uint32_t hauteur,
                                double duree, const RappelProgression& progression) {
  ESSAYER(lancer_ffmpeg(tache, arguments_image_fixe(image, son, sortie, largeur, hauteur, duree),
                        portee_media({image, son}, {sortie}), duree_progression(duree),
                        progression));
  return {};
}

// Decides by the extension alone, without opening the picture. A name without one gives an empty
// text and is passed to FFmpeg directly.
bool image_a_convertir(const fs::path& image) {
  const std::string e = extension_de(image.string()).value_or("");
  return e == "gif" || e == "avif" || e == "heic" || e == "heif";
}

ResultatV<std::vector<fs::path>> visualiser_audio(ContexteTache& tache,
                                                  const std::vector<fs::path>& fichiers,
                                                  const nlohmann::json& options,
                                                  const RappelProgression& progression) {
  const auto o = ESSAYER(options::decoder_options_visualiseur(options));
  const CadreVisuel c = cadre_visuel(o.forme);
  std::optional<fs::path> image;
  // When the picture style comes without a picture, `image` stays empty and ecrire_image_fixe
  // draws the still waveform instead.
  if (o.style == StyleVisuel::image && o.image) {
    image = fs::path(*o.image);
    // Checked once, before the first file, since the same picture serves them all. With no file to
    // treat it is not looked at.
    if (!fichiers.empty()) ESSAYER_VIDE(verifier_image(*image));
  }
  return pour_chaque_media(
      tache.id(), fichiers, progression,
      [&](const fs::path& entree, const InfosMedia& infos,
          const RappelProgression& rappel) -> ResultatV<fs::path> {
        // Every graph and mapping here reads the first sound track, so a file without one is
        // refused before an output is prepared.
        if (!infos.audio)
          return echec(Erreur::non_pris_en_charge(entree.string() + " n'a pas de son"));
        return produire_sortie(
            tache, entree, "audioToVideo", "mp4", [&](const fs::path& temporaire) -> ResultatVide {
              // Only the moving waveform has its own path; every other style goes through
              // ecrire_image_fixe, where the presence of `image` decides what is shown.
              if (o.style == StyleVisuel::onde)
                ESSAYER(lancer_ffmpeg(tache.id(), arguments_onde(entree, c, temporaire),
                                      portee_media({entree}, {temporaire}),
                                      duree_progression(infos.duree), rappel));
              else
                ESSAYER_VIDE(ecrire_image_fixe(tache.id(), entree, image, c, infos.duree, rappel,
                                               temporaire));
              // A frame of the video (30 per second) more than the sound's packet at most.
              return verifier_duree(tache.id(), temporaire, infos.duree,
                                    tolerance_duree(infos) + 1.0 / 30, entree);
            });
      });
}

}  // namespace vireol
