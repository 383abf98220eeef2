/*
 * Builds FFmpeg command lines and filter graphs that cut, split, crop, mask and join videos, runs
 * them, and checks the length and picture of what comes out. Each tool decodes or checks its
 * request, probes its input, bounds the asked values by the real size and duration, then turns
 * them into arguments through functions that touch no file. Encoding goes to a temporary path, and
 * the check runs on that path before the result is handed on. Trimming and splitting share one
 * encoder, so a clip has the same form from either. Joining differs: it reads all its inputs in
 * one FFmpeg run, and their order in the list is their input number.
 */
#include "moteurs/media/video.hpp"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <compare>

#include "binaires/executer.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "moteurs/media/commun.hpp"
#include "nommage/chemins.hpp"
#include "nommage/noms.hpp"
#include "nommage/reservations.hpp"
#include "nommage/sortie.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// Rounds each side down to an even number, as 4:2:0 video stores its colour at half the width and
// height: 853x481 becomes 852x480.
constexpr const char* echelle_paire = "scale=trunc(iw/2)*2:trunc(ih/2)*2";

void ajouter(std::vector<std::string>& a, const std::vector<std::string>& suite) {
  a.insert(a.end(), suite.begin(), suite.end());
}

Erreur plage_vide(double a, double b) {
  return Erreur::non_pris_en_charge("plage vide : " + nombre_court(a) + " à " + nombre_court(b) +
                                    " s");
}

// The rank counts video streams only, not all the streams of the file: entry 0, rank 1 gives
// "0:v:1", the second video stream. The same text serves after "-map" and, in brackets, as a
// graph's input.
std::string carte_video(uint32_t entree, uint32_t rang) {
  return std::to_string(entree) + ":v:" + std::to_string(rang);
}

}  // namespace

// ---------------------------------------------------------------------------
// trimVideo
// ---------------------------------------------------------------------------

std::vector<std::string> arguments_extrait(const fs::path& entree, const fs::path& sortie,
                                           const std::string& extension, double a, double b,
                                           bool son, uint32_t rang_video, uint32_t canaux) {
  auto arguments = arguments_ffmpeg();
  // From the start, no seek: in an MP4 whose picture starts after the sound, a seek (even to 0)
  // lands every stream on the first picture, and the sound before it was lost.
  if (a > 0) ajouter(arguments, {"-ss", nombre_fixe(a, 6)});
  // "-t" is a length, not an end time, because the seek placed before "-i" restarts the clock at
  // 0: a = 2 and b = 5.5 give "-ss 2.000000" and "-t 3.500000".
  ajouter(arguments, {"-i", entree_ffmpeg(entree), "-t", nombre_fixe(b - a, 6), "-map",
                      carte_video(0, rang_video)});
  // One explicit "-map" turns off FFmpeg's own choice of streams, so without this line the clip
  // would be silent. Mapping a sound that does not exist makes FFmpeg fail, hence the condition.
  if (son) ajouter(arguments, {"-map", "0:a:0"});
  ajouter(arguments, {"-vf", echelle_paire});
  ajouter(arguments, arguments_codec(extension, canaux));
  arguments.push_back(sortie_ffmpeg(sortie));
  return arguments;
}

ResultatVide ffmpeg_extrait(NumeroTache tache, const fs::path& entree, const fs::path& sortie,
                            const std::string& extension, double a, double b,
                            const InfosMedia& infos, const RappelProgression& progression) {
  ESSAYER(lancer_ffmpeg(tache,
                        arguments_extrait(entree, sortie, extension, a, b, infos.audio,
                                          infos.rang_video, infos.canaux),
                        portee_media({entree}, {sortie}), duree_progression(std::max(b - a, 0.0)),
                        progression));
  // A clip's picture may start after its sound: its presence is checked, not its length.
  return verifier_duree_et_image(tache, sortie, b - a, 0, tolerance_duree(infos), entree);
}

// The options are decoded once, but the bounds are worked out again for each file, as the same
// request can fit a long video and miss a short one.
ResultatV<CheminsVideo> couper_video(ContexteTache& tache, const CheminsVideo& fichiers,
                                     const nlohmann::json& options,
                                     const RappelProgression& progression) {
  const auto o = ESSAYER(options::decoder_options_coupe_video(options));
  return pour_chaque_media(
      tache.id(), fichiers, progression,
      [&](const fs::path& entree, const InfosMedia& infos,
          const RappelProgression& rappel) -> ResultatV<fs::path> {
        ESSAYER_VIDE(exiger_image(entree, infos));
        const double a = std::max(o.debut, 0.0);
        const double b = plus_petit(o.fin, infos.duree);
        // Written as a negation so that a NaN bound is refused too, every comparison with NaN
        // being false. A start of 12 s against an end of 10 s gives −2 and is refused here, before
        // any output is prepared.
        if (!(b - a >= 0.01)) return echec(plage_vide(a, b));
        const std::string extension = ESSAYER(extension_requise(entree));
        return produire_sortie(
            tache, entree, "trimVideo", extension, [&](const fs::path& temporaire) {
              return ffmpeg_extrait(tache.id(), entree, temporaire, extension, a, b, infos, rappel);
            });
      });
}

// ---------------------------------------------------------------------------
// splitVideo
// ---------------------------------------------------------------------------

std::vector<double> liste_coupes(const std::vector<double>& points, std::optional<uint32_t> parts,
                                 double duree, double ips) {
  // The result holds at least the two ends, 0 and d. Fewer than three values therefore means that
  // no inner cut was kept, which is how decouper_video reads it.
  std::vector<double> coupes{0.0};
  // A NaN or infinite duration counts as 0. No inner cut can then pass the tests below.
  const double d = std::isfinite(duree) ? std::max(duree, 0.0) : 0.0;
  uint64_t p = parts.value_or(0);
  if (p > 1) {
    // No more parts than frames: a hand-made count must not build billions of clips.
    const double plafond = ips > 0 ? std::floor(d * ips) : std::floor(d / 0.05);
    // The comparison is made in floating point and the conversion happens only when the ceiling is
    // below p, so the value fits the integer. For 2 s at 25 pictures per second the ceiling is 50,
    // and a request for 80 parts becomes 50. A ceiling of 0 or 1 leads to the branch of the
    // points.
    if (plafond < static_cast<double>(p)) p = plafond > 0 ? static_cast<uint64_t>(plafond) : 0;
  }
  if (p > 1) {
    // Each time is computed from its index instead of adding a step again and again, so rounding
    // errors do not build up. With d = 10 and p = 4 the inner cuts are 2.5, 5 and 7.5.
    for (uint64_t i = 1; i < p; ++i) coupes.push_back(static_cast<double>(i) * d / static_cast<double>(p));
  } else {
    // Reached when no count is given, or when it is 0 or 1 after the ceiling. A usable count thus
    // wins over the points.
    std::vector<double> tries = points;
    // IEEE total order: NaN sorts last, and sorting never depends on an undefined comparison.
    std::sort(tries.begin(), tries.end(),
              [](double x, double y) { return std::strong_order(x, y) < 0; });
    double derniere = 0;
    for (double t : tries) {
      if (!std::isfinite(t)) continue;
      // The gap is measured from the last cut kept, not from the last point read, so no clip is
      // shorter than 0.05 s. With d = 10, the points 0.03, 4, 4.02 and 9.98 leave only 4. Negative
      // points fail as well, since the first gap is measured from 0.
      if (d - t >= 0.05 && t - derniere >= 0.05) {
        coupes.push_back(t);
        derniere = t;
      }
    }
  }
  coupes.push_back(d);
  return coupes;
}

std::vector<double> caler_coupes(std::vector<double> coupes, double debut_image, double ips) {
  // Below three values there is no inner cut to move. The two ends are returned as they came, as
  // they bound the whole video and need not fall on a picture.
  if (!(ips > 0) || !std::isfinite(ips) || coupes.size() < 3) return coupes;
  std::vector<double> calees{coupes.front()};
  for (size_t k = 1; k + 1 < coupes.size(); ++k) {
    // Counts in whole pictures from the first one, then goes back to seconds. At 25 pictures per
    // second with debut_image at 0, a cut at 1.03 is 25.75 pictures, rounded to 26, so it moves to
    // 1.04.
    const double t = debut_image + std::round((coupes[k] - debut_image) * ips) / ips;
    // Strict comparisons keep the list increasing, without an empty clip. At the same rate, cuts
    // at 1.03 and 1.05 both move to 1.04 and the second is dropped, so there can be fewer clips
    // than asked.
    if (t > calees.back() && t < coupes.back()) calees.push_back(t);
  }
  calees.push_back(coupes.back());
  return calees;
}

std::string radical_clip(const fs::path& entree) {
  auto nom = nom_fichier(entree);
  if (!nom) return "clip";
  auto point = nom->rfind('.');
  // A leading dot is not taken for the start of an extension: ".film" stays whole instead of
  // giving an empty stem, while "film.final.mkv" gives "film.final".
  if (point == std::string::npos || point == 0) return *nom;
  return nom->substr(0, point);
}

// Splits one video into numbered clips inside a single output folder. The cuts are all settled
// before the folder is asked for, so a request that yields none leaves nothing to create. The
// clips are then encoded one after the other, and the first failure ends the loop.
ResultatV<CheminsVideo> decouper_video(ContexteTache& tache, const CheminsVideo& fichiers,
                                       const nlohmann::json& options,
                                       const RappelProgression& progression) {
  const auto o = ESSAYER(options::decoder_options_decoupe_video(options));
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  // Only the first file is split; others in the list are not read.
  const auto& entree = fichiers.front();
  const InfosMedia infos = ESSAYER(sonder_source(tache.id(), entree));
  ESSAYER_VIDE(exiger_image(entree, infos));
  const std::vector<double> coupes = caler_coupes(
      liste_coupes(o.points, o.parts, infos.duree, infos.ips), infos.debut_image, infos.ips);
  // Tested after the cuts are moved to the pictures, since that step can remove the last inner
  // one. Two values would only give a single clip of the whole video.
  if (coupes.size() < 3) return echec(Erreur::non_pris_en_charge("aucun point de coupe"));
  const std::string extension = ESSAYER(extension_requise(entree));
  const std::string radical = radical_clip(entree);
  // Divides the progress below, so it is kept above 0.
  const double total = std::max(coupes.back(), 0.001);
  auto clips = creer_sortie_dossier(
      tache, nom_sortie(entree, "splitVideo"), [&](const fs::path& dossier) -> ResultatVide {
        for (size_t k = 1; k < coupes.size(); ++k) {
          // The end of one clip is the start of the next, so neighbours leave no gap and share no
          // time. Numbering starts at 1, with k.
          const double a = coupes[k - 1], b = coupes[k];
          const std::string nom = radical + ' ' + std::to_string(k);
          // Written under a temporary name in the new folder: no half clip under its name.
          const fs::path clip = dossier / (nom + '.' + extension);
          // The extension stays last in the temporary name, as FFmpeg picks the container from it
          // when no format is named.
          const fs::path temporaire = dossier / (nom + ".vireol-tmp." + extension);
          // Turns the progress of one clip into that of the whole job, weighted by time. Halfway
          // through the clip from 2.5 to 5 s of a 10 s video, it reports (2.5 + 0.5 × 2.5) / 10 =
          // 0.375.
          const RappelProgression rappel = [&progression, a, b, total](float x) {
            if (progression) progression(static_cast<float>((a + x * (b - a)) / total));
          };
          // FFmpeg makes the temporary: its name is journalled first, the clip once in place.
          annoncer_noms(dossier, {temporaire.filename().string()});
          ESSAYER_VIDE(
              ffmpeg_extrait(tache.id(), entree, temporaire, extension, a, b, infos, rappel));
          // Only a clip FFmpeg wrote itself, never a link or a special file in its place.
          ESSAYER_VIDE(verifier_produit(temporaire));
          std::error_code ec;
          // Both names are in the same folder, so the finished clip appears in one step, without a
          // copy. The error code form returns a failure to the caller instead of throwing.
          fs::rename(temporaire, clip, ec);
          if (ec) return echec(Erreur::io(ec));
          noter_creation(clip);
        }
        return {};
      });
  if (!clips.ok()) return echec(refus_programme_media(clips.erreur(), entree));
  return clips;
}

// ---------------------------------------------------------------------------
// cropVideo
// ---------------------------------------------------------------------------

RectangleRognage rectangle_rognage(const options::OptionsRognageVideo& o, uint32_t largeur,
                                   uint32_t hauteur) {
  // The corner stops two pixels before the far edge, which leaves room for the smallest rectangle.
  // The test before each subtraction keeps the unsigned result from wrapping on a tiny picture.
  const uint32_t max_x = largeur < 2 ? 0 : largeur - 2, max_y = hauteur < 2 ? 0 : hauteur - 2;
  RectangleRognage r;
  r.x = std::min(max_x, o.x);
  r.y = std::min(max_y, o.y);
  // x' never exceeds W here unless W is under 2: then nothing is left, and the floor of 2 holds.
  const uint32_t reste_l = largeur > r.x ? largeur - r.x : 0, reste_h = hauteur > r.y ? hauteur - r.y : 0;
  // The asked width is first cut to what remains right of x, then its lowest bit is cleared to
  // make it even, then it is raised to 2 if needed. In a picture 1920 wide, x = 1900 and a width
  // of 101 give 20; x = 5000 becomes 1918 with a width of 2.
  r.largeur = std::max<uint32_t>(std::min(reste_l, o.largeur) & ~1u, 2);
  r.hauteur = std::max<uint32_t>(std::min(reste_h, o.hauteur) & ~1u, 2);
  return r;
}

std::vector<std::string> arguments_rogner(const fs::path& entree, const RectangleRognage& r,
                                          const std::string& extension, uint32_t rang_video,
                                          const fs::path& sortie) {
  auto a = arguments_ffmpeg();
  // The question mark in "0:a?" maps every sound track there is and lets a silent video through,
  // where a plain "0:a" would make FFmpeg fail. The crop filter takes width and height before x
  // and y.
  ajouter(a, {"-i", entree_ffmpeg(entree), "-map", carte_video(0, rang_video), "-map", "0:a?",
              "-vf",
              "crop=" + std::to_string(r.largeur) + ':' + std::to_string(r.hauteur) + ':' +
                  std::to_string(r.x) + ':' + std::to_string(r.y)});
  ajouter(a, arguments_codec(extension));
  // Placed after the codec arguments because FFmpeg keeps the last value given for an option: the
  // sound is copied whatever audio codec they name.
  ajouter(a, {"-c:a", "copy", sortie_ffmpeg(sortie)});
  return a;
}

ResultatV<CheminsVideo> rogner_video(ContexteTache& tache, const CheminsVideo& fichiers,
                                     const nlohmann::json& options,
                                     const RappelProgression& progression) {
  const auto o = ESSAYER(options::decoder_options_rognage_video(options));
  // Nothing chosen: refused as cropImage refuses it, never widened to a 2 × 2 video.
  if (o.largeur == 0 || o.hauteur == 0)
    return echec(Erreur::non_pris_en_charge("cadre de rognage vide"));
  return pour_chaque_media(
      tache.id(), fichiers, progression,
      [&](const fs::path& entree, const InfosMedia& infos,
          const RappelProgression& rappel) -> ResultatV<fs::path> {
        ESSAYER_VIDE(exiger_image(entree, infos));
        // Worked out for each file, since one request may cover videos of different sizes.
        const RectangleRognage r = rectangle_rognage(o, infos.largeur, infos.hauteur);
        const std::string extension = ESSAYER(extension_requise(entree));
        return produire_sortie(
            tache, entree, "cropVideo", extension, [&](const fs::path& temporaire) -> ResultatVide {
              ESSAYER(lancer_ffmpeg(
                  tache.id(), arguments_rogner(entree, r, extension, infos.rang_video, temporaire),
                  portee_media({entree}, {temporaire}), duree_progression(infos.duree), rappel));
              // Cropping changes no timing, so both the whole duration and the picture's own are
              // compared with the source, unlike a clip's.
              return verifier_duree_et_image(tache.id(), temporaire, infos.duree, infos.duree_image,
                                             tolerance_duree(infos), entree);
            });
      });
}

// ---------------------------------------------------------------------------
// redactVideo
// ---------------------------------------------------------------------------

std::vector<ZoneBornee> borner_zones(const std::vector<options::ZoneVideo>& zones, uint32_t largeur,
                                     uint32_t hauteur) {
  // Same bounding as for a crop, but with a floor of 8 pixels and no rounding to even sizes. A
  // zone beyond the edge is brought back inside rather than dropped: in a picture 1920 wide, x =
  // 3000 becomes 1912 with a width of 8.
  const uint32_t max_x = largeur < 8 ? 0 : largeur - 8, max_y = hauteur < 8 ? 0 : hauteur - 8;
  std::vector<ZoneBornee> bornees;
  for (const auto& z : zones) {
    ZoneBornee b;
    b.x = std::min(max_x, z.x);
    b.y = std::min(max_y, z.y);
    const uint32_t reste_l = largeur > b.x ? largeur - b.x : 0, reste_h = hauteur > b.y ? hauteur - b.y : 0;
    b.largeur = std::max<uint32_t>(std::min(reste_l, z.largeur), 8);
    b.hauteur = std::max<uint32_t>(std::min(reste_h, z.hauteur), 8);
    // Without any time the activation stays empty and the zone is hidden throughout. A single
    // bound leaves the other side open: from 0, or up to a billion seconds, over thirty years.
    if (z.debut || z.fin) {
      double debut = z.debut.value_or(0), fin = z.fin.value_or(1'000'000'000.0);
      // FFmpeg never enables a zone whose end comes first: the span they bound is hidden.
      if (fin < debut) std::swap(debut, fin);
      // The quotes keep the commas of between() from being read as separators between filters. The
      // leading colon lets this text be added straight after a filter's last option, and an empty
      // one adds nothing.
      b.activation = ":enable='between(t," + nombre_fixe(debut, 6) + ',' + nombre_fixe(fin, 6) + ")'";
    }
    bornees.push_back(std::move(b));
  }
  return bornees;
}

// "t=fill" paints the whole box instead of a border and "@1" makes it opaque, so nothing shows
// through. The activation already carries its own colon.
std::vector<std::string> textes_drawbox(const std::vector<ZoneBornee>& zones,
                                        const std::string& couleur) {
  std::vector<std::string> textes;
  for (const auto& z : zones)
    textes.push_back("drawbox=x=" + std::to_string(z.x) + ":y=" + std::to_string(z.y) +
                     ":w=" + std::to_string(z.largeur) + ":h=" + std::to_string(z.hauteur) +
                     ":color=" + couleur + "@1:t=fill" + z.activation);
  return textes;
}

uint32_t rayon_flou(uint32_t largeur, uint32_t hauteur) {
  const uint32_t petit = std::min(largeur, hauteur);
  if (petit < 8) return 1;
  // boxblur refuses a radius above half the smaller side of a plane, and 4:2:0 colour planes are
  // half the size of the picture, so the radius must stay within a quarter. A 40 x 100 zone gets 9
  // and a 200 x 200 zone gets 20. From 8 pixels up the subtraction gives at least 1.
  return std::min<uint32_t>(petit / 4 - 1, 20);
}

// Builds the graph that ends in the "[v]" label mapped by arguments_masquer. Both styles keep the
// zones in source pixels and round the picture to even sides only at the end; rounding first could
// shift the zones against the picture.
ResultatV<std::string> graphe_masquage(const options::OptionsMasquageVideo& o, uint32_t largeur,
                                       uint32_t hauteur, uint32_t rang_video) {
  const auto zones = borner_zones(o.zones, largeur, hauteur);
  const std::string source = '[' + carte_video(0, rang_video) + ']';
  const size_t n = zones.size();
  if (o.style == options::StyleMasque::flou) {
    // A graph label can be read only once, so the source is split into one base, f0, and one copy
    // per zone. Two zones give "split=3[f0][c1][c2]".
    std::string g = source + "split=" + std::to_string(n + 1) + "[f0]";
    for (size_t k = 1; k <= n; ++k) g += "[c" + std::to_string(k) + ']';
    for (size_t k = 1; k <= n; ++k) {
      const auto& z = zones[k - 1];
      const std::string ks = std::to_string(k);
      // Zone k is cropped from its own copy, blurred into b<k>, and laid over the result of the
      // zone before, f<k−1>, to give f<k>. Each blur thus starts from the source picture, even
      // where zones overlap. The activation is set on the overlay alone: outside its time the base
      // passes through unchanged.
      g += ";[c" + ks + "]crop=" + std::to_string(z.largeur) + ':' + std::to_string(z.hauteur) +
           ':' + std::to_string(z.x) + ':' + std::to_string(z.y) +
           ",boxblur=" + std::to_string(rayon_flou(z.largeur, z.hauteur)) + ":3[b" + ks + "];[f" +
           std::to_string(k - 1) + "][b" + ks + "]overlay=" + std::to_string(z.x) + ':' +
           std::to_string(z.y) + z.activation + "[f" + ks + ']';
    }
    return g + ";[f" + std::to_string(n) + ']' + echelle_paire + "[v]";
  }
  const std::string& c = o.couleur;
  // The colour is written into the graph, where a colon or a comma would start another option or
  // filter, so only "#" and six hexadecimal digits are accepted. "#1a2B3c" is passed on as
  // "0x1a2B3c".
  const bool valide = c.size() == 7 && c[0] == '#' &&
                      std::all_of(c.begin() + 1, c.end(), [](char h) { return std::isxdigit(static_cast<unsigned char>(h)) != 0; });
  if (!valide) return echec(Erreur::non_pris_en_charge("couleur " + c));
  std::string g = source;
  // Each box ends with a comma because another filter always follows, the last being the scale.
  for (const auto& t : textes_drawbox(zones, "0x" + c.substr(1))) g += t + ',';
  return g + echelle_paire + "[v]";
}

std::vector<std::string> arguments_masquer(const fs::path& entree, const std::string& graphe,
                                           const std::string& extension, const fs::path& sortie) {
  auto a = arguments_ffmpeg();
  ajouter(a, {"-i", entree_ffmpeg(entree), "-filter_complex", graphe, "-map", "[v]", "-map", "0:a?"});
  ajouter(a, arguments_codec(extension));
  // What is masked keeps no place nor name: the source's tags, chapters and data tracks stay
  // behind (only the picture and the sound are mapped).
  ajouter(a, arguments_sans_metadonnees());
  ajouter(a, {"-c:a", "copy", sortie_ffmpeg(sortie)});
  return a;
}

ResultatV<CheminsVideo> masquer_video(ContexteTache& tache, const CheminsVideo& fichiers,
                                      const nlohmann::json& options,
                                      const RappelProgression& progression) {
  const auto o = ESSAYER(options::decoder_options_masquage_video(options));
  // Refused before any file is read: with no zone, the output would be an unmasked copy bearing
  // the tool's name.
  if (o.zones.empty()) return echec(Erreur::non_pris_en_charge("aucune zone à masquer"));
  return pour_chaque_media(
      tache.id(), fichiers, progression,
      [&](const fs::path& entree, const InfosMedia& infos,
          const RappelProgression& rappel) -> ResultatV<fs::path> {
        ESSAYER_VIDE(exiger_image(entree, infos));
        // Built for each file, because the zones are bounded by that video's size. A bad colour is
        // therefore reported before encoding starts.
        const std::string graphe =
            ESSAYER(graphe_masquage(o, infos.largeur, infos.hauteur, infos.rang_video));
        const std::string extension = ESSAYER(extension_requise(entree));
        return produire_sortie(
            tache, entree, "redactVideo", extension,
            [&](const fs::path& temporaire) -> ResultatVide {
              ESSAYER(lancer_ffmpeg(
                  tache.id(), arguments_masquer(entree, graphe, extension, temporaire),
                  portee_media({entree}, {temporaire}), duree_progression(infos.duree), rappel));
              return verifier_duree_et_image(tache.id(), temporaire, infos.duree, infos.duree_image,
                                             tolerance_duree(infos), entree);
            });
      });
}

// ---------------------------------------------------------------------------
// joinVideos
// ---------------------------------------------------------------------------

ResultatV<std::vector<InfosMedia>> sonder_tous(NumeroTache tache, const CheminsVideo& fichiers) {
  std::vector<InfosMedia> infos;
  // Keeps the order of the files: infos[k] describes fichiers[k], which the graph relies on. The
  // first file that cannot be probed ends the whole join.
  for (const auto& f : fichiers) infos.push_back(ESSAYER(sonder_source(tache, f)));
  return infos;
}

// Brings every input to one form and then joins them, since concat needs the same size and pixel
// shape in each segment. The first video sets the size and the rate. The list must not be empty,
// which assembler_videos checks beforehand.
std::string graphe_assemblage(const std::vector<InfosMedia>& infos) {
  const uint32_t w = infos.front().largeur & ~1u, h = infos.front().hauteur & ~1u;
  const std::string ws = std::to_string(w), hs = std::to_string(h);
  // The first video's rate, or 30 pictures per second when it is unknown.
  const std::string f = nombre_fixe(infos.front().ips > 0 ? infos.front().ips : 30.0, 6);
  std::string g, etiquettes;
  for (size_t k = 0; k < infos.size(); ++k) {
    const std::string ks = std::to_string(k);
    // Fits the picture inside the frame without stretching it, then centres it on a padded
    // background. A 640x480 video joined to a 1920x1080 one becomes 1440x1080, with a band of 240
    // pixels on each side.
    g += '[' + carte_video(static_cast<uint32_t>(k), infos[k].rang_video) + "]scale=" + ws + ':' + hs +
         ":force_original_aspect_ratio=decrease,pad=" + ws + ':' + hs +
         ":(ow-iw)/2:(oh-ih)/2,setsar=1,fps=" + f + ",format=yuv420p[v" + ks + "];";
    // With "a=1" concat expects a sound from each segment, so a silent video is given silence of
    // its own length. anullsrc never ends by itself; without atrim the segment would not finish.
    if (infos[k].audio)
      g += '[' + ks + ":a:0]aformat=sample_rates=48000:channel_layouts=stereo[a" + ks + "];";
    else
      g += "anullsrc=r=48000:cl=stereo,atrim=duration=" + nombre_fixe(infos[k].duree, 6) + "[a" +
           ks + "];";
    // concat reads its inputs segment by segment, picture then sound: "[v0][a0][v1][a1]", not all
    // the pictures first.
    etiquettes += "[v" + ks + "][a" + ks + ']';
  }
  return g + etiquettes + "concat=n=" + std::to_string(infos.size()) + ":v=1:a=1[v][a]";
}

std::vector<std::string> arguments_assembler(const CheminsVideo& fichiers, const std::string& graphe,
                                             const fs::path& sortie) {
  auto a = arguments_ffmpeg();
  // The place of a file among the "-i" options is the number the graph uses for it, so this order
  // must match that of the probes.
  for (const auto& f : fichiers) ajouter(a, {"-i", entree_ffmpeg(f)});
  ajouter(a, {"-filter_complex", graphe, "-map", "[v]", "-map", "[a]"});
  ajouter(a, arguments_codec("mp4"));
  a.push_back(sortie_ffmpeg(sortie));
  return a;
}

ResultatV<CheminsVideo> assembler_videos(ContexteTache& tache, const CheminsVideo& fichiers,
                                         const RappelProgression& progression) {
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  const auto infos = ESSAYER(sonder_tous(tache.id(), fichiers));
  // The graph maps a picture from every input, so one file with sound alone would make the whole
  // run fail. It is named here instead.
  for (size_t k = 0; k < infos.size(); ++k)
    if (!infos[k].video)
      return echec(Erreur::non_pris_en_charge(fichiers[k].string() + " n'a pas d'image"));
  const std::string graphe = graphe_assemblage(infos);
  // Each part may stray by a frame or a packet: its picture and its sound are joined apart.
  double total = 0, tolerance = 0;
  for (const auto& i : infos) {
    total += i.duree;
    tolerance += tolerance_duree(i);
  }
  auto sortie = ESSAYER(produire_sortie(
      tache, fichiers.front(), "joinVideos", "mp4",
      [&](const fs::path& temporaire) -> ResultatVide {
        ESSAYER(lancer_ffmpeg(tache.id(), arguments_assembler(fichiers, graphe, temporaire),
                              portee_media(fichiers, {temporaire}), duree_progression(total),
                              progression));
        return verifier_duree_et_image(tache.id(), temporaire, total, 0, tolerance,
                                       fichiers.front());
      }));
  // All the inputs give one file, returned as a list like the results of the other tools.
  return CheminsVideo{sortie};
}

}  // namespace vireol
