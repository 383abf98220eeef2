#include "moteurs/media/audio.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "commandes/bloquantes.hpp"
#include "commandes/mesures.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "media/reel.hpp"
#include "outils/dispatcher.hpp"
#include "outils/entrees.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::lire_fichier;
using tests::script;
using tests::VariableTemporaire;
using Liste = std::vector<std::string>;
using options::Plage;
using options::Sortie;

TEST(ArgumentsAudio, CoupeMp3) {
  // The 1 is the index of the cover's stream: it gives the second -map, and the picture is copied
  // instead of encoded again. asetpts makes the kept part start at time zero.
  EXPECT_EQ(arguments_couper_audio("/m/in.mp3", "mp3", 1, filtre_coupe(12.5, 42), "/m/out.tmp"),
            (Liste{"-hide_banner", "-y", "-loglevel", "error", "-i", "file:/m/in.mp3", "-map",
                   "0:a:0", "-map", "0:1", "-c:v", "copy", "-disposition:v", "attached_pic", "-af",
                   "atrim=start=12.500000:end=42.000000,asetpts=PTS-STARTPTS", "-c:a", "libmp3lame",
                   "-q:a", "2", "/m/out.tmp"}));
}

TEST(ArgumentsAudio, GrapheDuBip) {
  // {3, 3} is empty and {5, 4} is reversed, so both are dropped. The remaining ranges are added up
  // and compared with 0, so that a moment inside two overlapping ranges still counts as simply
  // inside.
  const std::string e = expression_bip({{1, 2.5}, {3, 3}, {5, 4}, {4, 5}});
  EXPECT_EQ(e, "gt(between(t,1.000000,2.500000)+between(t,4.000000,5.000000),0)");
  // With no usable range left, here an empty one and one with an infinite start, the expression is
  // empty.
  EXPECT_EQ(expression_bip({{2, 2}, {std::numeric_limits<double>::infinity(), 9}}), "");
  EXPECT_EQ(graphe_bip(e, 1000, 1),
            "[0:a:0]aformat=channel_layouts=mono,aeval=exprs='if(" + e +
                ",0.500000*sin(2*PI*1000.000000*t),val(ch))':channel_layout=same[a]");
  // Stereo for 2, 6 and unknown counts.
  for (uint32_t canaux : {0u, 2u, 6u})
    EXPECT_EQ(graphe_bip(e, 8000, canaux),
              "[0:a:0]aformat=channel_layouts=stereo,aeval=exprs='if(" + e +
                  ",0.500000*sin(2*PI*8000.000000*t),val(ch))':channel_layout=same[a]");
}

TEST(ArgumentsAudio, Pan) {
  struct Cas {
    Sortie sortie;
    double g, d;
    uint32_t canaux;
    const char* attendu;
  };
  // With one source channel, the mono mix ignores the gains and stereo takes both sides from c0.
  // Stereo gains are held between 0 and 2, so 3 becomes 2 and -1 becomes 0; an unknown count (0)
  // is handled as two channels.
  const Cas cas[] = {
      {Sortie::mono, 1, 1, 2, "pan=mono|c0=0.5000*c0+0.5000*c1"},
      {Sortie::mono, 3, -1, 1, "pan=mono|c0=1.0000*c0"},
      {Sortie::stereo, 1, 0.5, 1, "pan=stereo|c0=1.0000*c0|c1=0.5000*c0"},
      {Sortie::stereo, 3, -1, 0, "pan=stereo|c0=2.0000*c0|c1=0.0000*c1"},
  };
  for (const auto& c : cas) EXPECT_EQ(expression_pan(c.sortie, c.g, c.d, c.canaux), c.attendu);
}

TEST(ArgumentsAudio, FiltreDeNormalisation) {
  const double moins_infini = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(filtre_normalisation(-16, 11, -1.5, {-23.4, 5.2, -3.1, -33.5}),
            "loudnorm=I=-16.000000:LRA=11.000000:TP=-1.500000:measured_I=-23.400000:"
            "measured_LRA=5.200000:measured_TP=-3.100000:measured_thresh=-33.500000:"
            "linear=true:print_format=none,asetnsamples=n=4096:p=0");
  // Above full scale, and values loudnorm would refuse, are brought into its ranges.
  EXPECT_EQ(filtre_normalisation(-16, 11, -1.5, {0.05, 120, moins_infini, 3}),
            "loudnorm=I=-16.000000:LRA=11.000000:TP=-1.500000:measured_I=0.000000:"
            "measured_LRA=99.000000:measured_TP=-99.000000:measured_thresh=0.000000:"
            "linear=true:print_format=none,asetnsamples=n=4096:p=0");
}

// Stand-ins: ffprobe describes a 60-s stereo sound at 44.1 kHz (or a silent one for names
// holding "muet"); ffmpeg notes its arguments, reports half-way then writes its output.
class AudioBouchon : public ::testing::Test {
 protected:
  DossierTemporaire outils, d;
  // Declared after `outils`, whose path it needs: members are built in the order of their
  // declaration.
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // The stand-ins keep their journals in the test's folders: unconfined (the runner's confinement
  // has tests of its own).
  VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};
  void SetUp() override {
    script(outils, "ffmpeg/ffprobe",
           "echo '{\"streams\":[{\"index\":0,\"codec_type\":\"audio\",\"channels\":2,"
           "\"sample_rate\":\"44100\"}],\"format\":{\"duration\":\"60.0\"}}'");
    // The loop notes one argument a line and leaves `sortie` on the last one, the output path. A
    // measuring run, known by loudnorm=print_format=json, prints its figures on stderr and leaves
    // before anything is written. Other runs report 30 s, half of the 60 s ffprobe announces.
    script(outils, "ffmpeg/ffmpeg",
           "for a; do printf '%s\\n' \"$a\"; sortie=$a; done >> '" + (d / "args").string() +
               "'\ncase \"$*\" in *loudnorm=print_format=json*)\n"
               "  case \"$*\" in *muet*) printf '{\"input_i\" : \"-inf\"}' >&2;;\n"
               "  *) printf '{\"input_i\" : \"-20\", \"input_lra\" : \"4\", \"input_tp\" : \"-2\", "
               "\"input_thresh\" : \"-30\"}' >&2;; esac; exit 0;; esac\n"
               "echo out_time_us=30000000\nprintf son > \"$sortie\"");
  }
  std::vector<float> progres;
  RappelProgression noter() {
    // The callback writes into this fixture, so it must not outlive the test.
    return [this](float f) { progres.push_back(f); };
  }
};

TEST_F(AudioBouchon, RefusDansLOrdre) {
  // Both problems are present, no usable range and no file, and the range is the one reported; the
  // next call has a good range and so reaches the missing file.
  auto sans_plage =
      biper_audio(tests::HorsTache(), {}, {{"plages", {{{"debut", 2}, {"fin", 1}}}}}, {});
  EXPECT_EQ(afficher_erreur(sans_plage.erreur()), "non pris en charge : aucune plage à biper");
  auto sans_fichier =
      biper_audio(tests::HorsTache(), {}, {{"plages", {{{"debut", 1}, {"fin", 2}}}}}, {});
  EXPECT_EQ(afficher_erreur(sans_fichier.erreur()), "non pris en charge : aucun fichier");
  const auto f = d.ecrire("a.mp3", "x");
  // Without an end, the cut goes to the file's duration: a start at 60 in a sound of 60 s leaves
  // nothing. The last row shows that a span of 0.4 ms counts as empty too.
  for (auto [options, texte] :
       {std::pair{nlohmann::json{{"debut", 60}}, "plage vide : 60 à 60 s"},
        {nlohmann::json{{"debut", 5}, {"fin", 5}}, "plage vide : 5 à 5 s"},
        {nlohmann::json{{"debut", 2.5}, {"fin", 2.5004}}, "plage vide : 2.5 à 2.5004 s"}})
    EXPECT_EQ(afficher_erreur(couper_audio(tests::HorsTache(), {f}, options, {}).erreur()),
              std::string("non pris en charge : ") + texte);
  EXPECT_EQ(afficher_erreur(couper_audio(tests::HorsTache(), {f}, {{"debut", "x"}}, {}).erreur())
                .rfind("non pris en charge : options invalides : ", 0),
            0u);
}

TEST_F(AudioBouchon, ProgressionDeTroisFichiersEtFrequencesBornees) {
  const CheminsAudio f{d.ecrire("a.mp3", "x"), d.ecrire("b.mp3", "x"), d.ecrire("c.mp3", "x")};
  auto r = couper_audio(tests::HorsTache(), f, {{"debut", -3}}, noter());
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur()[2], d / "c Coupé.mp3");
  // Each of the three files has a third of the bar and reports twice, half-way and at its end: 1/6
  // then 1/3 for the first, 1/2 then 2/3 for the second.
  const std::vector<float> attendu{1.0f / 6, 1.0f / 3, 0.5f, 2.0f / 3, 5.0f / 6, 1.0f};
  ASSERT_EQ(progres.size(), attendu.size());
  for (size_t i = 0; i < attendu.size(); ++i) EXPECT_NEAR(progres[i], attendu[i], 1e-6) << i;
  // A negative start is brought to 0, and the missing end becomes the probed duration.
  EXPECT_NE(lire_fichier(d / "args").find("atrim=start=0.000000:end=60.000000"), std::string::npos);

  // The frequency is held between 100 and 8000 Hz: 50 gives 100 and 20000 gives 8000.
  for (auto [frequence, ecrit] : {std::pair{50.0, "100.000000"}, {20000.0, "8000.000000"}}) {
    fs::remove(d / "args");
    ASSERT_TRUE(biper_audio(tests::HorsTache(), {f[0]},
                            {{"plages", {{{"debut", 1}, {"fin", 2}}}}, {"frequence", frequence}},
                            {})
                    .ok());
    EXPECT_NE(lire_fichier(d / "args").find(std::string("sin(2*PI*") + ecrit + "*t)"),
              std::string::npos);
  }
}

TEST_F(AudioBouchon, NormalisationProgressionEtFichierSilencieux) {
  const CheminsAudio f{d.ecrire("a.wav", "x"), d.ecrire("b.wav", "x"), d.ecrire("c.wav", "x")};
  auto r = normaliser_audio(tests::HorsTache(), f, noter(), -16, 11, -1.5);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // Each file's third goes through 0, 1/2, 3/4 and 1: the measure takes the first half, the
  // encoding the second, with its half-way report between. For the second file that is 1/3, 1/2,
  // 7/12 and 2/3; the repeated values are the end of one file and the start of the next.
  const std::vector<float> attendu{0, 1.0f / 6, 0.25f, 1.0f / 3, 1.0f / 3, 0.5f, 7.0f / 12,
                                   2.0f / 3, 2.0f / 3, 5.0f / 6, 11.0f / 12, 1.0f};
  ASSERT_EQ(progres.size(), attendu.size());
  for (size_t i = 0; i < attendu.size(); ++i) EXPECT_NEAR(progres[i], attendu[i], 1e-6) << i;
  // The source's rate has to be asked for, since loudnorm may bring the sound to 192 kHz.
  EXPECT_NE(lire_fichier(d / "args").find("-ar\n44100\n"), std::string::npos);

  const CheminsAudio deux{d.ecrire("e.wav", "x"), d.ecrire("muet.wav", "x")};
  auto silence = normaliser_audio(tests::HorsTache(), deux, {}, -16, 11, -1.5);
  EXPECT_EQ(afficher_erreur(silence.erreur()),
            "non pris en charge : le son est silencieux, rien à normaliser");
  // The silent file makes the whole call fail, yet the file finished before it stays, and the
  // silent one leaves no output.
  EXPECT_EQ(lire_fichier(d / "e Normalisé.wav"), "son");
  EXPECT_FALSE(fs::exists(d / "muet Normalisé.wav"));
}

TEST_F(AudioBouchon, NomsDesCanaux) {
  const auto wav = d.ecrire("Interview.WAV", "x");
  const auto aif = d.ecrire("b.aif", "x");
  auto r = canaux_audio(tests::HorsTache(), {wav, wav, aif}, {{"sortie", "stereo"}}, {});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // The extension is written in small letters and aif becomes aiff. The same source given twice
  // gets a number instead of overwriting the first result.
  EXPECT_EQ(r.valeur(), (CheminsAudio{d / "Interview Stéréo.wav", d / "Interview Stéréo 2.wav",
                                      d / "b Stéréo.aiff"}));
  // Null options are valid and give the default output, mono.
  auto mono = canaux_audio(tests::HorsTache(), {wav}, nlohmann::json(), {});
  ASSERT_TRUE(mono.ok());
  EXPECT_EQ(mono.valeur()[0], d / "Interview Mono.wav");
}

// --- Real FFmpeg ---

class AudioReel : public tests::MediaReelBase {
 protected:
  // Decoded samples of the first audio stream, f32le mono or as is.
  std::vector<float> echantillons(const fs::path& f, double debut, double duree) {
    // Output-side seek: exact, whatever the format's frames.
    auto r = lancer_binaire(hors_tache, "ffmpeg",
                            {"-v", "error", "-i", f.string(), "-ss", std::to_string(debut), "-t",
                             std::to_string(duree), "-map", "0:a:0", "-f", "f32le", "-"},
                            portee_media({f}));
    // A failed decoding gives an empty list, which rms turns into -1.
    std::vector<float> v;
    if (!r.ok()) return v;
    const auto& o = r.valeur().sortie_standard;
    // Puts each little-endian sample together byte by byte, so the host's byte order doesn't
    // matter. The casts through uint8_t keep a negative char from spreading its sign over the
    // upper bits, and an incomplete sample at the end is dropped.
    for (size_t i = 0; i + 4 <= o.size(); i += 4) {
      uint32_t b = uint32_t(uint8_t(o[i])) | uint32_t(uint8_t(o[i + 1])) << 8 |
                   uint32_t(uint8_t(o[i + 2])) << 16 | uint32_t(uint8_t(o[i + 3])) << 24;
      v.push_back(std::bit_cast<float>(b));
    }
    return v;
  }
  static double rms(const std::vector<float>& v) {
    double s = 0;
    for (float x : v) s += double(x) * x;
    // -1 can't be a real RMS, so a decoding that failed is not mistaken for silence.
    return v.empty() ? -1 : std::sqrt(s / v.size());
  }
};

TEST_F(AudioReel, CoupeDesSilencesAvecPochette) {
  const auto pochette = fabriquer("p.png", {"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1"});
  // 1.5 s of silence, then a tone up to 4 s: with the silence cut, 2.5 s should remain. The
  // picture goes in as an attached cover, which the cut has to carry over.
  const auto mp3 = fabriquer(
      "chanson.mp3", {"-f", "lavfi", "-i", "aevalsrc='if(lt(t,1.5),0,0.5*sin(2*PI*440*t))':s=44100:d=4",
                      "-i", pochette.string(), "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame",
                      "-c:v", "png", "-disposition:v", "attached_pic"});
  auto r = couper_audio(tests::HorsTache(), {mp3}, {{"silences", true}}, {});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  ASSERT_EQ(r.valeur()[0], d / "chanson Coupé.mp3");
  EXPECT_NEAR(std::stod(sonde(r.valeur()[0], "format=duration")), 2.5, 0.1);
  EXPECT_EQ(sonde(r.valeur()[0], "stream=codec_type"), "audio\nvideo\n");
  // The tone's amplitude of 0.5 gives an RMS near 0.35, while any silence left at the start would
  // pull it towards 0.
  EXPECT_GT(rms(echantillons(r.valeur()[0], 0.05, 0.2)), 0.2);  // sound from the start
}

TEST_F(AudioReel, BipCanauxEtNormalisation) {
  const auto silence = fabriquer("silence.wav", {"-f", "lavfi", "-i",
                                                 "anullsrc=r=48000:cl=stereo", "-t", "3"});
  auto bip =
      biper_audio(tests::HorsTache(), {silence}, {{"plages", {{{"debut", 1}, {"fin", 2}}}}}, {});
  ASSERT_TRUE(bip.ok()) << afficher_erreur(bip.erreur());
  // The window from 1.2 to 1.8 s lies inside the beep. A sine of amplitude 0.5 has an RMS of
  // 0.5/√2, about 0.354.
  EXPECT_NEAR(rms(echantillons(bip.valeur()[0], 1.2, 0.6)), 0.354, 0.01);
  // Before the beep the samples must be exactly those of the source, here zeros; no tolerance is
  // needed for an uncompressed file.
  EXPECT_EQ(rms(echantillons(bip.valeur()[0], 0.1, 0.6)), 0.0);
  EXPECT_EQ(sonde(bip.valeur()[0], "stream=channels,sample_rate"), "48000,2\n");
  // Six channels come out as two, the layout the beep's graph asks for whenever the source isn't
  // mono.
  const auto six = fabriquer("six.wav", {"-f", "lavfi", "-i", "sine=d=1", "-af",
                                         "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0"});
  auto bip6 =
      biper_audio(tests::HorsTache(), {six}, {{"plages", {{{"debut", 0.2}, {"fin", 0.4}}}}}, {});
  ASSERT_TRUE(bip6.ok()) << afficher_erreur(bip6.erreur());
  EXPECT_EQ(sonde(bip6.valeur()[0], "stream=channels"), "2\n");

  const auto stereo = fabriquer("st.wav", {"-f", "lavfi", "-i",
                                           "aevalsrc=0.8*sin(2*PI*440*t)|0.2*sin(2*PI*440*t):s=44100:d=1"});
  auto mono = canaux_audio(tests::HorsTache(), {stereo}, nlohmann::json(), {});
  ASSERT_TRUE(mono.ok()) << afficher_erreur(mono.erreur());
  EXPECT_EQ(sonde(mono.valeur()[0], "stream=channels"), "1\n");

  // An amplitude of 0.05017 is about -26 dBFS, and a mono sine near 1 kHz reads about 3 lower, so
  // this file has to be raised by some 13 dB to reach -16.
  const auto calme = fabriquer("calme.wav", {"-f", "lavfi", "-i",
                                             "aevalsrc=0.05017*sin(2*PI*997*t):s=44100:d=6"});
  // A float file above full scale measures above 0 LUFS, which loudnorm refuses unclamped.
  const auto fort = fabriquer("fort.wav", {"-f", "lavfi", "-i",
                                           "aevalsrc='1.5*(2*gt(sin(2*PI*200*t),0)-1)':s=44100:d=6",
                                           "-c:a", "pcm_f32le"});
  auto r = normaliser_audio(tests::HorsTache(), {calme, fort}, {}, -16, 11, -1.5);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  auto apres = mesurer_sonie(hors_tache, r.valeur()[0]);
  ASSERT_TRUE(apres.ok());
  EXPECT_NEAR(apres.valeur().input_i, -16, 1);
  EXPECT_EQ(sonde(r.valeur()[0], "stream=sample_rate"), "44100\n");
  auto apres_fort = mesurer_sonie(hors_tache, r.valeur()[1]);
  ASSERT_TRUE(apres_fort.ok());
  EXPECT_NEAR(apres_fort.valeur().input_i, -16, 1.5);
}

// A short sound with a loud start (as system sounds and single words are): it gets louder, up
// to the peak limit, never quieter.
TEST_F(AudioReel, NormalisationDUnSonCourt) {
  // The gain is the smaller of two distances. Here loudness would allow -16 + 21.87 = 5.87 dB but
  // the peak only -1.5 + 6.5 = 5 dB, so 5 wins; in the next call loudness gives 15.75 dB and the
  // peak 26.56, so 15.75 wins.
  EXPECT_EQ(filtre_gain_court(-16, -1.5, {-21.87, 0, -6.5, -32.7}), "volume=5.000000dB");
  EXPECT_EQ(filtre_gain_court(-16, -1.5, {-31.75, 0, -28.06, -41.7}), "volume=15.750000dB");
  // The first 50 ms have an amplitude of 0.45 and the rest 0.05: the peak stops the gain long
  // before the loudness target is reached.
  const auto court = fabriquer(
      "court.wav", {"-f", "lavfi", "-i",
                    "aevalsrc='(0.05+0.4*lt(t,0.05))*sin(2*PI*440*t)':s=48000:d=1.5"});
  const auto avant = mesurer_sonie(hors_tache, court);
  ASSERT_TRUE(avant.ok());
  auto r = normaliser_audio(tests::HorsTache(), {court}, {}, -16, 11, -1.5);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  auto apres = mesurer_sonie(hors_tache, r.valeur()[0]);
  ASSERT_TRUE(apres.ok());
  EXPECT_GT(apres.valeur().input_i, avant.valeur().input_i + 3);
  // The result should sit at the peak limit, which shows that the peak, not the loudness, set the
  // gain.
  EXPECT_NEAR(apres.valeur().input_tp, -1.5, 0.6);
  EXPECT_NEAR(std::stod(sonde(r.valeur()[0], "format=duration")), 1.5, 0.01);
}

// normalizeAudio's window measures its file's loudness as it opens, and the job started from it
// measures it too, at the same time or later: FFmpeg decodes the file for it once.
TEST_F(AudioReel, SonieMesureeUneFoisPourLaFenetreEtLeTravail) {
  const auto son = fabriquer("son.wav", {"-f", "lavfi", "-i", "sine=d=4"});
  DossierTemporaire outils;
  const fs::path journal = outils.chemin() / "mesures";
  // The stand-ins keep their journal in the test's folder: unconfined.
  VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};
  script(outils, "ffmpeg/ffprobe", "exec ffprobe \"$@\"");
  script(outils, "ffmpeg/ffmpeg",
         "case \"$*\" in *loudnorm=print_format=json*) echo mesure >> '" + journal.string() +
             "';; esac\nexec ffmpeg \"$@\"");
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // These measures are passed to the window's call only; the job below gets its own inputs, so the
  // two have just the file in common.
  MesuresBloquantes m;
  remplir_mesures_bloquantes(m);
  // Starts as an error, so a thread that stored no result would fail the test.
  ResultatV<nlohmann::ordered_json> fenetre = echec(Erreur::io("pas mesuré"));
  std::thread t([&] { fenetre = sonie_audio(m, hors_tache, son.string()); });
  auto travail = appliquer_outil(tests::HorsTache(), "normalizeAudio", {son},
                                 nlohmann::json::object(), {}, entrees_outils());
  // `fenetre` is written by the thread and may be read only after the join.
  t.join();
  ASSERT_TRUE(fenetre.ok()) << afficher_erreur(fenetre.erreur());
  ASSERT_TRUE(travail.ok()) << afficher_erreur(travail.erreur());
  // One line means one measuring run, whichever side came first; a second run would have added
  // another.
  EXPECT_EQ(lire_fichier(journal), "mesure\n");
}

TEST_F(AudioReel, BipSansEtiquettes) {
  if (!fabriquer_pochette_et_chapitres()) GTEST_SKIP() << "ExifTool absent";
  // The inputs are numbered in order: the sine is 0, the cover 1 and the chapters file 2, which is
  // what the -map and -map_chapters values refer to. The sine must therefore come first in
  // faire_source.
  const std::vector<std::string> avec_pochette{
      "-i", (d / "pochette.jpg").string(), "-i", (d / "chapitres.txt").string(), "-map", "0:a",
      "-map", "1:v", "-map_chapters", "2", "-c:v", "copy", "-disposition:v", "attached_pic"};
  auto faire_source = [&](const std::string& nom, std::vector<std::string> propres) {
    std::vector<std::string> a{"-f", "lavfi", "-i", "sine=d=3"};
    a.insert(a.end(), avec_pochette.begin(), avec_pochette.end());
    a.insert(a.end(), propres.begin(), propres.end());
    return fabriquer(nom, a);
  };
  const auto mp3 = faire_source("interview.mp3", {"-c:a", "libmp3lame", "-metadata",
                                            "title=Entretien avec Jean", "-metadata",
                                            "artist=Jean Dupont", "-metadata",
                                            "comment=48.8583,2.2945 rue des Lilas"});
  const auto m4a = faire_source("interview.m4a", {"-c:a", "aac", "-metadata", "title=Entretien avec Jean",
                                            "-metadata", "location=+48.8583+002.2945/"});
  const auto flac = faire_source("interview.flac", {"-c:a", "flac", "-metadata", "ARTIST=Jean Dupont"});
  for (const auto& source : {mp3, m4a, flac}) {
    // The sources do hold what must go: the tags, the chapters (FLAC keeps none), the cover's
    // EXIF.
    const std::string avant = tout_ce_qui_se_lit(source);
    // These checks on the source give the later ones their meaning: a trace that had not been
    // there to begin with would prove nothing by its absence.
    ASSERT_NE(avant.find("Jean"), std::string::npos) << source << "\n" << avant;
    if (source != flac) {
      ASSERT_NE(avant.find("[CHAPTER]"), std::string::npos) << source << "\n" << avant;
    }
    ASSERT_NE(octets(source).find("Exif"), std::string::npos) << source;
    auto r =
        biper_audio(tests::HorsTache(), {source}, {{"plages", {{{"debut", 1}, {"fin", 2}}}}}, {});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    // Two views of the result: what the reading tools report, and the raw bytes, which would also
    // show a trace left where those tools don't look.
    const std::string lu = tout_ce_qui_se_lit(r.valeur()[0]), brut = octets(r.valeur()[0]);
    for (const char* trace : {"Jean", "Lilas", "48.8583", "Lavf", "GPS", "[CHAPTER]"})
      EXPECT_EQ(lu.find(trace), std::string::npos) << source << " : " << trace << "\n" << lu;
    for (const char* trace : {"Jean", "Lilas", "Exif", "GPS"})
      EXPECT_EQ(brut.find(trace), std::string::npos) << source << " : " << trace;
    // The cover is kept, as a picture only.
    EXPECT_NE(sonde(r.valeur()[0], "stream=codec_type").find("video"), std::string::npos) << source;
    // The beep replaces sound in place, so the 3 s of the source must remain.
    EXPECT_NEAR(std::stod(sonde(r.valeur()[0], "format=duration")), 3.0, 0.1) << source;
  }
}

}  // namespace
}  // namespace vireol
