/*
 * Trims, beeps out, remixes and normalizes sound files through FFmpeg. The four tools share one
 * path: for each input they probe the source, require a sound track, turn the options into a
 * filter text, run FFmpeg into a temporary file and compare the length of the result with the
 * expected one. Small pure functions build the filters and argument lists, and the loops over the
 * files do the running. The first failure ends the whole call, so the inputs after it are not
 * processed. Normalizing differs in needing a measuring run before the one that writes.
 */
#include "moteurs/media/audio.hpp"

#include <algorithm>
#include <cmath>

#include "binaires/executer.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/refus.hpp"
#include "moteurs/media/commun.hpp"
#include "nommage/chemins.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

void ajouter(std::vector<std::string>& a, const std::vector<std::string>& suite) {
  a.insert(a.end(), suite.begin(), suite.end());
}

// -map 0:a:0, the cover arguments, the filter, the codec: the line of the one-input audio tools.
std::vector<std::string> ligne_audio(const fs::path& entree, const std::string& extension,
                                     std::optional<uint32_t> pochette,
                                     const std::vector<std::string>& filtres,
                                     const fs::path& sortie, uint32_t canaux = 0) {
  // The order matters to FFmpeg: options apply to the next file named, so everything about the
  // output stands after the input and before the output path, which comes last.
  auto a = arguments_ffmpeg();
  ajouter(a, {"-i", entree_ffmpeg(entree), "-map", "0:a:0"});
  ajouter(a, arguments_pochette(extension, pochette));
  ajouter(a, filtres);
  ajouter(a, arguments_codec(extension, canaux));
  a.push_back(sortie_ffmpeg(sortie));
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------
// trimAudio
// ---------------------------------------------------------------------------

std::string filtre_coupe(double debut, double fin) {
  // atrim keeps the source's timestamps, so a cut from 1.5 s would still begin at 1.5 s; asetpts
  // subtracts the first one to make the output begin at 0.
  return "atrim=start=" + nombre_fixe(debut, 6) + ":end=" + nombre_fixe(fin, 6) +
         ",asetpts=PTS-STARTPTS";
}

std::vector<std::string> arguments_couper_audio(const fs::path& entree, const std::string& extension,
                                                std::optional<uint32_t> pochette,
                                                const std::string& filtre, const fs::path& sortie,
                                                uint32_t canaux) {
  return ligne_audio(entree, extension, pochette, {"-af", filtre}, sortie, canaux);
}

ResultatV<CheminsAudio> couper_audio(ContexteTache& tache, const CheminsAudio& fichiers,
                                     const nlohmann::json& options,
                                     const RappelProgression& progression) {
  const auto o = ESSAYER(options::decoder_avec_prefixe<options::OptionsCoupeAudio>(
      options, options::prefixe_options_invalides));
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  CheminsAudio sorties;
  const float n = static_cast<float>(fichiers.size());
  for (size_t i = 0; i < fichiers.size(); ++i) {
    const auto& entree = fichiers[i];
    const InfosMedia infos = ESSAYER(sonder_source(tache.id(), entree));
    ESSAYER_VIDE(exiger_son(entree, infos));
    // A negative start is raised to 0, and an end past the sound is brought back to its duration;
    // with no end given, the cut runs to the end.
    double debut = std::max(o.debut, 0.0);
    double fin = o.fin ? plus_petit(*o.fin, infos.duree) : infos.duree;
    // Silence is looked for only inside the requested range, and the bounds found replace both
    // ends. This has to come before the empty range check, since it can narrow the range.
    if (o.silences) {
      const BornesSon b = ESSAYER(detecter_bornes(tache.id(), entree, infos, debut, fin));
      debut = b.debut;
      fin = b.fin;
    }
    // Written as a negated comparison so that a NaN bound is refused too: every comparison with
    // NaN is false. A start of 5 s with an end of 3 s gives -2 and is refused, as is any range
    // under a millisecond.
    if (!(fin - debut >= 0.001))
      return echec(Erreur::non_pris_en_charge("plage vide : " + nombre_court(debut) + " à " +
                                              nombre_court(fin) + " s"));
    const std::string extension = ESSAYER(extension_requise(entree));
    const std::string filtre = filtre_coupe(debut, fin);
    const auto rappel = progression_globale(progression, i, n);
    sorties.push_back(ESSAYER(produire_sortie(
        tache, entree, "trimAudio", extension, [&](const fs::path& temporaire) -> ResultatVide {
          ESSAYER(lancer_ffmpeg(tache.id(),
                                arguments_couper_audio(entree, extension, infos.pochette, filtre,
                                                       temporaire, infos.canaux),
                                portee_media({entree}, {temporaire}),
                                duree_progression(fin - debut), rappel));
          // The expected length is that of the cut, not of the source.
          return verifier_duree(tache.id(), temporaire, fin - debut, tolerance_duree(infos),
                                entree);
        })));
  }
  return sorties;
}

// ---------------------------------------------------------------------------
// redactAudio
// ---------------------------------------------------------------------------

std::string expression_bip(const std::vector<options::Plage>& plages) {
  // Ranges that are not finite, empty or reversed are skipped, and an empty text comes back when
  // none is left. The others are added up, so overlaps do no harm: with 1 to 2 and 1.5 to 3, the
  // sum at t = 1.7 is 2, and gt(…,0) brings it back to 1. The caller must not put an empty text
  // into the graph.
  std::string somme;
  for (const auto& p : plages) {
    if (!std::isfinite(p.debut) || !std::isfinite(p.fin) || !(p.debut < p.fin)) continue;
    if (!somme.empty()) somme += '+';
    somme += "between(t," + nombre_fixe(p.debut, 6) + ',' + nombre_fixe(p.fin, 6) + ')';
  }
  return somme.empty() ? std::string() : "gt(" + somme + ",0)";
}

std::string graphe_bip(const std::string& expression, double frequence, uint32_t canaux) {
  // Only a count of 1 stays mono; any other is brought to stereo. The single quotes around the
  // aeval expression keep its commas from being read as filter separators. Inside a range a sample
  // becomes a sine of amplitude 0.5, the same in both channels as it depends on t alone; elsewhere
  // val(ch) passes the channel's own sample through.
  const std::string disposition = canaux == 1 ? "mono" : "stereo";
  // One chain from the sound to the output, each sample either the sound's or the tone's: a
  // tone made by a source of its own ended the whole output with the cover picture copied
  // beside it (FFmpeg 5.1), and a song came out a fraction of a second long.
  return "[0:a:0]aformat=channel_layouts=" + disposition + ",aeval=exprs='if(" + expression +
         "," + nombre_fixe(0.5, 6) + "*sin(2*PI*" + nombre_fixe(frequence, 6) +
         "*t),val(ch))':channel_layout=same[a]";
}

std::vector<std::string> arguments_pochette_neuve(std::string_view extension,
                                                  std::optional<uint32_t> pochette,
                                                  std::string_view codec) {
  // Starts from the cover arguments of the other tools and swaps the first "copy" for an encoder.
  // Without a "copy" there is nothing to re-encode, and the list is returned unchanged. The search
  // has to run on these arguments alone, before the sound's codec arguments join them.
  auto a = arguments_pochette(extension, pochette);
  auto copie = std::find(a.begin(), a.end(), "copy");
  if (copie == a.end()) return a;
  // The picture only: a cover's JPEG holds the EXIF of the camera that took it (a place, a
  // name), which a copy would carry over; the encoder writes no name of its own (bitexact).
  *copie = codec == "png" ? "png" : "mjpeg";
  // The encoder's name is written before this insertion because inserting can move the vector's
  // storage and leave `copie` dangling.
  a.insert(copie + 1, {"-flags:v", "+bitexact"});
  return a;
}

std::vector<std::string> arguments_biper(const fs::path& entree, const std::string& graphe,
                                         const std::string& extension,
                                         std::optional<uint32_t> pochette, const fs::path& sortie,
                                         std::string_view codec_pochette) {
  auto a = arguments_ffmpeg();
  // The sound is mapped from the graph's output, so "[a]" must match the label that graphe_bip
  // ends with; mapping 0:a:0 here would let the original words through.
  ajouter(a, {"-i", entree_ffmpeg(entree), "-filter_complex", graphe, "-map", "[a]"});
  ajouter(a, arguments_pochette_neuve(extension, pochette, codec_pochette));
  // No channel count is passed: the graph's aformat has already settled the layout.
  ajouter(a, arguments_codec(extension));
  ajouter(a, arguments_sans_metadonnees());  // nor the source's tags (a place among them)
  a.push_back(sortie_ffmpeg(sortie));
  return a;
}

ResultatV<CheminsAudio> biper_audio(ContexteTache& tache, const CheminsAudio& fichiers,
                                    const nlohmann::json& options,
                                    const RappelProgression& progression) {
  const auto o = ESSAYER(options::decoder_options_bip(options));
  // The ranges are the same for all the inputs, so the expression is built once and refused when
  // empty, before any file is probed. A range lying past the end of a shorter input never matches
  // there.
  const std::string expression = expression_bip(o.plages);
  if (expression.empty()) return echec(Erreur::non_pris_en_charge("aucune plage à biper"));
  // A frequency of 20 Hz becomes 100, and one of 20000 becomes 8000.
  const double frequence = std::clamp(o.frequence, 100.0, 8000.0);
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  CheminsAudio sorties;
  const float n = static_cast<float>(fichiers.size());
  for (size_t i = 0; i < fichiers.size(); ++i) {
    const auto& entree = fichiers[i];
    const InfosMedia infos = ESSAYER(sonder_source(tache.id(), entree));
    ESSAYER_VIDE(exiger_son(entree, infos));
    const std::string graphe = graphe_bip(expression, frequence, infos.canaux);
    const std::string extension = ESSAYER(extension_requise(entree));
    const auto rappel = progression_globale(progression, i, n);
    sorties.push_back(ESSAYER(produire_sortie(
        tache, entree, "redactAudio", extension, [&](const fs::path& temporaire) -> ResultatVide {
          ESSAYER(lancer_ffmpeg(tache.id(),
                                arguments_biper(entree, graphe, extension, infos.pochette,
                                                temporaire, infos.codec_pochette),
                                portee_media({entree}, {temporaire}),
                                duree_progression(infos.duree), rappel));
          // The tone replaces samples without removing any, so the output must last as long as the
          // source.
          return verifier_duree(tache.id(), temporaire, infos.duree, tolerance_duree(infos),
                                entree);
        })));
  }
  return sorties;
}

// ---------------------------------------------------------------------------
// audioChannels
// ---------------------------------------------------------------------------

std::string expression_pan(options::Sortie sortie, double gauche, double droite, uint32_t canaux) {
  // Gains are held between 0 and 2. A mono source has no c1, so both output sides read c0. Towards
  // mono the gains are halved: 1 and 1 on a stereo source give 0.5*c0+0.5*c1, an average that
  // cannot exceed full scale, while 1 and 0.5 on a mono source give 0.75*c0. Channels past the
  // second are not read.
  const double g = std::clamp(gauche, 0.0, 2.0), d = std::clamp(droite, 0.0, 2.0);
  auto f = [](double v) { return nombre_fixe(v, 4); };
  if (sortie == options::Sortie::stereo)
    return "pan=stereo|c0=" + f(g) + "*c0|c1=" + f(d) + (canaux == 1 ? "*c0" : "*c1");
  if (canaux == 1) return "pan=mono|c0=" + f((g + d) / 2) + "*c0";
  return "pan=mono|c0=" + f(g / 2) + "*c0+" + f(d / 2) + "*c1";
}

std::vector<std::string> arguments_canaux(const fs::path& entree, const std::string& extension,
                                          std::optional<uint32_t> pochette, const std::string& pan,
                                          const fs::path& sortie) {
  // The channel count is left at its default of 0, because after pan the source's count may no
  // longer hold.
  return ligne_audio(entree, extension, pochette, {"-af", pan}, sortie);
}

ResultatV<CheminsAudio> canaux_audio(ContexteTache& tache, const CheminsAudio& fichiers,
                                     const nlohmann::json& options,
                                     const RappelProgression& progression) {
  const auto o = ESSAYER(options::decoder_options_canaux(options));
  const std::string mot = o.sortie == options::Sortie::stereo ? "Stéréo" : "Mono";
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  CheminsAudio sorties;
  const float n = static_cast<float>(fichiers.size());
  for (size_t i = 0; i < fichiers.size(); ++i) {
    const auto& entree = fichiers[i];
    const InfosMedia infos = ESSAYER(sonder_source(tache.id(), entree));
    ESSAYER_VIDE(exiger_son(entree, infos));
    const auto extension = extension_de(entree.string());
    if (!extension) return echec(Erreur::non_pris_en_charge(entree.string()));
    const std::string pan = expression_pan(o.sortie, o.gauche, o.droite, infos.canaux);
    // This tool names its output itself, after the layout chosen: "voix.mp3" asks for "voix
    // Mono.mp3" or "voix Stéréo.mp3". nom_libre then settles the path that is written and
    // returned.
    const fs::path souhaite =
        remplacer_nom(entree, nom_sans_extension(entree) + ' ' + mot + '.' + *extension);
    const fs::path reserve = ESSAYER(nom_libre(souhaite, false));
    const auto rappel = progression_globale(progression, i, n);
    ESSAYER_VIDE(ecrire_sortie_media(
        tache, reserve, entree, [&](const fs::path& temporaire) -> ResultatVide {
          ESSAYER(lancer_ffmpeg(
              tache.id(), arguments_canaux(entree, *extension, infos.pochette, pan, temporaire),
              portee_media({entree}, {temporaire}), duree_progression(infos.duree), rappel));
          return verifier_duree(tache.id(), temporaire, infos.duree, tolerance_duree(infos),
                                entree);
        }));
    sorties.push_back(reserve);
  }
  return sorties;
}

// ---------------------------------------------------------------------------
// normalizeAudio
// ---------------------------------------------------------------------------

std::string filtre_normalisation(double sonie, double plage, double crete, const MesureSonie& m) {
  // loudnorm refuses measured values outside these ranges (a float file above full scale
  // measures above 0 LUFS; a missing value reads minus infinity).
  auto borne = [](double v, double bas, double haut) {
    // NaN needs its own case because std::clamp would hand it back unchanged. A measured loudness
    // of 1.2 becomes 0, and minus infinity becomes -99.
    return std::isnan(v) ? bas : std::clamp(v, bas, haut);
  };
  auto f = [](double v) { return nombre_fixe(v, 6); };
  // The measured values come from the first run, and linear=true asks for one constant gain where
  // the targets allow it. asetnsamples cuts the result into frames of 4096 samples; p=0 leaves the
  // last one short instead of padding it with silence.
  return "loudnorm=I=" + f(sonie) + ":LRA=" + f(plage) + ":TP=" + f(crete) +
         ":measured_I=" + f(borne(m.input_i, -99, 0)) +
         ":measured_LRA=" + f(borne(m.input_lra, 0, 99)) +
         ":measured_TP=" + f(borne(m.input_tp, -99, 99)) +
         ":measured_thresh=" + f(borne(m.input_thresh, -99, 0)) +
         ":linear=true:print_format=none,asetnsamples=n=4096:p=0";
}

std::string filtre_gain_court(double sonie, double crete, const MesureSonie& m) {
  // One constant gain, capped so that the peak stays under `crete`. With a target of -14, a
  // ceiling of -1, a loudness of -20 and a peak of -3, the 6 dB wanted become 2, and the sound
  // ends below its target. The gain can be negative. input_i must be finite, which
  // normaliser_audio checks first; a peak that is not finite sets no cap.
  double gain = sonie - m.input_i;
  if (std::isfinite(m.input_tp)) gain = std::min(gain, crete - m.input_tp);
  return "volume=" + nombre_fixe(gain, 6) + "dB";
}

std::vector<std::string> arguments_normaliser(const fs::path& entree, const std::string& extension,
                                              std::optional<uint32_t> pochette,
                                              const std::string& filtre,
                                              const std::string& echantillonnage,
                                              const fs::path& sortie, uint32_t canaux) {
  // loudnorm can work at 192 kHz internally, so the output rate is stated rather than left to what
  // the filter hands on.
  return ligne_audio(entree, extension, pochette, {"-af", filtre, "-ar", echantillonnage}, sortie,
                     canaux);
}

ResultatV<CheminsAudio> normaliser_audio(ContexteTache& tache, const CheminsAudio& fichiers,
                                         const RappelProgression& progression, double sonie,
                                         double plage, double crete) {
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier"));
  CheminsAudio sorties;
  const float n = static_cast<float>(fichiers.size());
  // The callback may be empty, so it is tested before each direct call.
  auto rapporter = [&progression](float f) {
    if (progression) progression(f);
  };
  for (size_t i = 0; i < fichiers.size(); ++i) {
    const auto& entree = fichiers[i];
    const InfosMedia infos = ESSAYER(sonder_source(tache.id(), entree));
    ESSAYER_VIDE(exiger_son(entree, infos));
    rapporter(static_cast<float>(i) / n);
    const MesureSonie mesure = ESSAYER(mesurer_sonie(tache.id(), entree));
    // Loudness is measured over blocks of 400 ms: a shorter sound has none to measure.
    if (!std::isfinite(mesure.input_i) && infos.duree > 0 && infos.duree < 0.4)
      return echec(refuser(Refus::TropCourt, entree));
    // Reached by sounds of 0.4 s or more, and by those whose duration is not positive: with no
    // loudness measured, they are reported as silent rather than too short.
    if (!std::isfinite(mesure.input_i))
      return echec(Erreur::non_pris_en_charge("le son est silencieux, rien à normaliser"));
    rapporter((static_cast<float>(i) + 0.5f) / n);
    // Under 3 s, the span of the short-term loudness window, a plain gain replaces loudnorm. A
    // duration of 0 does not count as short.
    const bool court = infos.duree > 0 && infos.duree < 3;
    const std::string filtre = court ? filtre_gain_court(sonie, crete, mesure)
                                     : filtre_normalisation(sonie, plage, crete, mesure);
    const std::string extension = ESSAYER(extension_requise(entree));
    // A probed rate of 0 falls back to 48000, so "-ar 0" is never passed.
    const std::string taux = std::to_string(infos.frequence == 0 ? 48000 : infos.frequence);
    const auto global = progression_globale(progression, i, n);
    // Measuring takes the first half of a file's share of the progress and encoding the second.
    // For the second of two files, measuring starts at 0.5 and encoding at 0.75.
    const RappelProgression rappel = [global](float x) { global(0.5f + 0.5f * x); };
    sorties.push_back(ESSAYER(produire_sortie(
        tache, entree, "normalizeAudio", extension,
        [&](const fs::path& temporaire) -> ResultatVide {
          ESSAYER(lancer_ffmpeg(tache.id(),
                                arguments_normaliser(entree, extension, infos.pochette, filtre,
                                                     taux, temporaire, infos.canaux),
                                portee_media({entree}, {temporaire}),
                                duree_progression(infos.duree), rappel));
          return verifier_duree(tache.id(), temporaire, infos.duree, tolerance_duree(infos),
                                entree);
        })));
  }
  return sorties;
}

}  // namespace vireol
