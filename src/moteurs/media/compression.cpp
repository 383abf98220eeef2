#include "moteurs/media/compression.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "binaires/executer.hpp"
#include "commun/produit.hpp"
#include "moteurs/media/commun.hpp"
#include "nommage/contexte_tache.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;
using options::OptionsCompressionMedia;
using options::Prereglage;

namespace {

constexpr const char* echelle_paire = "scale=trunc(iw/2)*2:trunc(ih/2)*2";

void ajouter(std::vector<std::string>& a, const std::vector<std::string>& suite) {
  a.insert(a.end(), suite.begin(), suite.end());
}

// The duration the rates are computed over: a file without a readable one counts 0.1 s.
double duree_debit(double duree) { return duree > 0.1 ? duree : 0.1; }

// B bytes over D seconds, in kbit/s.
double kbits_par_seconde(double octets, double duree) {
  return octets * 8.0 / duree_debit(duree) / 1000.0;
}

// Rounded, halves away from zero, into an unsigned rate (the bounds are applied before).
uint32_t arrondi_debit(double v) { return static_cast<uint32_t>(std::llround(v)); }

// Pass-log runs of this process, so that two compress jobs never share a log base.
std::atomic<uint64_t> compteur_passes{1};

}  // namespace

// ---------------------------------------------------------------------------
// Rates
// ---------------------------------------------------------------------------

std::optional<double> taille_visee(const OptionsCompressionMedia& o, uint64_t taille) {
  if (o.octets) return static_cast<double>(*o.octets);
  if (o.reduction) {
    const double r = std::clamp(*o.reduction, 1.0, 99.0);
    return std::trunc((1.0 - r / 100.0) * static_cast<double>(taille));
  }
  return std::nullopt;
}

uint32_t debit_audio(const OptionsCompressionMedia& o, double duree, uint64_t taille) {
  const auto visee = taille_visee(o, taille);
  const double voulu = visee ? kbits_par_seconde(*visee, duree) * 0.96
                             : (o.prereglage == Prereglage::fort ? 64.0 : 128.0);
  const double plafond = kbits_par_seconde(static_cast<double>(taille), duree) * 0.9;
  double r = plus_petit(voulu, plafond);
  if (std::isnan(r)) r = 24;
  return arrondi_debit(std::min(std::max(r, 24.0), 320.0));
}

DebitsVideo debits_video(double octets_vises, double duree, bool son) {
  const double total = kbits_par_seconde(octets_vises, duree) * 0.96;
  DebitsVideo d;
  d.audio = !son ? 0 : total < 400 ? 64 : 128;
  double v = total - d.audio;
  // Below the floor, and when the total is not a number.
  if (!(v >= 50)) v = 50;
  d.video = v >= 4294967295.0 ? 4294967295u : arrondi_debit(v);
  return d;
}

std::string texte_debit(uint32_t kbits) { return nombre_court(kbits) + "k"; }

// ---------------------------------------------------------------------------
// Audio
// ---------------------------------------------------------------------------

std::string_view encodeur_audio(std::string_view extension) {
  if (extension == "mp3") return "libmp3lame";
  if (extension == "ogg") return "libvorbis";
  if (extension == "wma") return "wmav2";
  if (extension == "opus") return "libopus";
  return "aac";
}

std::vector<std::string> arguments_flac(const fs::path& entree, const InfosMedia& infos,
                                        Prereglage prereglage, const fs::path& sortie) {
  auto a = arguments_ffmpeg();
  ajouter(a, {"-i", entree_ffmpeg(entree), "-map", "0:a:0", "-vn", "-c:a", "flac",
              "-compression_level", "12"});
  if (prereglage == Prereglage::fort) {
    ajouter(a, {"-sample_fmt", "s16"});
    // An unknown rate is left to FFmpeg: "-ar 1" would make the sound unusable.
    if (infos.frequence > 0)
      ajouter(a, {"-ar", std::to_string(std::min<uint32_t>(infos.frequence, 44100))});
  }
  a.push_back(sortie_ffmpeg(sortie));
  return a;
}

std::vector<std::string> arguments_compresser_audio(const fs::path& entree,
                                                    std::string_view extension, uint32_t kbits,
                                                    const fs::path& sortie) {
  auto a = arguments_ffmpeg();
  ajouter(a, {"-i", entree_ffmpeg(entree), "-map", "0:a:0", "-vn", "-c:a",
              std::string(encodeur_audio(extension)), "-b:a", texte_debit(kbits),
              sortie_ffmpeg(sortie)});
  return a;
}

ResultatVide ffmpeg_flac(NumeroTache tache, const fs::path& entree, const InfosMedia& infos,
                         Prereglage prereglage, const RappelProgression& progression,
                         const fs::path& sortie) {
  ESSAYER(lancer_ffmpeg(tache, arguments_flac(entree, infos, prereglage, sortie),
                        portee_media({entree}, {sortie}), duree_progression(infos.duree),
                        progression));
  return {};
}

ResultatVide ffmpeg_compresser_audio(NumeroTache tache, const fs::path& entree,
                                     std::string_view extension, uint32_t kbits,
                                     const InfosMedia& infos, const RappelProgression& progression,
                                     const fs::path& sortie) {
  ESSAYER(lancer_ffmpeg(tache, arguments_compresser_audio(entree, extension, kbits, sortie),
                        portee_media({entree}, {sortie}), duree_progression(infos.duree),
                        progression));
  return {};
}

ResultatV<fs::path> compresser_audio(ContexteTache& tache, const fs::path& entree,
                                     const std::string& extension, const InfosMedia& infos,
                                     const OptionsCompressionMedia& o,
                                     const RappelProgression& progression) {
  const bool sans_perte = extension == "flac" || extension == "wav";
  if (sans_perte && !taille_visee(o, infos.taille))
    return produire_sortie(
        tache, entree, "compress", "flac", [&](const fs::path& temporaire) -> ResultatVide {
          ESSAYER_VIDE(
              ffmpeg_flac(tache.id(), entree, infos, o.prereglage, progression, temporaire));
          // What FFmpeg wrote is read back before it is weighed against the source.
          ESSAYER_VIDE(verifier_duree(tache.id(), temporaire, infos.duree, tolerance_duree(infos),
                                      entree));
          if (extension == "flac") return garder_le_plus_petit(entree, temporaire);
          return {};
        });
  // A size asked for a lossless sound cannot be met losslessly: it becomes an MP3 at the rate
  // that meets it.
  const std::string sortie = extension_compression_audio(extension, o, infos.taille);
  uint32_t kbits = debit_audio(o, infos.duree, infos.taille);
  // The MP3 encoder only writes the standard rates and takes the nearest one, above as well:
  // the rate below keeps the size asked for.
  if (sortie != extension) kbits = debit_mp3_standard(kbits);
  return produire_sortie(
      tache, entree, "compress", sortie, [&](const fs::path& temporaire) -> ResultatVide {
        ESSAYER_VIDE(ffmpeg_compresser_audio(tache.id(), entree, sortie, kbits, infos, progression,
                                             temporaire));
        ESSAYER_VIDE(
            verifier_duree(tache.id(), temporaire, infos.duree, tolerance_duree(infos), entree));
        if (sortie == extension) return garder_le_plus_petit(entree, temporaire);
        return {};
      });
}

uint32_t debit_mp3_standard(uint32_t kbits) {
  static constexpr uint32_t debits[] = {8,   16,  24,  32,  40,  48,  56,  64, 80,
                                        96,  112, 128, 160, 192, 224, 256, 320};
  uint32_t choisi = debits[0];
  for (uint32_t d : debits)
    if (d <= kbits) choisi = d;
  return choisi;
}

std::string extension_compression_audio(const std::string& extension,
                                        const OptionsCompressionMedia& o, uint64_t taille) {
  if (extension == "flac" || extension == "wav") return taille_visee(o, taille) ? "mp3" : "flac";
  return extension;
}

// ---------------------------------------------------------------------------
// Video
// ---------------------------------------------------------------------------

std::string filtre_echelle(std::optional<uint32_t> hauteur, uint32_t hauteur_source) {
  if (hauteur && *hauteur < hauteur_source)
    return "scale=-2:" + std::to_string(std::max<uint32_t>(*hauteur, 2)) + ',' + echelle_paire;
  return echelle_paire;
}

PiecesVideo pieces_video(const OptionsCompressionMedia& o, const InfosMedia& infos,
                         std::string_view extension) {
  PiecesVideo p;
  p.cartes = {"-map", "0:v:" + std::to_string(infos.rang_video)};
  if (infos.audio) ajouter(p.cartes, {"-map", "0:a:0"});
  p.fixes = {"-c:v", "libx264", "-preset", "medium", "-pix_fmt", "yuv420p", "-vf",
             filtre_echelle(o.hauteur, infos.hauteur)};
  if (extension != "mkv") p.conteneur = {"-movflags", "+faststart"};
  return p;
}

std::vector<std::string> arguments_qualite_constante(const fs::path& entree, const PiecesVideo& p,
                                                     Prereglage prereglage, const fs::path& sortie) {
  const bool fort = prereglage == Prereglage::fort;
  auto a = arguments_ffmpeg();
  ajouter(a, {"-i", entree_ffmpeg(entree)});
  ajouter(a, p.cartes);
  ajouter(a, p.fixes);
  ajouter(a, {"-crf", fort ? "31" : "26", "-c:a", "aac", "-b:a", fort ? "96k" : "128k"});
  ajouter(a, p.conteneur);
  a.push_back(sortie_ffmpeg(sortie));
  return a;
}

// Both passes must hand the encoder the same frames, or the second one stops on "Incomplete
// MB-tree stats file" (or misses its size). Left to FFmpeg, the analysis pass, written to no
// file, passes every frame through, while an MP4 or MOV output repeats frames to a constant
// rate: a variable frame rate or a picture starting after the sound then gives more frames in
// the second pass. Both passes keep each frame at its own time.
std::vector<std::string> arguments_passe_1(const fs::path& entree, const InfosMedia& infos,
                                           const PiecesVideo& p, const DebitsVideo& d,
                                           const fs::path& journal) {
  auto a = arguments_ffmpeg();
  ajouter(a, {"-i", entree_ffmpeg(entree), "-map", "0:v:" + std::to_string(infos.rang_video)});
  ajouter(a, p.fixes);
  ajouter(a, {"-b:v", texte_debit(d.video), "-fps_mode", "vfr", "-pass", "1", "-passlogfile",
              journal.string(), "-an", "-f", "null", "-"});
  return a;
}

std::vector<std::string> arguments_passe_2(const fs::path& entree, const PiecesVideo& p,
                                           const DebitsVideo& d, const fs::path& journal,
                                           const fs::path& sortie) {
  auto a = arguments_ffmpeg();
  ajouter(a, {"-i", entree_ffmpeg(entree)});
  ajouter(a, p.cartes);
  ajouter(a, p.fixes);
  ajouter(a, {"-b:v", texte_debit(d.video), "-fps_mode", "vfr", "-pass", "2", "-passlogfile",
              journal.string(), "-c:a", "aac", "-b:a", texte_debit(d.audio)});
  ajouter(a, p.conteneur);
  a.push_back(sortie_ffmpeg(sortie));
  return a;
}

ResultatVide ffmpeg_compresser_video(NumeroTache tache, const OptionsCompressionMedia& o,
                                     const InfosMedia& infos, const fs::path& entree,
                                     const PiecesVideo& pieces,
                                     const RappelProgression& progression, const fs::path& sortie) {
  const uint64_t duree = duree_progression(infos.duree);
  const auto visee = taille_visee(o, infos.taille);
  if (!visee) {
    ESSAYER(lancer_ffmpeg(tache, arguments_qualite_constante(entree, pieces, o.prereglage, sortie),
                          portee_media({entree}, {sortie}), duree, progression));
    return {};
  }
  const DebitsVideo debits = debits_video(*visee, infos.duree, infos.audio);
  // The encoder's statistics files are written beside the log base: in a private folder no
  // other user can plant them in advance; the guard removes it whatever happens.
  DossierTravail travail = ESSAYER(creer_dossier_travail());
  const fs::path journal =
      travail.chemin() / ("vireol-2passes-" + std::to_string(::getpid()) + '-' +
                          std::to_string(compteur_passes.fetch_add(1)));
  // The runner never reports less than before within a run: 0 → 0.5, then 0.5 → 1.
  auto moitie = [&progression](float debut) -> RappelProgression {
    return [&progression, debut](float x) {
      if (progression) progression(debut + x * 0.5f);
    };
  };
  // Both passes write and read the statistics in the private folder, and nowhere else.
  Portee statistiques = portee_media({entree});
  statistiques.ecritures = {travail.chemin()};
  auto passes = [&]() -> ResultatVide {
    ESSAYER(lancer_ffmpeg(tache, arguments_passe_1(entree, infos, pieces, debits, journal),
                          statistiques, duree, moitie(0.0f)));
    // The second pass reads the statistics the first one wrote: its own files, nothing else.
    ESSAYER_VIDE(verifier_produit(travail.chemin()));
    Portee portee = portee_media({entree}, {sortie});
    portee.ecritures = statistiques.ecritures;
    ESSAYER(lancer_ffmpeg(tache, arguments_passe_2(entree, pieces, debits, journal, sortie), portee,
                          duree, moitie(0.5f)));
    return {};
  };
  ResultatVide resultat = passes();
  for (const char* suffixe : {"-0.log", "-0.log.mbtree", "-0.log.temp", "-0.log.mbtree.temp"}) {
    std::error_code ec;
    fs::remove(journal.string() + suffixe, ec);
  }
  return resultat;
}

ResultatV<fs::path> compresser_video(ContexteTache& tache, const fs::path& entree,
                                     const std::string& extension, const InfosMedia& infos,
                                     const OptionsCompressionMedia& o,
                                     const RappelProgression& progression) {
  const PiecesVideo pieces = pieces_video(o, infos, extension);
  return produire_sortie(
      tache, entree, "compress", extension, [&](const fs::path& temporaire) -> ResultatVide {
        ESSAYER_VIDE(
            ffmpeg_compresser_video(tache.id(), o, infos, entree, pieces, progression, temporaire));
        ESSAYER_VIDE(verifier_duree_et_image(tache.id(), temporaire, infos.duree, infos.duree_image,
                                             tolerance_duree(infos), entree));
        return garder_le_plus_petit(entree, temporaire);
      });
}

ResultatV<CheminsCompression> compresser_media(ContexteTache& tache,
                                               const CheminsCompression& fichiers,
                                               const RappelProgression& progression,
                                               const OptionsCompressionMedia& o) {
  return pour_chaque_media(
      tache.id(), fichiers, progression,
      [&](const fs::path& entree, const InfosMedia& infos,
          const RappelProgression& rappel) -> ResultatV<fs::path> {
        const std::string extension = ESSAYER(extension_requise(entree));
        return infos.video ? compresser_video(tache, entree, extension, infos, o, rappel)
                           : compresser_audio(tache, entree, extension, infos, o, rappel);
      });
}

}  // namespace vireol
