// Files made elsewhere, through the audio and video engines: each result is what was asked (its
// length, its pictures, its channels), or the job fails and keeps nothing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "media/reel.hpp"
#include "moteurs/media/audio.hpp"
#include "moteurs/media/compression.hpp"
#include "moteurs/media/conversion.hpp"
#include "moteurs/media/video.hpp"
#include "moteurs/media/visualiseur.hpp"
#include "outils/dispatcher.hpp"
#include "outils/entrees.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::VariableTemporaire;
using Liste = std::vector<std::string>;

class ResultatsMedia : public tests::MediaReelBase {
 protected:
  double duree(const fs::path& f) { return std::stod("0" + sonde(f, "format=duration")); }

  // Root mean square of one channel of the first audio stream between a and a + l seconds.
  double rms(const fs::path& f, int canal, double a, double l) {
    auto r = lancer_binaire(
        hors_tache, "ffmpeg",
        {"-v", "error", "-i", f.string(), "-ss", nombre_fixe(a, 3), "-t", nombre_fixe(l, 3), "-map",
         "0:a:0", "-af", "pan=mono|c0=c" + std::to_string(canal), "-f", "f32le", "-"},
        portee_media({f}));
    if (!r.ok()) return -1;
    const auto& o = r.valeur().sortie_standard;
    double s = 0;
    size_t n = 0;
    for (size_t i = 0; i + 4 <= o.size(); i += 4, ++n) {
      uint32_t b = uint32_t(uint8_t(o[i])) | uint32_t(uint8_t(o[i + 1])) << 8 |
                   uint32_t(uint8_t(o[i + 2])) << 16 | uint32_t(uint8_t(o[i + 3])) << 24;
      const double x = std::bit_cast<float>(b);
      s += x * x;
    }
    return n ? std::sqrt(s / static_cast<double>(n)) : -1;
  }

  // The colour of each picture as the nearest of red, green, blue and yellow ("rgby"), one
  // letter per frame, read at one pixel.
  std::string couleurs(const fs::path& f) {
    auto r = lancer_binaire(
        hors_tache, "ffmpeg",
        {"-v", "error", "-i", f.string(), "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
         "scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
        portee_media({f}));
    std::string lettres;
    if (!r.ok()) return lettres;
    const auto& o = r.valeur().sortie_standard;
    for (size_t i = 0; i + 3 <= o.size(); i += 3) {
      const bool rouge = uint8_t(o[i]) > 128, vert = uint8_t(o[i + 1]) > 128;
      lettres += rouge && vert ? 'y' : rouge ? 'r' : vert ? 'g' : 'b';
    }
    return lettres;
  }
};

// A song with its cover (mp3, flac, m4a): the beeped copy lasts as long as the song, keeps its
// cover, beeps in the range and leaves each channel as it was elsewhere.
TEST_F(ResultatsMedia, BipDUneChansonAvecPochette) {
  const auto pochette = fabriquer("p.png", {"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1"});
  for (const char* ext : {"mp3", "flac", "m4a"}) {
    SCOPED_TRACE(ext);
    const auto chanson = fabriquer(
        std::string("chanson.") + ext,
        {"-f", "lavfi", "-i", "aevalsrc=0.8*sin(2*PI*440*t)|0.2*sin(2*PI*440*t):s=44100:d=10", "-i",
         pochette.string(), "-map", "0:a", "-map", "1:v", "-c:v", "png", "-disposition:v:0",
         "attached_pic"});
    auto r =
        biper_audio(tests::HorsTache(), {chanson}, {{"plages", {{{"debut", 1}, {"fin", 2}}}}}, {});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const fs::path bipe = r.valeur().at(0);
    EXPECT_NEAR(duree(bipe), 10, 0.1);
    EXPECT_EQ(sonde(bipe, "stream=codec_type"), "audio\nvideo\n");
    EXPECT_NEAR(rms(bipe, 0, 1.2, 0.6), 0.354, 0.02);
    EXPECT_NEAR(rms(bipe, 1, 1.2, 0.6), 0.354, 0.02);
    EXPECT_NEAR(rms(bipe, 0, 8, 1), 0.566, 0.05);
    EXPECT_NEAR(rms(bipe, 1, 8, 1), 0.141, 0.05);
  }
}

// Four pictures shown 100, 250, 40 and 1000 ms: in every video container each starts at its own
// time (0, 0.10, 0.35, 0.39 s) on a constant rate, none is lost, the last one lasts its delay.
TEST_F(ResultatsMedia, GifAQuatreDelais) {
  if (!tests::programme_present("convert")) GTEST_SKIP() << "ImageMagick absent";
  const fs::path gif = d / "anime.gif";
  ASSERT_EQ(tests::executer({"convert", "-size", "40x30", "-delay", "10", "xc:red", "-delay", "25",
                             "xc:lime", "-delay", "4", "xc:blue", "-delay", "100", "xc:yellow",
                             "-loop", "0", gif.string()}),
            0);
  // EXPECT_EQ(delais_gif(hors_tache, gif, 0), (std::vector<uint64_t>{100, 250, 40, 1000}));
  const std::string attendu =
      std::string(10, 'r') + std::string(25, 'g') + std::string(4, 'b') + std::string(100, 'y');
  for (const char* cible : {"mkv", "mp4", "mov", "webm", "avi", "wmv"}) {
    SCOPED_TRACE(cible);
    auto r = convertir_media(tests::HorsTache(), gif, cible, {});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const fs::path video = r.valeur().at(0);
    EXPECT_NE(sonde(video, "stream=codec_name"), "gif\n");  // never copied as it is
    EXPECT_EQ(sonde(video, "stream=r_frame_rate"), "100/1\n");
    EXPECT_EQ(couleurs(video), attendu);
    EXPECT_NEAR(duree(video), 1.39, 0.011);
  }
}

// An MP3 without its Xing header: FFprobe guesses 4 s from the first frames' rate, the sound
// lasts 6.06 s. The probe, trimming, the span of sound and the still-picture video all go to its end.
TEST_F(ResultatsMedia, Mp3SansEnTeteXing) {
  const auto mp3 = fabriquer(
      "sans_xing.mp3", {"-f", "lavfi", "-i",
                        "aevalsrc='if(lt(t,0.6),0.5*random(0),0.3*sin(2*PI*440*t))':s=44100:d=6.03",
                        "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"});
  ASSERT_LT(duree(mp3), 5);  // what FFprobe guesses
  auto infos = sonder_media(hors_tache, mp3);
  ASSERT_TRUE(infos.ok()) << afficher_erreur(infos.erreur());
  EXPECT_NEAR(infos.valeur().duree, 6.06, 0.03);

  auto coupe = couper_audio(tests::HorsTache(), {mp3}, {{"debut", 5}}, {});
  ASSERT_TRUE(coupe.ok()) << afficher_erreur(coupe.erreur());
  EXPECT_NEAR(duree(coupe.valeur().at(0)), 1.06, 0.06);
  EXPECT_EQ(afficher_erreur(couper_audio(tests::HorsTache(), {mp3}, {{"debut", 30}}, {}).erreur()),
            "non pris en charge : plage vide : 30 à " + nombre_court(infos.valeur().duree) + " s");

  auto bornes = detecter_bornes(hors_tache, mp3, 0, std::nullopt);
  ASSERT_TRUE(bornes.ok()) << afficher_erreur(bornes.erreur());
  EXPECT_GT(bornes.valeur().fin, 5.9);

  const auto image = fabriquer("fond.png", {"-f", "lavfi", "-i", "color=c=blue:s=32x32", "-frames:v", "1"});
  auto video = visualiser_audio(tests::HorsTache(), {mp3},
                                {{"style", "image"}, {"image", image.string()}}, {});
  ASSERT_TRUE(video.ok()) << afficher_erreur(video.erreur());
  EXPECT_NEAR(duree(video.valeur().at(0)), 6.06, 0.1);
}

// Six channels to the WMA encoder, which takes two at most: downmixed to stereo.
TEST_F(ResultatsMedia, CinqPointUnVersWmaEtWmv) {
  const Liste six = {"-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0"};
  auto plus = [](Liste a, const Liste& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const auto wav = fabriquer("six.wav", plus({"-f", "lavfi", "-i", "sine=d=2"}, six));
  const auto mp4 = fabriquer(
      "six.mp4", plus(plus({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-f", "lavfi",
                            "-i", "sine=d=2"},
                           six),
                      {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}));
  for (auto [source, cible] : {std::pair{wav, "wma"}, {mp4, "wmv"}}) {
    SCOPED_TRACE(cible);
    auto r = convertir_media(tests::HorsTache(), source, cible, {});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    EXPECT_EQ(sonde(r.valeur().at(0), "stream=channels"), std::string(cible) == "wma" ? "2\n" : "\n2\n");
    EXPECT_NEAR(duree(r.valeur().at(0)), 2, 0.1);
  }
}

// Nothing chosen to keep: refused as cropImage refuses it, never a 2 × 2 video.
TEST_F(ResultatsMedia, RognageSansCadre) {
  const auto film = fabriquer("film.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=1",
                                           "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  for (auto [l, h] : {std::pair{0, 0}, {0, 50}, {50, 0}}) {
    auto r = rogner_video(tests::HorsTache(), {film},
                          {{"x", 10}, {"y", 10}, {"largeur", l}, {"hauteur", h}}, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : cadre de rognage vide");
  }
  EXPECT_EQ(d.entrees(), Liste{"film.mp4"});
}

// An FFmpeg that ends a file too early (a stand-in that writes 0.3 s for the second file): the
// job fails naming that file, and keeps nothing, not even the first file's good copy.
TEST_F(ResultatsMedia, ResultatTropCourtRienNEstGarde) {
  DossierTemporaire outils;
  tests::script(outils, "ffmpeg/ffprobe", "exec ffprobe \"$@\"");
  tests::script(outils, "ffmpeg/ffmpeg",
                "for a; do sortie=$a; done\ncase \"$sortie\" in *\"b Bipé\"*) exec ffmpeg -v error -y "
                "-f lavfi -i sine=d=0.3 \"$sortie\";; esac\nexec ffmpeg \"$@\"");
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // The stand-ins keep their journals in the test's folders: unconfined (the runner's confinement
  // has tests of its own).
  VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};
  const auto a = fabriquer("a.wav", {"-f", "lavfi", "-i", "sine=d=3"});
  const auto b = fabriquer("b.wav", {"-f", "lavfi", "-i", "sine=d=3"});
  auto r = appliquer_outil(tests::HorsTache(), "redactAudio", {a, b},
                           {{"plages", {{{"debut", 1}, {"fin", 2}}}}}, {}, entrees_outils());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "b.wav : le résultat dure 0.3 s au lieu de 3 s, il n'a pas été gardé");
  EXPECT_EQ(d.entrees(), (Liste{"a.wav", "b.wav"}));
}

// A lossy sound at a rate below the encoders' floor: the encoded copy would be larger, so the
// output holds the source's bytes.
TEST_F(ResultatsMedia, CompresserUnSonAvecPerteJamaisPlusGros) {
  const std::string s8 = "aevalsrc=0.4*sin(2*PI*300*t)+0.2*sin(2*PI*(500+400*t)*t):s=8000:d=3";
  const std::pair<const char*, Liste> cas[] = {
      {"maigre.mp3", {"-f", "lavfi", "-i", s8, "-c:a", "libmp3lame", "-b:a", "8k"}},
      {"maigre.m4a", {"-f", "lavfi", "-i", s8, "-c:a", "aac", "-b:a", "8k"}},
      {"maigre.aac", {"-f", "lavfi", "-i", s8, "-c:a", "aac", "-b:a", "8k"}},
      {"maigre.opus", {"-f", "lavfi", "-i", s8, "-c:a", "libopus", "-b:a", "6k"}},
      {"maigre.ogg",
       {"-f", "lavfi", "-i", "aevalsrc=0.4*sin(2*PI*300*t):s=22050:d=0.5", "-c:a", "libvorbis",
        "-q:a", "-1"}},
  };
  for (const auto& [nom, entrees] : cas) {
    SCOPED_TRACE(nom);
    const auto source = fabriquer(nom, entrees);
    auto r = compresser_media(tests::HorsTache(), {source}, {}, options::OptionsCompressionMedia{});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const fs::path sortie = r.valeur().at(0);
    EXPECT_EQ(sortie.extension(), source.extension());
    EXPECT_EQ(tests::lire_fichier(sortie), tests::lire_fichier(source));
  }
}

}  // namespace
}  // namespace vireol
