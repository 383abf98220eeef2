/*
 * Checks the media measurements and the tools built on them: number formatting, waveform peaks,
 * silence bounds, loudness reports, cached proxies, saved pictures and sound removal. The first
 * tests feed text or bytes straight to the parsers and argument builders. Those on ProxyBouchon go
 * through proxy_de or saisir_image with shell scripts in place of FFmpeg and FFprobe, so failures,
 * overlaps and odd outputs can be staged; each sets its ffmpeg script before the call. The last
 * ones make small clips with the real FFmpeg, whose levels, colours and lengths are known in
 * advance, and compare results within a tolerance.
 */
#include "moteurs/media/mesures.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>

#include <nlohmann/json.hpp>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "media/reel.hpp"
#include "moteurs/media/commun.hpp"
#include "moteurs/media/outils.hpp"
#include "nommage/dossier_processus.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::lire_fichier;
using tests::script;
using tests::VariableTemporaire;
using Liste = std::vector<std::string>;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// Lays the samples out as the f32le stream that arguments_pics asks of FFmpeg. Shifting from the
// low byte up gives little-endian order on every host: 1.0f, 0x3F800000, becomes 00 00 80 3F.
std::string octets_de(const std::vector<float>& v) {
  std::string o;
  for (float f : v) {
    uint32_t b = std::bit_cast<uint32_t>(f);
    for (int i = 0; i < 4; ++i) o += static_cast<char>((b >> (8 * i)) & 0xFF);
  }
  return o;
}

TEST(NombresMedia, PointDecimalEtFormeCourte) {
  EXPECT_EQ(nombre_fixe(12.5, 6), "12.500000");
  EXPECT_EQ(nombre_fixe(0.25, 4), "0.2500");
  EXPECT_EQ(nombre_fixe(-std::numeric_limits<double>::infinity(), 6), "-inf");
  EXPECT_EQ(nombre_fixe(1.0005, 3), "1.000");  // the nearest double lies below
  // The short form writes neither trailing zeros nor the binary rounding of the double: 5 gives
  // "5" without a point, 0.1 gives "0.1".
  EXPECT_EQ(nombre_court(5), "5");
  EXPECT_EQ(nombre_court(-50), "-50");
  EXPECT_EQ(nombre_court(0.1), "0.1");
  EXPECT_EQ(nombre_court(-std::numeric_limits<double>::infinity()), "-inf");
}

// GTK sets LC_NUMERIC from the user's locale: the builders still write points.
TEST(NombresMedia, SousUneLocaleFrancaise) {
  DossierTemporaire locales;
  // Exit code 1 from localedef means a locale built with warnings, which still serves; higher
  // codes mean there is none, and the test is skipped.
  if (tests::executer({"localedef", "-i", "fr_FR", "-f", "UTF-8",
                       (locales / "fr_FR.UTF-8").string()}) > 1)
    GTEST_SKIP() << "localedef indisponible";
  // The C library looks for compiled locales where LOCPATH says, so this must be set before
  // setlocale is called.
  VariableTemporaire locpath{"LOCPATH", locales.chemin().string()};
  ASSERT_NE(std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"), nullptr);
  char tampon[32];
  std::snprintf(tampon, sizeof tampon, "%f", 1.5);
  const std::string avec_printf = tampon;
  // All that could depend on the locale is built while the French one is in force and kept in
  // variables. The checks wait until LC_NUMERIC is "C" again, so none of them can end the test
  // with the locale still changed for the tests that follow.
  const std::string fixe = nombre_fixe(1.5, 6), court = nombre_court(0.25),
                    filtre = filtre_bornes(1.5, 3.25);
  const auto image = arguments_image_video("/v/a.mp4", 12.5, 0, "/v/b.png");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(avec_printf, "1,500000");  // the locale is really in force
  EXPECT_EQ(fixe, "1.500000");
  EXPECT_EQ(court, "0.25");
  EXPECT_EQ(filtre,
            "atrim=start=1.500000:end=3.250000,asetpts=PTS-STARTPTS,silencedetect=noise=-50dB:d=0.05");
  EXPECT_EQ(tests::valeur_apres(image, "-ss"), "12.500000");
}

TEST(Pics, EchantillonsAbsolusEtPicsParPoint) {
  // Eight bytes of samples and three stray ones: the incomplete last float is dropped, and the
  // sign of -0.5 with it.
  EXPECT_EQ(echantillons_absolus(octets_de({-0.5f, 0.25f}) + "\x01\x02\x03"),
            (std::vector<float>{0.5f, 0.25f}));
  struct Cas {
    const char* quoi;
    std::vector<float> echantillons;
    uint64_t canaux, points;
    std::vector<float> attendu;
  };
  // A point takes the highest sample of its share of frames, over all their channels. Five mono
  // samples on two points split as 0.1, 0.2 and 0.3, 0.4, 0.5, hence 0.2 and 0.5. With fewer
  // frames than points, frames are repeated. Three samples in two channels make one whole frame,
  // so 0.9 is ignored. A point with nothing but NaN, or without frames, reads 0.
  const Cas cas[] = {
      {"aucun point", {0.5f}, 1, 0, {}},
      {"moins de trames que de points", {0.1f, 0.9f}, 1, 4, {0.1f, 0.1f, 0.9f, 0.9f}},
      {"dernier groupe partiel", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 1, 2, {0.2f, 0.5f}},
      {"échantillon orphelin ignoré", {0.1f, 0.2f, 0.9f}, 2, 1, {0.2f}},
      {"NaN sauté", {nan_f, 0.3f, nan_f, nan_f}, 1, 2, {0.3f, 0.0f}},
      {"plafonné à 1", {1.5f, 0.2f}, 1, 1, {1.0f}},
      {"deux canaux par trame", {0.1f, 0.7f, 0.6f, 0.2f}, 2, 2, {0.7f, 0.6f}},
      {"aucune trame", {}, 2, 3, {0, 0, 0}},
  };
  for (const auto& c : cas)
    EXPECT_EQ(pics_par_point(c.echantillons, c.canaux, c.points), c.attendu) << c.quoi;
}

// The fold gives the whole-buffer answer whatever the chunks; beyond its budget it stays
// bounded and never misses a peak.
TEST(Pics, PliageEnFlux) {
  std::vector<float> v;
  // Every seventh sample is scaled by 1.3, so some pass full scale and meet the cap at 1: sample
  // 14 is about 1.16. The length 3001 leaves one sample over with two channels and with three, so
  // the incomplete frame is exercised too.
  for (int i = 0; i < 3001; ++i) v.push_back(std::fabs(std::sin(i * 0.37f)) * (i % 7 == 0 ? 1.3f : 0.8f));
  v[1234] = nan_f;
  // A lone byte at the end, which must not count as a sample in either way of computing.
  const std::string octets = octets_de(v) + "\x05";
  for (uint64_t canaux : {1u, 2u, 3u}) {
    const auto attendu = pics_par_point(echantillons_absolus(octets), canaux, 97);
    // Chunks of 1 and 3 bytes cut through the floats. One of 4096 holds 1024 whole floats but cuts
    // through a three-channel frame, as 1024 is not a multiple of 3. The fold has to carry the
    // remainder over to the next call.
    for (size_t morceau : {size_t(1), size_t(3), size_t(4096)}) {
      PicsEnFlux flux(canaux);
      for (size_t i = 0; i < octets.size(); i += morceau)
        flux.recevoir(std::string_view(octets).substr(i, morceau));
      EXPECT_EQ(flux.pics(97), attendu) << canaux << " canaux, morceaux de " << morceau;
    }
  }
  // A budget of 16 for 3001 frames forces the fold to merge groups. The frame count must stay
  // exact all the same, the NaN one included.
  PicsEnFlux serre(1, 16);
  serre.recevoir(octets_de(v));
  EXPECT_EQ(serre.trames(), v.size());
  const auto approche = serre.pics(10), exact = pics_par_point(v, 1, 10);
  ASSERT_EQ(approche.size(), 10u);
  // A merged group may straddle two points and lend one the peak of its neighbour, so a value can
  // be too high but not too low. Equality is therefore not asked here, except for the overall
  // maximum, which merging cannot change.
  for (size_t i = 0; i < 10; ++i) EXPECT_GE(approche[i], exact[i]) << i;
  EXPECT_EQ(*std::max_element(approche.begin(), approche.end()), 1.0f);
}

TEST(Pics, ArgumentsAvecEtSansCanal) {
  // Without a channel there is no pan filter: the samples come interleaved, and their number per
  // frame is that of the source.
  EXPECT_EQ(arguments_pics("/a/b.wav", std::nullopt),
            (Liste{"-hide_banner", "-loglevel", "error", "-i", "file:/a/b.wav", "-map", "0:a:0",
                   "-ar", "8000", "-f", "f32le", "-"}));
  // The channel counts from 0, as in FFmpeg's pan: channel 1 is c1, the right one in stereo. The
  // output is then mono.
  EXPECT_EQ(arguments_pics("/a/b.wav", 1),
            (Liste{"-hide_banner", "-loglevel", "error", "-i", "file:/a/b.wav", "-map", "0:a:0",
                   "-af", "pan=mono|c0=c1", "-ar", "8000", "-f", "f32le", "-"}));
}

TEST(Bornes, RèglesSurDesRapportsDeSilencedetect) {
  struct Cas {
    const char* quoi;
    std::string rapport;
    double d, e;
    double debut, fin;
  };
  // Times in the report count from the start of the range, so d is added back: for 5 to 10, a head
  // silence ending at 1 and a tail silence starting at 4 give 6 and 9. Silences touch an edge
  // within a small margin: one starting at 0.004 counts as the head, one ending at 9.99 out of 10
  // as the tail. When all is silent the whole range is kept, not an empty one. Lines may end in CR
  // LF.
  const Cas cas[] = {
      {"sans silence", "size=N/A time=00:00:10\n", 2, 12, 2, 12},
      {"silencieux de bout en bout",
       "[silencedetect @ 0x1] silence_start: 0\n[silencedetect @ 0x1] silence_end: 10 | silence_duration: 10\n",
       0, 10, 0, 10},
      {"silence de tête sans fin", "[silencedetect @ 0x1] silence_start: 0.004\n", 0, 10, 0, 10},
      {"1,5 s de silence en tête",
       "[silencedetect @ 0x1] silence_start: 0\n[silencedetect @ 0x1] silence_end: 1.5 | silence_duration: 1.5\n",
       0, 3, 1.5, 3},
      {"silence de queue jusqu'au bout",
       "[silencedetect @ 0x1] silence_start: 7.25\r\n[silencedetect @ 0x1] silence_end: 9.99 | silence_duration: 2.74\r\n",
       0, 10, 0, 7.25},
      {"compté depuis le début de la plage",
       "silence_start: 0\r\nsilence_end: 1\r\nsilence_start: 4\r\n", 5, 10, 6, 9},
      // An unreadable start reads 0, an unreadable end leaves the silence open: all silent.
      {"mot illisible", "silence_start: abc\nsilence_end: xyz\n", 0, 10, 0, 10},
  };
  for (const auto& c : cas) {
    const auto b = lire_bornes(c.rapport, c.d, c.e);
    EXPECT_DOUBLE_EQ(b.debut, c.debut) << c.quoi;
    EXPECT_DOUBLE_EQ(b.fin, c.fin) << c.quoi;
  }
}

TEST(Sonie, LectureDuRapport) {
  // Two reports in one output: the last is the one read, so -29.03 and not -1.00. Spaces around a
  // value are accepted.
  const std::string rapport =
      "[Parsed_loudnorm_0 @ 0x1]\n{\n\t\"input_i\" : \"-1.00\"\n}\nplus loin\n"
      "[Parsed_loudnorm_0 @ 0x2]\n{\n\t\"input_i\" : \"-29.03\",\n\t\"input_tp\" : \" -inf \",\n"
      "\t\"input_lra\" : 3,\n\t\"input_thresh\" : \"x\"\n}\n";
  auto m = lire_sonie(rapport);
  ASSERT_TRUE(m.ok());
  EXPECT_DOUBLE_EQ(m.valeur().input_i, -29.03);
  // Minus infinity stands both for a measured "-inf" and for a value that cannot be read; the
  // caller sees no difference between the two.
  const double moins_infini = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(m.valeur().input_tp, moins_infini);
  EXPECT_EQ(m.valeur().input_lra, moins_infini);  // not a text
  EXPECT_EQ(m.valeur().input_thresh, moins_infini);
  // No brace at all, braces around something other than JSON, and a closing brace before the
  // opening one: each must give the error rather than an exception or a bad slice.
  for (const char* illisible : {"rien", "{ pas du json }", "} {"}) {
    auto e = lire_sonie(illisible);
    ASSERT_FALSE(e.ok()) << illisible;
    EXPECT_EQ(e.erreur(), Erreur::echec("ffmpeg", "mesure de sonie illisible", 0)) << illisible;
  }
}

TEST(Proxy, NomStable) {
  // The exact name is pinned because it is how a later run finds a proxy again: computing it
  // otherwise would orphan those already in the cache. A difference of one in the last number is
  // enough to change it.
  EXPECT_EQ(nom_proxy("/videos/film.mp4", 1234567, 1700000000123456789), "f79564da367b0e2f");
  EXPECT_NE(nom_proxy("/videos/film.mp4", 1234567, 1700000000123456790), "f79564da367b0e2f");
}

// Stand-in programs: ffprobe describes a video with sound; ffmpeg counts its runs.
class ProxyBouchon : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared: these folders must come before the
  // variables and the video below, which use their paths.
  DossierTemporaire outils, cache, d;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // The stand-ins keep their journals in the test's folders: unconfined (the runner's confinement
  // has tests of its own).
  VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};
  // Moves the cache into a folder of the test's own, so that it starts empty and the user's cache
  // is left alone.
  VariableTemporaire xdg{"XDG_CACHE_HOME", cache.chemin().string()};
  fs::path video = d.ecrire("film.mkv", "video");
  // This ffprobe ignores its arguments and gives the same answer for any file. Its duration of 2.0
  // s is the length that the encoding's progress is measured against.
  void SetUp() override {
    script(outils, "ffmpeg/ffprobe",
           "echo '{\"streams\":[{\"index\":0,\"codec_type\":\"video\",\"width\":640,"
           "\"height\":480},{\"index\":1,\"codec_type\":\"audio\",\"channels\":2}],"
           "\"format\":{\"duration\":\"2.0\"}}'");
  }
  // Installs an ffmpeg that adds one line to the journal, then runs the given body. The shell loop
  // leaves the last argument in $sortie, which is where FFmpeg takes its output path. A test may
  // call this again to change the behaviour; the journal goes on from where it was.
  void ffmpeg(const std::string& corps) {
    script(outils, "ffmpeg/ffmpeg",
           "echo x >> '" + (d / "runs").string() + "'\nfor a; do sortie=$a; done\n" + corps);
  }
  // Each run writes "x" and a newline, two bytes: a journal of 4 bytes means 2 runs.
  size_t runs() { return lire_fichier(d / "runs").size() / 2; }
  // Lists every entry, so a temporary file left behind would show up as well. The names are sorted
  // because directory iteration has no set order. The iterator throws if the folder does not
  // exist: call this only after proxy_de has been tried.
  std::vector<std::string> contenu_cache() {
    std::vector<std::string> noms;
    for (auto& e : fs::directory_iterator(cache / "vireol" / "vireol-proxy"))
      noms.push_back(e.path().filename());
    std::sort(noms.begin(), noms.end());
    return noms;
  }
};

TEST_F(ProxyBouchon, RéutiliséPuisRefaitQuandLeFichierChange) {
  ffmpeg("printf proxy > \"$sortie\"");
  auto p1 = proxy_de(hors_tache, video);
  ASSERT_TRUE(p1.ok()) << afficher_erreur(p1.erreur());
  EXPECT_EQ(p1.valeur().parent_path(), cache / "vireol" / "vireol-proxy");
  EXPECT_EQ(lire_fichier(p1.valeur()), "proxy");
  // The comparison is exact: full rights for the owner, none for the group or others.
  EXPECT_EQ((fs::status(cache / "vireol" / "vireol-proxy").permissions() & fs::perms::all),
            fs::perms::owner_all);
  auto p2 = proxy_de(hors_tache, video);
  ASSERT_TRUE(p2.ok());
  EXPECT_EQ(p2.valeur(), p1.valeur());
  EXPECT_EQ(runs(), 1u);
  // Only the modification time moves, the content stays the same; that alone must give another
  // name and a second encoding. The first proxy is not removed, hence two entries at the end.
  fs::last_write_time(video, fs::last_write_time(video) + std::chrono::seconds(5));
  auto p3 = proxy_de(hors_tache, video);
  ASSERT_TRUE(p3.ok());
  EXPECT_NE(p3.valeur(), p1.valeur());
  EXPECT_EQ(runs(), 2u);
  EXPECT_EQ(contenu_cache().size(), 2u);
}

TEST_F(ProxyBouchon, LEncodageDitSaProgressionSurLaDureeSondee) {
  // Half of the two probed seconds written, then the end.
  ffmpeg("echo out_time_us=1000000; echo progress=continue; printf proxy > \"$sortie\"");
  std::vector<float> fractions;
  auto p = proxy_de(hors_tache, video, [&](float f) { fractions.push_back(f); });
  ASSERT_TRUE(p.ok()) << afficher_erreur(p.erreur());
  // 1,000,000 microseconds out of the 2.0 s probed make 0.5. The script never prints progress=end,
  // so the final 1.0 does not depend on that line.
  EXPECT_EQ(fractions, (std::vector<float>{0.5f, 1.0f}));
  // Made already: nothing to report.
  fractions.clear();
  ASSERT_TRUE(proxy_de(hors_tache, video, [&](float f) { fractions.push_back(f); }).ok());
  EXPECT_TRUE(fractions.empty());
}

TEST_F(ProxyBouchon, EchecNeLaisseRienEtConcurrentsSansReste) {
  // The script writes half a file before failing: neither the partial output nor a temporary name
  // may stay in the cache.
  ffmpeg("printf moitie > \"$sortie\"; echo casse >&2; exit 1");
  auto r = proxy_de(hors_tache, video);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_echec());
  EXPECT_TRUE(contenu_cache().empty());

  // The pause makes the two encodings likely to overlap, each starting before the other's file is
  // in place.
  ffmpeg("sleep 0.3; printf complet > \"$sortie\"");
  // The async policy is needed: with the default one, a call could be deferred until get() and the
  // two would run one after the other.
  auto a = std::async(std::launch::async, [&] { return proxy_de(hors_tache, video); });
  auto b = std::async(std::launch::async, [&] { return proxy_de(hors_tache, video); });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra.ok() && rb.ok());
  EXPECT_EQ(ra.valeur(), rb.valeur());
  // Both callers get the same path, and one complete file remains. The number of runs is not
  // checked, since either caller may or may not find the other's result.
  EXPECT_EQ(contenu_cache(), (std::vector<std::string>{ra.valeur().filename()}));
  EXPECT_EQ(lire_fichier(ra.valeur()), "complet");
}

// Kept in the cache and read by every later window: a link FFmpeg left in its place is not.
TEST_F(ProxyBouchon, UnLienLaisseALaPlaceNEstPasGarde) {
  const fs::path prive = d.ecrire("prive.txt", "CANARI");
  // The script ends with success, so the exit code tells nothing: the refusal has to come from
  // looking at what lies at the output path, without following the link.
  ffmpeg("ln -sf '" + prive.string() + "' \"$sortie\"");
  auto r = proxy_de(hors_tache, video);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "film.mkv : le programme a produit un lien ou un fichier spécial, qui n'est pas gardé");
  EXPECT_TRUE(contenu_cache().empty());
}

TEST_F(ProxyBouchon, ImageAuDelaDeLaFinRefuseeSansFichier) {
  ffmpeg("exit 0");  // past the end: success without a picture
  // The caller supplies the numbers that make the file names unique within the process. The failed
  // attempt uses 987650, so the next picture is 987651.
  uint64_t n = 987650;
  auto numero = [&n] { return n++; };
  const auto attendue = fs::temp_directory_path() /
                        ("vireol-apercu-" + std::to_string(::getpid()) + "-987650.png");
  auto r = saisir_image(hors_tache, video, 99.0, numero, "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "aucune sortie produite");
  EXPECT_FALSE(fs::exists(attendue));

  ffmpeg("printf png > \"$sortie\"");
  // In the folder of the window that shows it.
  auto ok = saisir_image(hors_tache, video, std::nullopt, numero, "outil-9");
  ASSERT_TRUE(ok.ok()) << afficher_erreur(ok.erreur());
  EXPECT_EQ(fs::path(ok.valeur()).parent_path(), dossier_fenetre("outil-9").valeur());
  EXPECT_EQ(fs::path(ok.valeur()).filename(),
            "vireol-apercu-" + std::to_string(::getpid()) + "-987651.png");
  // Readable and writable by the owner alone, whatever the umask.
  EXPECT_EQ(fs::status(ok.valeur()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(ok.valeur());
}

// --- Real FFmpeg ---

using MediaReel = tests::MediaReelBase;

// A minute of sound: the decoding reports growing fractions up to 1, with a channel or without.
TEST_F(MediaReel, PicsDUnLongSonDisentLeurProgression) {
  const auto long_son = fabriquer(
      "long.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=60", "-ac", "2"});
  // Without a channel, the decoding yields twice as many samples as with one for the same minute;
  // the fraction has to end at 1 in both cases.
  for (auto canal : {std::optional<uint32_t>(), std::optional<uint32_t>(1)}) {
    std::vector<float> fractions;
    auto p = mesurer_pics(hors_tache, long_son, 40, canal,
                          [&fractions](float f) { fractions.push_back(f); });
    ASSERT_TRUE(p.ok()) << afficher_erreur(p.erreur());
    ASSERT_GE(fractions.size(), 2u) << (canal ? "canal" : "tous");
    EXPECT_GT(fractions.front(), 0.0f);
    // A first report below one half shows that the fractions come during the decoding and not all
    // at its end.
    EXPECT_LT(fractions.front(), 0.5f);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    // No two neighbours are equal; with the order checked above, the fractions grow strictly.
    EXPECT_EQ(std::adjacent_find(fractions.begin(), fractions.end()), fractions.end());
    EXPECT_GT(fractions.back(), 0.98f);
    EXPECT_LE(fractions.back(), 1.0f);
  }
}

TEST_F(MediaReel, PicsParCanalBornesEtSonie) {
  const auto stereo = fabriquer(
      "stereo.wav", {"-f", "lavfi", "-i",
                     "aevalsrc=0.8*sin(2*PI*440*t)|0.2*sin(2*PI*440*t):s=44100:d=1"});
  // Eight points over one second take 0.125 s each, 55 periods of the 440 Hz tone, so every point
  // meets a crest and reads the channel's amplitude. With no channel chosen, the louder one wins:
  // 0.8.
  for (auto [canal, niveau] : {std::pair{std::optional<uint32_t>(), 0.8},
                               {std::optional<uint32_t>(0), 0.8}, {std::optional<uint32_t>(1), 0.2}}) {
    auto p = mesurer_pics(hors_tache, stereo, 8, canal);
    ASSERT_TRUE(p.ok()) << afficher_erreur(p.erreur());
    ASSERT_EQ(p.valeur().size(), 8u);
    for (float v : p.valeur()) EXPECT_NEAR(v, niveau, 0.02);
  }
  // Zero points is a valid request with an empty answer, not an error.
  auto vide = mesurer_pics(hors_tache, stereo, 0, std::nullopt);
  ASSERT_TRUE(vide.ok());
  EXPECT_TRUE(vide.valeur().empty());

  const auto tete = fabriquer(
      "tete.wav", {"-f", "lavfi", "-i", "aevalsrc='if(lt(t,1.5),0,0.5*sin(2*PI*440*t))':s=44100:d=3"});
  // No end is given: the range runs to the end of the file, at 3 s.
  auto b = detecter_bornes(hors_tache, tete, 0, std::nullopt);
  ASSERT_TRUE(b.ok()) << afficher_erreur(b.erreur());
  EXPECT_NEAR(b.valeur().debut, 1.5, 0.05);
  EXPECT_NEAR(b.valeur().fin, 3.0, 0.05);

  // A 997 Hz mono sine at full scale measures -3.01 LUFS: 10^(-25.99/20) gives -29.
  const auto calme = fabriquer("calme.wav", {"-f", "lavfi", "-i",
                                             "aevalsrc=0.05017*sin(2*PI*997*t):s=48000:d=5"});
  auto s = mesurer_sonie(hors_tache, calme);
  ASSERT_TRUE(s.ok()) << afficher_erreur(s.erreur());
  EXPECT_NEAR(s.valeur().input_i, -29.0, 0.5);
}

TEST_F(MediaReel, MuetEtImages) {
  // Red up to 2.9 s, then blue. At 25 pictures a second only the last two, at 2.92 and 2.96 s, are
  // blue, so the colour tells which moment was really taken.
  const auto film = fabriquer(
      "film.mp4", {"-f", "lavfi", "-i",
                   "nullsrc=s=64x48:r=25:d=3,geq=r='if(gte(T,2.9),0,255)':g=0:b='if(gte(T,2.9),255,0)'",
                   "-f", "lavfi", "-i", "sine=d=3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                   "-c:a", "aac", "-shortest"});
  std::vector<float> progres;
  auto muet = retirer_son(tests::HorsTache(), {film}, [&](float f) { progres.push_back(f); });
  ASSERT_TRUE(muet.ok()) << afficher_erreur(muet.erreur());
  ASSERT_EQ(muet.valeur(), (CheminsMedia{d / "film Muet.mp4"}));
  // A single line of output shows that no sound stream is left.
  EXPECT_EQ(sonde(muet.valeur()[0], "stream=codec_type,codec_name"), "h264,video\n");
  EXPECT_EQ(progres.back(), 1.0f);

  progres.clear();
  // The second file does not exist: the call succeeds because the pictures are taken from the
  // first one only. The moment 12 lies past the end and is brought back to 3 - 1/25 = 2.96 s. The
  // repeated 0.5 gives two files, and the order asked is kept in the names.
  auto images =
      enregistrer_images(tests::HorsTache(), {film, d / "autre.mp4"}, {{"temps", {12, 0.5, 0.5}}},
                         [&](float f) { progres.push_back(f); });
  ASSERT_TRUE(images.ok()) << afficher_erreur(images.erreur());
  EXPECT_EQ(images.valeur(), (CheminsMedia{d / "film Image.png", d / "film Image 2.png",
                                           d / "film Image 3.png"}));
  EXPECT_EQ(progres, (std::vector<float>{1.0f / 3, 2.0f / 3, 1.0f}));
  // The last usable moment (3 s less one frame) is blue, 0.5 s is red.
  auto pixel = [](const fs::path& png) {
    // Reads the one pixel at (10, 10) as three bytes, red, green and blue. A failure gives an
    // empty string, which the size checks below stop before any byte is indexed.
    auto r = lancer_binaire(hors_tache, "ffmpeg",
                            {"-v", "error", "-i", png.string(), "-vf", "crop=1:1:10:10", "-f",
                             "rawvideo", "-pix_fmt", "rgb24", "-"},
                            portee_media({png}));
    return r.ok() ? r.valeur().sortie_standard : "";
  };
  const std::string bleu = pixel(images.valeur()[0]), rouge = pixel(images.valeur()[1]);
  ASSERT_EQ(bleu.size(), 3u);
  ASSERT_EQ(rouge.size(), 3u);
  // The cast matters where char is signed: 255 would read as -1. The threshold leaves room for the
  // losses of yuv420p and H.264.
  EXPECT_GT(static_cast<unsigned char>(bleu[2]), 200);
  EXPECT_GT(static_cast<unsigned char>(rouge[0]), 200);

  EXPECT_EQ(afficher_erreur(enregistrer_images(tests::HorsTache(), {film},
                                               {{"temps", nlohmann::json::array()}}, {})
                                .erreur()),
            "non pris en charge : aucune image choisie");
  const auto son = fabriquer("son.wav", {"-f", "lavfi", "-i", "sine=d=1"});
  EXPECT_EQ(
      afficher_erreur(enregistrer_images(tests::HorsTache(), {son}, {{"temps", {1}}}, {}).erreur()),
      "non pris en charge : " + son.string() + " n'a pas d'image");
  EXPECT_EQ(afficher_erreur(retirer_son(tests::HorsTache(), {}, {}).erreur()),
            "non pris en charge : aucun fichier");
}

// A sound that outlasts the picture: the file is 1.2 s long, its last picture is at 0.967 s.
// A moment past the picture's end, or the file's, gives that last picture.
TEST_F(MediaReel, ImagesJusquALaDerniere) {
  // Thirty pictures from 0 to 29/30 s, under a sound of 1.2 s.
  const auto film = fabriquer(
      "film.mp4", {"-f", "lavfi", "-i", "testsrc=s=64x48:r=30:d=1", "-f", "lavfi", "-i",
                   "sine=d=1.2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  const auto derniere = instant_derniere_image(hors_tache, film, 0, 1.2);
  ASSERT_TRUE(derniere.has_value());
  EXPECT_NEAR(*derniere, 29.0 / 30, 0.002);
  // Three ways of being late: 1.0 is past the picture but within the file, and even a limit of one
  // frame before the file's end, 1.167 s, would let it through; 0.99 falls after the last
  // picture's own time; 60 is past everything.
  auto images = enregistrer_images(tests::HorsTache(), {film}, {{"temps", {1.0, 0.99, 60}}}, {});
  ASSERT_TRUE(images.ok()) << afficher_erreur(images.erreur());
  EXPECT_EQ(images.valeur(), (CheminsMedia{d / "film Image.png", d / "film Image 2.png",
                                           d / "film Image 3.png"}));
}

// A tool that fails on a later file keeps nothing of the earlier ones; a sound kept in an MP4
// is said to have no picture, as every video tool says it.
TEST_F(MediaReel, EchecEnCoursNeGardeRien) {
  const auto film = fabriquer("film.mp4", {"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1",
                                           "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  const auto son = fabriquer("son.mp4", {"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac"});
  auto r = appliquer_outil(tests::HorsTache(), "muteVideo", {film, son}, nullptr, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : son.mp4 n'a pas d'image");
  // The film comes first and is valid, so a "film Muet.mp4" kept from it would show in this
  // listing.
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"film.mp4", "son.mp4"}));
}

}  // namespace
}  // namespace vireol
