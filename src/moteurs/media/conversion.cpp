#include "moteurs/media/conversion.hpp"

#include "binaires/executer.hpp"
#include "nommage/sortie.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// One palette for the whole clip, 12 frames per second, at most 480 pixels wide.
constexpr std::string_view graphe_gif =
    "fps=12,scale='min(480,iw)':-1:flags=lanczos,split[a][b];"
    "[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=bayer:bayer_scale=4";

void ajouter(std::vector<std::string>& arguments, const std::vector<std::string>& suite) {
  arguments.insert(arguments.end(), suite.begin(), suite.end());
}

// An animated GIF gives each picture its own delay, and the encoders give the last one a single
// tick of the output's rate: put on a constant rate at which every delay falls on a frame (the
// fps filter holds the last picture for its whole delay), at most 50 frames per second.
std::string filtre_image(const InfosMedia& infos) {
  const std::string pair = "scale=trunc(iw/2)*2:trunc(ih/2)*2";
  if (infos.codec_video != "gif") return pair;
  const double c = infos.cadence_base;
  const double cadence = c > 50 ? 50 : c > 0 ? c : 25;
  return "fps=" + nombre_court(cadence) + "," + pair;
}

}  // namespace

bool cible_audio_seule(std::string_view cible) {
  for (std::string_view audio : {"flac", "opus", "aiff", "mp3", "m4a", "wav", "ogg", "wma"})
    if (cible == audio) return true;
  return false;
}

std::vector<std::string> arguments_conversion(const fs::path& entree, std::string_view cible,
                                              const InfosMedia& infos, const fs::path& sortie,
                                              bool copie_flux) {
  auto arguments = arguments_ffmpeg();
  ajouter(arguments, {"-i", entree_ffmpeg(entree)});
  if (cible_audio_seule(cible)) {
    ajouter(arguments, {"-map", "0:a:0"});
    ajouter(arguments, arguments_pochette(cible, infos.pochette));
    ajouter(arguments, arguments_codec(cible));
  } else if (cible == "gif") {
    // "[0:v]" is the first video stream; a cover stored before the video is passed over.
    std::string graphe = infos.rang_video == 0
                             ? std::string("[0:v]")
                             : "[0:v:" + std::to_string(infos.rang_video) + "]";
    graphe += graphe_gif;
    ajouter(arguments, {"-filter_complex", graphe, "-an", "-loop", "0"});
  } else {
    ajouter(arguments, {"-map", "0:v:" + std::to_string(infos.rang_video)});
    if (infos.audio) ajouter(arguments, {"-map", "0:a:0"});
    if (copie_flux && cible == "mkv") {
      ajouter(arguments, {"-c", "copy"});
    } else {
      ajouter(arguments, {"-vf", filtre_image(infos)});
      ajouter(arguments, arguments_codec(cible));
    }
  }
  arguments.push_back(sortie_ffmpeg(sortie));
  return arguments;
}

ResultatVide ffmpeg_convertir(const fs::path& entree, std::string_view cible,
                              const InfosMedia& infos, const RappelProgression& progression,
                              const fs::path& sortie) {
  const uint64_t duree = duree_progression(infos.duree);
  if (cible == "mkv") {
    // A copy keeps the quality and takes seconds; streams Matroska cannot carry as they
    // are make it fail, and the file is then re-encoded onto the same path.
    if (lancer_ffmpeg(arguments_conversion(entree, cible, infos, sortie, true), duree, progression)
            .ok())
      return {};
  }
  ESSAYER(lancer_ffmpeg(arguments_conversion(entree, cible, infos, sortie), duree, progression));
  return {};
}

ResultatV<std::vector<fs::path>> convertir_media(const fs::path& entree, std::string_view cible,
                                                 const RappelProgression& progression) {
  InfosMedia infos = ESSAYER(sonder_media(entree));
  if (cible_audio_seule(cible)) {
    if (!infos.audio) return echec(Erreur::non_pris_en_charge(entree.string() + " n'a pas de son"));
  } else if (!infos.video) {
    return echec(Erreur::non_pris_en_charge(entree.string() + " n'a pas d'image"));
  }
  return creer_sortie_convertie(entree, cible, [&](const fs::path& temporaire) -> ResultatVide {
    return ffmpeg_convertir(entree, cible, infos, progression, temporaire);
  });
}

}  // namespace vireol
