#include "moteurs/media/conversion.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "binaires/executer.hpp"
#include "commun/decouper.hpp"
#include "commun/refus.hpp"
#include "nommage/sortie.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// One palette for the whole clip, 12 frames per second, at most 480 pixels wide.
constexpr std::string_view graphe_gif =
    "fps=12:eof_action=pass,scale='min(480,iw)':-1:flags=lanczos,split[a][b];"
    "[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=bayer:bayer_scale=4";

void ajouter(std::vector<std::string>& arguments, const std::vector<std::string>& suite) {
  arguments.insert(arguments.end(), suite.begin(), suite.end());
}

// The picture's filter: the even-size scale, after the GIF's constant rate for a GIF source.
std::string filtre_image(const InfosMedia& infos, const std::optional<CadenceGif>& gif) {
  const std::string pair = filtre_image_cale(infos, "scale=trunc(iw/2)*2:trunc(ih/2)*2");
  if (infos.codec_video != "gif") return pair;
  if (gif) {
    const uint64_t commun = std::gcd<uint64_t>(1000, gif->periode_ms);
    return "fps=" + std::to_string(1000 / commun) + "/" + std::to_string(gif->periode_ms / commun) +
           "," + pair;
  }
  // Delays FFprobe could not read: FFprobe's own guess of the rate.
  const double c = infos.cadence_base;
  const double cadence = c > 50 ? 50 : c > 0 ? c : 25;
  return "fps=" + nombre_court(cadence) + "," + pair;
}

// The number of pictures of a file's first video stream, counted from its packets.
std::optional<uint64_t> compter_images(NumeroTache tache, const fs::path& fichier) {
  auto capture =
      lancer_binaire(tache, "ffprobe",
                     {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                      "stream=nb_read_packets", "-of", "csv=p=0", entree_ffmpeg(fichier)},
                     portee_media({fichier}));
  if (!capture.ok()) return std::nullopt;
  const auto lignes = decouper_chaine(capture.valeur().sortie_standard, '\n');
  const auto n = lignes.empty() ? std::nullopt : lire_decimal(lignes.front());
  if (!n || !(*n >= 0)) return std::nullopt;
  return static_cast<uint64_t>(*n);
}

// What a converted file must hold before it is reported: the source's length (for an audio target
// of a video, the length of the source's sound as its packets tell it), and every picture of a GIF
// at its own time.
ResultatVide verifier_conversion(NumeroTache tache, const fs::path& entree, std::string_view cible,
                                 const InfosMedia& infos, const std::optional<CadenceGif>& gif,
                                 const fs::path& sortie) {
  if (gif && cible != "gif") {
    ESSAYER_VIDE(verifier_duree(tache, sortie, gif->duree, gif->periode_ms / 1000.0, entree));
    const auto images = compter_images(tache, sortie);
    if (images && *images != gif->images)
      return echec(resultat_inattendu(entree, "a " + std::to_string(*images) + " images au lieu de " +
                                                  std::to_string(gif->images)));
    return {};
  }
  double tolerance_source = tolerance_duree(infos);
  // AVI keeps no start time: its sound, placed from 0 (filtre_son_cale), also carries the delay
  // of the source's sound decoder before it (a WMA packet of 2048 samples).
  if (cible == "avi" && infos.audio)
    tolerance_source += 2048.0 / (infos.frequence > 0 ? infos.frequence : 8000);
  if (cible_audio_seule(cible) && infos.video) {
    const auto son = duree_ecrite(tache, entree, "audio");
    return verifier_duree(tache, sortie, son.value_or(infos.duree), tolerance_source, entree);
  }
  if (cible == "gif") {
    // A GIF has no sound: it lasts as long as the source's picture, however long the sound.
    const auto image = duree_ecrite(tache, entree, "video");
    return verifier_duree(tache, sortie, image.value_or(infos.duree),
                          std::max(tolerance_source, 1.0 / 12), entree);
  }
  if (cible_audio_seule(cible))
    return verifier_duree(tache, sortie, infos.duree, tolerance_source, entree);
  // Every picture too: FFmpeg may drop them all and write the sound alone.
  return verifier_duree_et_image(tache, sortie, infos.duree, infos.duree_image, tolerance_source,
                                 entree);
}

}  // namespace

std::vector<uint64_t> delais_gif(NumeroTache tache, const fs::path& entree, uint32_t rang_video) {
  auto capture = lancer_binaire(
      tache, "ffprobe",
      {"-v", "error", "-select_streams", "v:" + std::to_string(rang_video), "-show_entries",
       "packet=duration_time", "-of", "csv=p=0", entree_ffmpeg(entree)},
      portee_media({entree}));
  std::vector<uint64_t> delais;
  if (!capture.ok()) return delais;
  for (const auto& ligne : decouper_chaine(capture.valeur().sortie_standard, '\n')) {
    auto secondes = lire_decimal(ligne);
    if (!secondes || !std::isfinite(*secondes) || !(*secondes > 0)) continue;
    delais.push_back(static_cast<uint64_t>(std::llround(*secondes * 1000.0)));
  }
  return delais;
}

std::optional<CadenceGif> cadence_gif(const std::vector<uint64_t>& delais) {
  CadenceGif c;
  uint64_t total = 0;
  for (uint64_t d : delais) {
    c.periode_ms = std::gcd(c.periode_ms, d);
    total += d;
  }
  if (c.periode_ms == 0) return std::nullopt;
  // A GIF counts its delays in hundredths of a second: no rate above 100 frames per second.
  c.periode_ms = std::max<uint64_t>(c.periode_ms, 10);
  c.images = (total + c.periode_ms / 2) / c.periode_ms;
  c.duree = static_cast<double>(total) / 1000.0;
  return c;
}

bool cible_audio_seule(std::string_view cible) {
  for (std::string_view audio : {"flac", "opus", "aiff", "mp3", "m4a", "wav", "ogg", "wma"})
    if (cible == audio) return true;
  return false;
}

std::vector<std::string> arguments_conversion(const fs::path& entree, std::string_view cible,
                                              const InfosMedia& infos, const fs::path& sortie,
                                              bool copie_flux, const std::optional<CadenceGif>& gif) {
  auto arguments = arguments_ffmpeg();
  ajouter(arguments, {"-i", entree_ffmpeg(entree)});
  if (cible_audio_seule(cible)) {
    ajouter(arguments, {"-map", "0:a:0"});
    ajouter(arguments, arguments_pochette(cible, infos.pochette));
    ajouter(arguments, arguments_codec(cible, infos.canaux, infos.frequence));
  } else if (cible == "gif") {
    // "[0:v]" is the first video stream; a cover stored before the video is passed over.
    std::string graphe = infos.rang_video == 0
                             ? std::string("[0:v]")
                             : "[0:v:" + std::to_string(infos.rang_video) + "]";
    graphe += filtre_image_cale(infos, graphe_gif);
    ajouter(arguments, {"-filter_complex", graphe, "-an", "-loop", "0"});
  } else {
    ajouter(arguments, {"-map", "0:v:" + std::to_string(infos.rang_video)});
    if (infos.audio) ajouter(arguments, {"-map", "0:a:0"});
    if (copie_flux && cible == "mkv" && infos.rotation == 0) {
      ajouter(arguments, {"-c", "copy"});
    } else {
      ajouter(arguments, {"-vf", filtre_image(infos, gif)});
      ajouter(arguments, arguments_cadence_calee(infos));
      // AVI keeps no start time of its own per stream: a sound that starts after the picture (a
      // phone's clip) is preceded by silence, or it would play early.
      if (cible == "avi" && infos.audio) ajouter(arguments, {"-af", std::string(filtre_son_cale)});
      ajouter(arguments, arguments_codec(cible, infos.canaux, infos.frequence));
    }
  }
  arguments.push_back(sortie_ffmpeg(sortie));
  return arguments;
}

ResultatVide ffmpeg_convertir(NumeroTache tache, const fs::path& entree, std::string_view cible,
                              const InfosMedia& infos, const RappelProgression& progression,
                              const fs::path& sortie) {
  const uint64_t duree = duree_progression(infos.duree);
  const Portee portee = portee_media({entree}, {sortie});
  // A GIF gives each picture its own delay: it is always re-encoded onto a rate that holds them.
  const bool gif = infos.codec_video == "gif";
  const std::optional<CadenceGif> cadence =
      gif && !cible_audio_seule(cible) ? cadence_gif(delais_gif(tache, entree, infos.rang_video))
                                       : std::nullopt;
  // Matroska keeps no turn of the picture: a portrait clip from a phone is re-encoded upright.
  // Nor are pictures whose times lie far from the sound's copied with those times.
  if (cible == "mkv" && !gif && infos.rotation == 0 && !infos.image_eloignee) {
    // A copy keeps the quality and takes seconds; streams Matroska cannot carry as they
    // are make it fail, and the file is then re-encoded onto the same path.
    if (lancer_ffmpeg(tache, arguments_conversion(entree, cible, infos, sortie, true), portee,
                      duree, progression)
            .ok() &&
        verifier_conversion(tache, entree, cible, infos, cadence, sortie).ok())
      return {};
  }
  ESSAYER(lancer_ffmpeg(tache, arguments_conversion(entree, cible, infos, sortie, false, cadence),
                        portee, duree, progression));
  return verifier_conversion(tache, entree, cible, infos, cadence, sortie);
}

ResultatV<std::vector<fs::path>> convertir_media(ContexteTache& tache, const fs::path& entree,
                                                 std::string_view cible,
                                                 const RappelProgression& progression) {
  InfosMedia infos = ESSAYER(sonder_source(tache.id(), entree));
  if (cible_audio_seule(cible)) {
    if (!infos.audio) return echec(Erreur::non_pris_en_charge(entree.string() + " n'a pas de son"));
  } else if (!infos.video) {
    return echec(Erreur::non_pris_en_charge(entree.string() + " n'a pas d'image"));
  }
  auto sortie =
      creer_sortie_convertie(tache, entree, cible, [&](const fs::path& temporaire) -> ResultatVide {
        return ffmpeg_convertir(tache.id(), entree, cible, infos, progression, temporaire);
      });
  if (!sortie.ok()) return echec(refus_programme_media(sortie.erreur(), entree));
  return sortie;
}

}  // namespace vireol
