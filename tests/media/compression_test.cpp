#include "moteurs/media/compression.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "media/reel.hpp"
#include "outils/dispatcher.hpp"
#include "outils/entrees.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using options::OptionsCompressionMedia;
using options::Prereglage;
using tests::DossierTemporaire;
using tests::script;
using tests::VariableTemporaire;
using Liste = std::vector<std::string>;

// Expected head of each full command line compared below. "-y" matters for unattended runs, as
// ffmpeg would otherwise ask before overwriting an existing output.
const Liste debut{"-hide_banner", "-y", "-loglevel", "error"};
// Takes the first list by value, so appending to it leaves the shared `debut` unchanged.
Liste plus(Liste a, const Liste& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// With neither size argument given, both optionals stay empty and the preset alone sets the
// quality.
OptionsCompressionMedia options_de(Prereglage p, std::optional<uint64_t> octets = {},
                                   std::optional<double> reduction = {}) {
  OptionsCompressionMedia o;
  o.prereglage = p;
  o.octets = octets;
  o.reduction = reduction;
  return o;
}

TEST(DebitsCompression, Audio) {
  constexpr auto eq = Prereglage::equilibre;
  struct Cas {
    OptionsCompressionMedia o;
    double duree;
    uint64_t taille;
    uint32_t attendu;
  };
  // Two limits apply. With no size asked for, the preset rate is held under 90% of the source's
  // average: 800,000 bytes over 100 s is 64 kbit/s, so 57.6, rounded to 58. With a size, 4% is
  // held back for the container: 1,000,000 bytes over 100 s is 80 kbit/s, times 0.96 gives 76.8,
  // so 77. The 90% ceiling still applies there, and results stay within 24 to 320.
  const Cas cas[] = {
      {options_de(eq), 180, 4'320'000, 128},                      // 192 kbit/s average
      {options_de(Prereglage::fort), 180, 4'320'000, 64},
      {options_de(eq), 100, 800'000, 58},                         // 64 kbit/s: the ceiling 57.6
      {options_de(eq), 100, 100'000, 24},                         // 8 kbit/s: the floor
      {options_de(eq, 1'250'000'000), 100, 100'000'000, 320},     // 10,000 kbit/s wanted
      {options_de(eq, 1'000'000), 100, 10'000'000, 77},           // T = 76.8
      {options_de(eq, 1'000'000, 90.0), 100, 10'000'000, 77},     // octets wins
      {options_de(eq, {}, 150.0), 100, 100'000'000, 77},          // as 99: 1,000,000 bytes
      {options_de(eq, {}, 0.0), 100, 2'000'000, 144},             // the ceiling
      {options_de(eq), 0, 1'000, 72},                              // no duration: 0.1 s
  };
  for (const auto& c : cas)
    EXPECT_EQ(debit_audio(c.o, c.duree, c.taille), c.attendu)
        << c.duree << " s, " << c.taille << " octets";
  // The reduction is a percentage clamped to 1..99, so a target is neither zero nor the full
  // source size: 150 acts as 99 and leaves 10 of 1000 bytes, while 0 and -5 act as 1 and leave
  // 990.
  for (auto [r, attendu] : {std::pair{150.0, 10.0}, {99.0, 10.0}, {0.0, 990.0}, {-5.0, 990.0},
                            {50.0, 500.0}})
    EXPECT_EQ(taille_visee(options_de(eq, {}, r), 1000), attendu) << r;
  EXPECT_EQ(taille_visee(options_de(eq, 5, 50.0), 1000), 5.0);
  // An empty result, rather than the source size, is how callers learn that no size was asked for.
  EXPECT_EQ(taille_visee(options_de(eq), 1000), std::nullopt);
  EXPECT_EQ(texte_debit(1152), "1152k");
  EXPECT_EQ(texte_debit(0), "0k");
  // A lossless input with a size asked for becomes an MP3 at a standard rate not above R.
  for (auto [r, attendu] : {std::pair{154u, 128u}, {160u, 160u}, {320u, 320u}, {24u, 24u},
                            {7u, 8u}})
    EXPECT_EQ(debit_mp3_standard(r), attendu) << r;
  // Only a lossless source changes format: FLAC when no size is asked for, MP3 when bytes or a
  // reduction are given. A lossy source such as ogg keeps its extension either way.
  EXPECT_EQ(extension_compression_audio("wav", options_de(eq), 1000), "flac");
  EXPECT_EQ(extension_compression_audio("flac", options_de(eq, 500), 1000), "mp3");
  EXPECT_EQ(extension_compression_audio("wav", options_de(eq, {}, 50.0), 1000), "mp3");
  EXPECT_EQ(extension_compression_audio("ogg", options_de(eq, 500), 1000), "ogg");
}

TEST(DebitsCompression, Video) {
  // 10,000,000 bytes over 60 s is 1333.3 kbit/s; 96% of that is 1280, shared as 128 for sound and
  // 1152 for picture.
  EXPECT_EQ(debits_video(10'000'000, 60, true), (DebitsVideo{1152, 128}));
  // Y = 300 and Y = 80 (octets for 10 s: Y × 1000 × 10 ÷ 8 ÷ 0.96).
  EXPECT_EQ(debits_video(390'625, 10, true), (DebitsVideo{236, 64}));
  // At Y = 80, taking 64 for sound would leave 16 for the picture, so the video floor of 50
  // applies. The two rates then add up to 114, more than the budget: the floor wins over the
  // target size.
  EXPECT_EQ(debits_video(104'166.67, 10, true), (DebitsVideo{50, 64}));
  EXPECT_EQ(debits_video(390'625, 10, false), (DebitsVideo{300, 0}));
  EXPECT_EQ(debits_video(1'000, 0, false), (DebitsVideo{77, 0}));  // no duration: 0.1 s
}

TEST(ArgumentsCompression, AudioEtFlac) {
  InfosMedia infos;
  infos.frequence = 96000;
  EXPECT_EQ(arguments_flac("/s/a.wav", infos, Prereglage::equilibre, "/s/t.flac"),
            plus(debut, {"-i", "file:/s/a.wav", "-map", "0:a:0", "-vn", "-c:a", "flac",
                         "-compression_level", "12", "/s/t.flac"}));
  // Only the strong preset gives up precision, going to 16 bits and at most 44.1 kHz. The
  // comparison covers the tail of the list because these options sit just before the output path.
  const auto fort = arguments_flac("/s/a.flac", infos, Prereglage::fort, "/s/t.flac");
  EXPECT_EQ(Liste(fort.end() - 5, fort.end()),
            (Liste{"-sample_fmt", "s16", "-ar", "44100", "/s/t.flac"}));
  // 44100 is a cap, not a target: a 22050 Hz source keeps its rate, since resampling upwards would
  // add data without adding detail.
  infos.frequence = 22050;
  const auto basse = arguments_flac("/s/a.flac", infos, Prereglage::fort, "/t");
  EXPECT_EQ(tests::valeur_apres(basse, "-ar"), "22050");
  // An unknown rate is left out rather than written "-ar 1".
  infos.frequence = 0;
  const auto inconnue = arguments_flac("/s/a.flac", infos, Prereglage::fort, "/t");
  EXPECT_EQ(std::count(inconnue.begin(), inconnue.end(), "-ar"), 0);

  EXPECT_EQ(arguments_compresser_audio("/s/a.ogg", "ogg", 96, "/s/t.ogg"),
            plus(debut, {"-i", "file:/s/a.ogg", "-map", "0:a:0", "-vn", "-c:a", "libvorbis",
                         "-b:a", "96k", "/s/t.ogg"}));
  for (auto [ext, enc] : {std::pair{"mp3", "libmp3lame"}, {"wma", "wmav2"}, {"opus", "libopus"},
                          {"m4a", "aac"}, {"aac", "aac"}})
    EXPECT_EQ(encodeur_audio(ext), enc);
}

TEST(ArgumentsCompression, Video) {
  // Rounds both sides down to even numbers, which libx264 needs with yuv420p. It stays in the
  // filter even when no scaling is done, because the source itself may have odd dimensions.
  const std::string paire = "scale=trunc(iw/2)*2:trunc(ih/2)*2";
  // The height only ever shrinks: a request equal to or above the source's 1080 adds no scale
  // step. The -2 lets ffmpeg derive a width that keeps the proportions and is even, and a
  // requested height of 1 is raised to 2.
  EXPECT_EQ(filtre_echelle(720u, 1080), "scale=-2:720," + paire);
  EXPECT_EQ(filtre_echelle(1080u, 1080), paire);
  EXPECT_EQ(filtre_echelle(2000u, 1080), paire);
  EXPECT_EQ(filtre_echelle(1u, 1080), "scale=-2:2," + paire);
  EXPECT_EQ(filtre_echelle(std::nullopt, 1080), paire);

  InfosMedia infos;
  infos.video = infos.audio = true;
  infos.hauteur = 1080;
  OptionsCompressionMedia o;
  o.hauteur = 720;
  const auto p = pieces_video(o, infos, "mp4");
  EXPECT_EQ(p.cartes, (Liste{"-map", "0:v:0", "-map", "0:a:0"}));
  // "+faststart" moves the index to the front of MP4 and MOV files so playback can begin before
  // the whole file is read. Matroska has no such option, so its list stays empty.
  EXPECT_EQ(p.conteneur, (Liste{"-movflags", "+faststart"}));
  EXPECT_EQ(pieces_video(o, infos, "mov").conteneur, p.conteneur);
  EXPECT_TRUE(pieces_video(o, infos, "mkv").conteneur.empty());
  EXPECT_EQ(arguments_qualite_constante("/v/a.mp4", p, Prereglage::fort, "/v/t.mp4"),
            plus(debut, {"-i", "file:/v/a.mp4", "-map", "0:v:0", "-map", "0:a:0", "-c:v",
                         "libx264", "-preset", "medium", "-pix_fmt", "yuv420p", "-vf",
                         "scale=-2:720," + paire, "-crf", "31", "-c:a", "aac", "-b:a", "96k",
                         "-movflags", "+faststart", "/v/t.mp4"}));
  const auto equilibre =
      arguments_qualite_constante("/v/a.mp4", p, Prereglage::equilibre, "/v/t.mp4");
  EXPECT_EQ(tests::valeur_apres(equilibre, "-crf"), "26");

  const DebitsVideo d{1152, 128};
  // Pass 1 only gathers statistics, so it maps no sound and writes to the null muxer. Its filter,
  // preset, rate and frame mode must match those of pass 2, because x264 applies the log frame by
  // frame. Naming "-fps_mode" in both keeps ffmpeg from choosing a mode by muxer, which differs
  // between the passes.
  EXPECT_EQ(arguments_passe_1("/v/a.mp4", infos, p, d, "/w/j"),
            plus(debut, {"-i", "file:/v/a.mp4", "-map", "0:v:0", "-c:v", "libx264", "-preset",
                         "medium", "-pix_fmt", "yuv420p", "-vf", "scale=-2:720," + paire, "-b:v",
                         "1152k", "-fps_mode", "vfr", "-pass", "1", "-passlogfile", "/w/j", "-an", "-f", "null", "-"}));
  EXPECT_EQ(arguments_passe_2("/v/a.mp4", p, d, "/w/j", "/v/t.mp4"),
            plus(debut, {"-i", "file:/v/a.mp4", "-map", "0:v:0", "-map", "0:a:0", "-c:v",
                         "libx264", "-preset", "medium", "-pix_fmt", "yuv420p", "-vf",
                         "scale=-2:720," + paire, "-b:v", "1152k", "-fps_mode", "vfr", "-pass", "2", "-passlogfile",
                         "/w/j", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart",
                         "/v/t.mp4"}));
  // Without sound: one map, "0k"; a cover stored first is passed over.
  infos.audio = false;
  infos.rang_video = 1;
  const auto muette = pieces_video({}, infos, "mkv");
  EXPECT_EQ(muette.cartes, (Liste{"-map", "0:v:1"}));
  const auto p2 = arguments_passe_2("/v/a.mkv", muette, {50, 0}, "/w/j", "/v/t.mkv");
  // The audio rate is next to last here because an mkv adds no container options between it and
  // the output path.
  EXPECT_EQ(p2[p2.size() - 2], "0k");
}

// A stand-in FFmpeg that records each run and writes the pass log where it is asked.
class CompressionBouchon : public ::testing::Test {
 protected:
  // Folders are declared before the variables that use their paths, since members are initialised
  // in declaration order. `temp` becomes TMPDIR and stays separate from `d`, so a test can tell
  // leftover work files from files written beside the source.
  DossierTemporaire outils, d, temp;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // The stand-ins keep their journals in the test's folders: unconfined (the runner's confinement
  // has tests of its own).
  VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};
  VariableTemporaire tmpdir{"TMPDIR", temp.chemin().string()};
  void SetUp() override {
    script(outils, "ffmpeg/ffprobe",
           "echo '{\"streams\":[{\"index\":0,\"codec_type\":\"video\",\"width\":320,"
           "\"height\":240,\"avg_frame_rate\":\"25/1\"},{\"index\":1,\"codec_type\":\"audio\"}],"
           "\"format\":{\"duration\":\"10.0\"}}'");
  }
  // The loop keeps the previous argument, so it can pick up the values following -passlogfile and
  // -pass; the last argument seen becomes the output path. One line is added to "passes" per run,
  // left blank when -pass is absent, and then `corps` runs with those variables set.
  void ffmpeg(const std::string& corps) {
    script(outils, "ffmpeg/ffmpeg",
           "journal=; passe=; prec=\nfor a; do\n  [ \"$prec\" = -passlogfile ] && journal=$a\n"
           "  [ \"$prec\" = -pass ] && passe=$a\n  prec=$a; sortie=$a\ndone\n"
           "echo \"$passe\" >> '" + (d / "passes").string() + "'\n" + corps);
  }
};

TEST_F(CompressionBouchon, PasseUnEnEchecSansJournal) {
  // Both log files exist before the failure, as x264 may leave an .mbtree file beside the main
  // log. Cleanup must therefore cover more than the one name ending in "-0.log".
  ffmpeg("printf log > \"$journal-0.log\"; printf t > \"$journal-0.log.mbtree.temp\"\n"
         "echo out_time_us=5000000; exit 1");
  const auto film = d.ecrire("film.mp4", "x");
  auto r =
      compresser_media(tests::HorsTache(), {film}, {}, options_de(Prereglage::equilibre, 100'000));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_echec());
  EXPECT_EQ(tests::lire_fichier(d / "passes"), "1\n");  // no second pass
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"film.mp4", "passes"}));
  EXPECT_TRUE(temp.entrees().empty());
}

TEST_F(CompressionBouchon, ProgressionDesDeuxPasses) {
  // Each pass counts for half of the progress. With a 10 s duration, 5 s into pass 1 gives 0.25,
  // its end 0.5, 5 s into pass 2 gives 0.75 and its end 1.0. The fall to 2 s would give 0.1, below
  // what was already reported.
  ffmpeg("printf log > \"$journal-0.log\"\n"
         "if [ \"$passe\" = 1 ]; then echo out_time_us=5000000; echo out_time_us=2000000;\n"
         "else echo out_time_us=5000000; printf film > \"$sortie\"; fi");
  const auto film = d.ecrire("film.mp4", "x");
  std::vector<float> vus;
  auto r = compresser_media(
      tests::HorsTache(), {film}, [&](float f) { vus.push_back(f); },
      options_de(Prereglage::equilibre, {}, 50.0));
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur(), (Chemins{d / "film Compressé.mp4"}));
  EXPECT_EQ(tests::lire_fichier(d / "passes"), "1\n2\n");
  ASSERT_FALSE(vus.empty());
  EXPECT_FLOAT_EQ(vus.front(), 0.25f);
  EXPECT_TRUE(std::is_sorted(vus.begin(), vus.end()));  // pass 1's step back is not passed on
  EXPECT_NE(std::find(vus.begin(), vus.end(), 0.5f), vus.end());
  EXPECT_NE(std::find(vus.begin(), vus.end(), 0.75f), vus.end());
  EXPECT_FLOAT_EQ(vus.back(), 1.0f);
  EXPECT_TRUE(temp.entrees().empty());
}

TEST_F(CompressionBouchon, AiffRefuseParFFmpegRevientEnEchec) {
  // Replaces the film description from SetUp with a sound-only one, so the audio path is taken.
  script(outils, "ffmpeg/ffprobe",
         "echo '{\"streams\":[{\"index\":0,\"codec_type\":\"audio\",\"sample_rate\":\"44100\"}],"
         "\"format\":{\"duration\":\"10.0\"}}'");
  // The text on stderr has to reach the user along with the exit code, which is what the exact
  // message below checks.
  ffmpeg("echo \"Could not find tag for codec aac\" >&2; exit 1");
  const auto son = d.ecrire("son.aiff", "x");
  auto r = compresser_media(tests::HorsTache(), {son}, {}, options_de(Prereglage::equilibre));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "ffmpeg a échoué (code 1) : Could not find tag for codec aac");
  EXPECT_FALSE(fs::exists(d / "son Compressé.aiff"));
  // The wheel never offers compress for AIFF: the dispatcher refuses it before any run.
  const std::string runs = tests::lire_fichier(d / "passes");
  r = appliquer_outil(tests::HorsTache(), "compress", {son}, nlohmann::json::object(), {},
                      entrees_outils());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : compresser aiff");
  EXPECT_EQ(tests::lire_fichier(d / "passes"), runs);
  EXPECT_FALSE(fs::exists(d / "son Compressé.aiff"));
}

// Inputs come from ffmpeg's synthetic lavfi sources, so no sample media is needed. Sizes are
// checked as ranges because encoder output is not exact.
class CompressionReelle : public tests::MediaReelBase {};

TEST_F(CompressionReelle, TailleVideeEtFlac) {
  DossierTemporaire temp;
  VariableTemporaire tmpdir{"TMPDIR", temp.chemin().string()};
  // The low CRF makes a source well above the target, leaving something to compress. 200,000 bytes
  // over 4 s is 400 kbit/s, or 384 for picture and sound together once 4% is held back.
  const auto film = fabriquer("film.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=4",
                                           "-f", "lavfi", "-i", "sine=d=4", "-c:v", "libx264",
                                           "-crf", "5", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                           "-shortest"});
  auto r = appliquer_outil(tests::HorsTache(), "compress", {film}, {{"octets", 200'000}}, {},
                           entrees_outils());
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  ASSERT_EQ(r.valeur(), (Chemins{d / "film Compressé.mp4"}));
  const auto taille = fs::file_size(r.valeur()[0]);
  EXPECT_GE(taille, 120'000u);
  EXPECT_LE(taille, 220'000u);
  EXPECT_EQ(sonde(r.valeur()[0], "stream=codec_type"), "video\naudio\n");

  // Starts above both limits of the strong preset, at 96 kHz and more than 16 bits, so the probe
  // shows that both reductions took place.
  const auto flac = fabriquer("aigu.flac", {"-f", "lavfi", "-i", "sine=d=1:sample_rate=96000",
                                            "-sample_fmt", "s32"});
  auto f = compresser_media(tests::HorsTache(), {flac}, {}, options_de(Prereglage::fort));
  ASSERT_TRUE(f.ok()) << afficher_erreur(f.erreur());
  EXPECT_EQ(f.valeur()[0], d / "aigu Compressé.flac");
  EXPECT_EQ(sonde(f.valeur()[0], "stream=sample_rate,sample_fmt"), "s16,44100\n");
  EXPECT_TRUE(temp.entrees().empty());
}

// Videos made by other recorders: a picture that starts a second after the sound, and a
// variable frame rate. Both passes see the same frames, so the target size holds.
TEST_F(CompressionReelle, DeuxPassesSurDesImagesIrregulieres) {
  // In the first case -itsoffset delays only the input that follows it, the picture. In the
  // second, frames 3 to 7 of each ten are dropped, leaving gaps of 0.2 s at 30 frames per second,
  // and vfr keeps those gaps instead of filling them with duplicates.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cas{
      {"tardive.mp4",
       {"-itsoffset", "1", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=3", "-f", "lavfi", "-i",
        "sine=d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-fps_mode", "passthrough", "-c:a",
        "aac"}},
      {"irreguliere.mp4",
       {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=4", "-f", "lavfi", "-i", "sine=d=4",
        "-vf", "select='not(between(mod(n,10),3,7))'", "-fps_mode", "vfr", "-c:v", "libx264",
        "-pix_fmt", "yuv420p", "-c:a", "aac"}},
  };
  for (const auto& [nom, entrees] : cas) {
    const auto film = fabriquer(nom, entrees);
    auto r = appliquer_outil(tests::HorsTache(), "compress", {film}, {{"octets", 100'000}}, {},
                             entrees_outils());
    ASSERT_TRUE(r.ok()) << nom << " : " << afficher_erreur(r.erreur());
    const auto taille = fs::file_size(r.valeur()[0]);
    EXPECT_GE(taille, 60'000u) << nom;
    EXPECT_LE(taille, 110'000u) << nom;
    EXPECT_EQ(sonde(r.valeur()[0], "stream=codec_type"), "video\naudio\n") << nom;
  }
}

// A file the encoder would make larger stays as it is under the output's name; a size asked for a
// WAV is met by an MP3 (FLAC cannot reach it).
TEST_F(CompressionReelle, JamaisPlusGrosEtWavALaTaille) {
  const auto maigre = fabriquer("maigre.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2",
                                               "-c:v", "libx264", "-b:v", "20k", "-pix_fmt",
                                               "yuv420p"});
  // Null options mean the defaults, so no size is asked for. At 20 kbit/s the source is already
  // smaller than a constant-quality encode, and the byte comparison below shows that its content
  // was kept.
  auto r = appliquer_outil(tests::HorsTache(), "compress", {maigre}, nullptr, {}, entrees_outils());
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  ASSERT_EQ(r.valeur(), (Chemins{d / "maigre Compressé.mp4"}));
  EXPECT_EQ(tests::lire_fichier(r.valeur()[0]), tests::lire_fichier(maigre));

  const auto wav = fabriquer("voix.wav", {"-f", "lavfi", "-i", "sine=d=2:sample_rate=44100"});
  // 40,000 bytes over 2 s is 160 kbit/s, 153.6 after the 4% margin, so the standard rate is 128
  // and the sound takes about 32,000 bytes. At 160 the sound alone would fill the target, leaving
  // no room for headers.
  r = appliquer_outil(tests::HorsTache(), "compress", {wav}, {{"octets", 40'000}}, {},
                      entrees_outils());
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  ASSERT_EQ(r.valeur(), (Chemins{d / "voix Compressé.mp3"}));
  EXPECT_LE(fs::file_size(r.valeur()[0]), 40'000u);
  EXPECT_EQ(sonde(r.valeur()[0], "stream=codec_name"), "mp3\n");
  // Without a size, a WAV stays lossless.
  r = appliquer_outil(tests::HorsTache(), "compress", {wav}, nullptr, {}, entrees_outils());
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur(), (Chemins{d / "voix Compressé.flac"}));
}

}  // namespace
}  // namespace vireol
