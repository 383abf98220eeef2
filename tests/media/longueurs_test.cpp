// Lengths as they are: what the engines measure of a written file, what `infos` tells the
// windows, the sources that used to be refused (phones' videos to WMV, sound above 48 kHz to WMA,
// portrait clips to Matroska, files that store no duration), and an FFmpeg that ends every output
// too early, which every route that writes sound or picture refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "commandes/infos.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "media/reel.hpp"
#include "moteurs/media/commun.hpp"
#include "moteurs/media/conversion.hpp"
#include "outils/dispatcher.hpp"
#include "outils/entrees.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tests::DossierTemporaire;
using tests::VariableTemporaire;
using Liste = std::vector<std::string>;

Liste plus(Liste a, const Liste& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Longueurs : public tests::MediaReelBase {
 protected:
  // The length of the file decoded to its end (every stream), as a player would play it.
  double decodee(const fs::path& f) {
    auto r = lancer_binaire(hors_tache, "ffmpeg",
                            {"-hide_banner", "-nostats", "-v", "error", "-progress", "pipe:1", "-i",
                             f.string(), "-f", "null", "-"},
                            portee_media({f}));
    if (!r.ok()) return -1;
    return lire_temps_ecrit(r.valeur().sortie_standard).value_or(-1);
  }

  // 8 s of a phone's recording: H.264 at 30 frames per second and AAC at 48 kHz.
  Liste telephone(double decalage_son = 0) {
    Liste a = {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=8"};
    if (decalage_son > 0) a = plus(a, {"-itsoffset", nombre_court(decalage_son)});
    return plus(a, {"-f", "lavfi", "-i",
                    "sine=f=440:d=" + nombre_court(8 - decalage_son) + ":sample_rate=48000", "-c:v",
                    "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  }
};

// What phones record becomes WMV: its picture and its sound each within a frame of the source's,
// however the source's sound starts (ASF delays the picture a little behind the sound: the
// header's duration counts that delay in, the file's streams do not).
TEST_F(Longueurs, VideosDeTelephoneVersWmv) {
  const fs::path sources[] = {
      fabriquer("phone.mp4", telephone()),
      fabriquer("phone.mov", telephone()),
      fabriquer("phone.mkv", telephone()),
      fabriquer("son_tardif.mp4", telephone(2)),
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.filename().string());
    auto r = convertir_media(tests::HorsTache(), source, "wmv", {});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const fs::path wmv = r.valeur().at(0);
    const double image = 1.0 / 30;
    EXPECT_NEAR(duree_ecrite(hors_tache, wmv, "video").value_or(0),
                duree_ecrite(hors_tache, source, "video").value_or(-1), image);
    EXPECT_NEAR(duree_ecrite(hors_tache, wmv, "audio").value_or(0),
                duree_ecrite(hors_tache, source, "audio").value_or(-1), image);
  }
}

// The WMA encoder takes 48 kHz at most: higher rates are brought down to it, in WMA and in WMV.
TEST_F(Longueurs, SonAuDessusDe48kHzVersWmaEtWmv) {
  const std::pair<fs::path, const char*> cas[] = {
      {fabriquer("96k.wav", {"-f", "lavfi", "-i", "sine=d=2:sample_rate=96000"}), "wma"},
      {fabriquer("88k.wav", {"-f", "lavfi", "-i", "sine=d=2:sample_rate=88200"}), "wma"},
      {fabriquer("96k.flac", {"-f", "lavfi", "-i", "sine=d=2:sample_rate=96000"}), "wma"},
      {fabriquer("96k.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-f", "lavfi",
                             "-i", "sine=d=2:sample_rate=96000", "-c:v", "libx264", "-pix_fmt",
                             "yuv420p", "-c:a", "aac"}),
       "wmv"},
  };
  for (const auto& [source, cible] : cas) {
    SCOPED_TRACE(source.filename().string() + " → " + cible);
    auto r = convertir_media(tests::HorsTache(), source, cible, {});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    EXPECT_NE(sonde(r.valeur().at(0), "stream=sample_rate").find("48000"), std::string::npos);
  }
}

// A portrait clip stored landscape and turned by its display matrix: Matroska keeps no turn, so
// the picture is re-encoded upright rather than copied sideways.
TEST_F(Longueurs, ClipTourneVersMkvResteDroit) {
  const auto plat = fabriquer("plat.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=1",
                                           "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  const auto portrait = fabriquer(
      "portrait.mp4", {"-i", plat.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  auto infos = sonder_media(hors_tache, portrait);
  ASSERT_TRUE(infos.ok());
  EXPECT_EQ(std::abs(infos.valeur().rotation), 90);
  auto r = convertir_media(tests::HorsTache(), portrait, "mkv", {});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(sonde(r.valeur().at(0), "stream=width,height"), "240,320\n");
}

// `infos` tells the length a player plays, as the engines' probe does: read to the end when the
// container only guesses it or stores none.
// A clip of one or two pictures is still a GIF of its pictures: the GIF's rate takes the last
// picture through to the end.
TEST_F(Longueurs, ClipDUneImageVersGif) {
  for (const char* images : {"1", "2"}) {
    SCOPED_TRACE(images);
    const auto clip =
        fabriquer(std::string("clip") + images + ".mp4",
                  {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25", "-frames:v", images, "-c:v",
                   "libx264", "-pix_fmt", "yuv420p"});
    auto r = convertir_media(tests::HorsTache(), clip, "gif", {});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    auto infos = infos_fichier(r.valeur().at(0));
    ASSERT_TRUE(infos.ok()) << afficher_erreur(infos.erreur());
    EXPECT_EQ(infos.valeur().largeur, 160u);
    EXPECT_EQ(tests::lire_fichier(r.valeur().at(0)).substr(0, 6), "GIF89a");
    fs::remove(r.valeur().at(0));
  }
}

TEST_F(Longueurs, InfosDonneLaLongueurDecodee) {
  const auto sans_duree = d / "tuyau.mkv";
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc2=s=160x120:r=25:d=12 -f lavfi -i "
                         "sine=d=12 -c:v libx264 -pix_fmt yuv420p -c:a aac -f matroska - > '" +
                         sans_duree.string() + "'")
                            .c_str()),
            0);
  const fs::path cas[] = {
      fabriquer("sans_xing.mp3",
                {"-f", "lavfi", "-i",
                 "aevalsrc='if(lt(t,0.6),0.5*random(0),0.3*sin(2*PI*440*t))':s=44100:d=6.03",
                 "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"}),
      fabriquer("cbr.mp3", {"-f", "lavfi", "-i", "sine=d=5", "-c:a", "libmp3lame", "-b:a", "128k"}),
      fabriquer("son.wav", {"-f", "lavfi", "-i", "sine=d=3.5"}),
      sans_duree,
  };
  ASSERT_EQ(sonde(sans_duree, "format=duration"), "N/A\n");
  for (const auto& f : cas) {
    SCOPED_TRACE(f.filename().string());
    auto infos = infos_fichier(f);
    ASSERT_TRUE(infos.ok()) << afficher_erreur(infos.erreur());
    ASSERT_TRUE(infos.valeur().duree);
    EXPECT_NEAR(*infos.valeur().duree, decodee(f), 0.05);
  }
  // The tools work on the whole length of a file that stores none.
  auto coupe = appliquer_outil(tests::HorsTache(), "trimVideo", {sans_duree},
                               {{"debut", 0}, {"fin", 12.04}}, {}, entrees_outils());
  ASSERT_TRUE(coupe.ok()) << afficher_erreur(coupe.erreur());
  EXPECT_NEAR(decodee(coupe.valeur().at(0)), 12, 0.1);
  auto parts = appliquer_outil(tests::HorsTache(), "splitVideo", {sans_duree}, {{"parts", 2}}, {},
                               entrees_outils());
  ASSERT_TRUE(parts.ok()) << afficher_erreur(parts.erreur());
  EXPECT_EQ(parts.valeur().size(), 1u);  // the folder of the clips
  EXPECT_EQ(std::distance(fs::directory_iterator(parts.valeur().at(0)), fs::directory_iterator()),
            2);
}

// A WMV as GStreamer's ASF muxer writes it, its pictures stamped from 1000 hours on and its sound
// from 0: `infos` gives its 6 s, and it converts to every target at 6 s, the video targets with
// their picture (which FFmpeg, taking those times for wrapped ones, otherwise drops whole).
TEST_F(Longueurs, WmvDeGStreamer) {
  if (!tests::programme_present("gst-launch-1.0")) GTEST_SKIP() << "GStreamer absent";
  const fs::path wmv = d / "gst.wmv";
  ASSERT_EQ(tests::executer({"gst-launch-1.0",
                             "-q",
                             "asfmux",
                             "name=m",
                             "!",
                             "filesink",
                             "location=" + wmv.string(),
                             "videotestsrc",
                             "num-buffers=180",
                             "!",
                             "video/x-raw,width=320,height=240,framerate=30/1",
                             "!",
                             "videoconvert",
                             "!",
                             "avenc_wmv2",
                             "!",
                             "m.",
                             "audiotestsrc",
                             "num-buffers=258",
                             "!",
                             "audio/x-raw,rate=44100,channels=2",
                             "!",
                             "audioconvert",
                             "!",
                             "avenc_wmav2",
                             "!",
                             "m."}),
            0);
  ASSERT_GT(duree_ecrite(hors_tache, wmv).value_or(0), 3'600'000);  // as written
  auto infos = infos_fichier(wmv);
  ASSERT_TRUE(infos.ok()) << afficher_erreur(infos.erreur());
  ASSERT_TRUE(infos.valeur().duree);
  EXPECT_NEAR(*infos.valeur().duree, 6, 0.1);
  for (const char* cible : {"mp4", "mov", "mkv", "avi", "wmv", "webm", "gif", "mp3"}) {
    SCOPED_TRACE(cible);
    auto r = convertir_media(tests::HorsTache(), wmv, cible, {});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const fs::path sortie = r.valeur().at(0);
    EXPECT_NEAR(duree_ecrite(hors_tache, sortie).value_or(0), 6, 0.15);
    if (std::string_view(cible) != "mp3") {
      EXPECT_NEAR(duree_ecrite(hors_tache, sortie, "video").value_or(0), 6, 0.15);
    }
    fs::remove(sortie);
  }
}

// An FFmpeg that ends every file it writes after 1 s (the measurements, written to "-", are left
// whole): every route that writes sound or picture refuses its output by the file's name and
// keeps nothing.
TEST_F(Longueurs, SortieTronqueeRefuseePartout) {
  if (!tests::programme_present("exiftool")) GTEST_SKIP() << "ExifTool absent";
  const auto son = fabriquer("son.wav", {"-f", "lavfi", "-i", "sine=f=330:d=4"});
  const auto chanson = fabriquer("chanson.mp3", {"-f", "lavfi", "-i", "sine=f=330:d=4", "-c:a",
                                                 "libmp3lame", "-metadata", "title=Essai"});
  const Liste image = {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=4",
                       "-f", "lavfi", "-i", "sine=d=4"};
  const auto film = fabriquer("film.mp4", plus(image, {"-c:v", "libx264", "-pix_fmt", "yuv420p",
                                                       "-c:a", "aac", "-metadata", "title=Essai"}));
  const auto mkv = fabriquer("film.mkv", plus(image, {"-c:v", "libx264", "-pix_fmt", "yuv420p",
                                                      "-c:a", "aac", "-metadata", "title=Essai"}));
  const auto wmv = fabriquer("film.wmv", plus(image, {"-c:v", "wmv2", "-c:a", "wmav2"}));

  DossierTemporaire outils;
  tests::script(outils, "ffmpeg/ffprobe", "exec ffprobe \"$@\"");
  tests::script(outils, "ffmpeg/ffmpeg",
                "for a; do sortie=$a; done\n"
                "case \"$sortie\" in -) exec ffmpeg \"$@\";; esac\n"
                "exec ffmpeg -t 1 \"$@\"");
  tests::script(outils, "exiftool/exiftool", "exec exiftool \"$@\"");
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};

  struct Cas {
    std::string route;
    std::function<ResultatV<Chemins>()> lancer;
    fs::path source;
  };
  auto outil = [](std::string id, Chemins f, json options = json::object()) {
    return [id, f, options] {
      return appliquer_outil(tests::HorsTache(), id, f, options, {}, entrees_outils());
    };
  };
  auto conversion = [](fs::path f, std::string cible) {
    return [f, cible] { return convertir_fichier(tests::HorsTache(), f, cible, {}); };
  };
  std::vector<Cas> cas;
  for (const char* cible : {"flac", "opus", "aiff", "mp3", "m4a", "ogg", "wma"})
    cas.push_back({std::string("wav → ") + cible, conversion(son, cible), son});
  for (const char* cible : {"mov", "mkv", "avi", "wmv", "webm", "gif", "mp3"})
    cas.push_back({std::string("mp4 → ") + cible, conversion(film, cible), film});
  cas.push_back({"mkv → mp3", conversion(mkv, "mp3"), mkv});
  cas.push_back({"mkv → mp4", conversion(mkv, "mp4"), mkv});
  cas.push_back({"wmv → mp3", conversion(wmv, "mp3"), wmv});
  cas.push_back({"trimAudio", outil("trimAudio", {son}), son});
  cas.push_back({"redactAudio",
                 outil("redactAudio", {son}, {{"plages", {{{"debut", 2}, {"fin", 3}}}}}), son});
  cas.push_back({"audioChannels", outil("audioChannels", {son}), son});
  cas.push_back({"normalizeAudio", outil("normalizeAudio", {son}), son});
  cas.push_back({"audioToVideo", outil("audioToVideo", {son}), son});
  cas.push_back({"compress mp3", outil("compress", {chanson}), chanson});
  cas.push_back({"compress mp4", outil("compress", {film}), film});
  cas.push_back({"trimVideo", outil("trimVideo", {film}, {{"debut", 0}, {"fin", 4}}), film});
  cas.push_back({"splitVideo", outil("splitVideo", {film}, {{"parts", 2}}), film});
  cas.push_back({"cropVideo",
                 outil("cropVideo", {film}, {{"x", 0}, {"y", 0}, {"largeur", 80}, {"hauteur", 60}}),
                 film});
  cas.push_back({"redactVideo",
                 outil("redactVideo", {film},
                       {{"zones", {{{"x", 0}, {"y", 0}, {"largeur", 40}, {"hauteur", 40}}}}}),
                 film});
  cas.push_back({"joinVideos", outil("joinVideos", {film, mkv}), film});
  cas.push_back({"muteVideo", outil("muteVideo", {film}), film});
  cas.push_back({"changeVideoSpeed", outil("changeVideoSpeed", {film}, {{"vitesse", 0.5}}), film});
  for (const auto& f : {chanson, film, mkv}) {
    cas.push_back({"removeMetadata tout, " + f.filename().string(),
                   outil("removeMetadata", {f}, {{"toutRetirer", true}}), f});
    cas.push_back({"removeMetadata titre, " + f.filename().string(),
                   outil("removeMetadata", {f},
                         {{"modifications",
                           {{{"groupe", "fichier"}, {"cle", "title"}, {"valeur", "Autre"}}}}}),
                   f});
  }

  const auto avant = d.entrees();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.route);
    auto r = c.lancer();
    if (r.ok()) {
      ADD_FAILURE() << "gardé : " << r.valeur().at(0);
      for (const auto& f : r.valeur()) fs::remove_all(f);
      continue;
    }
    EXPECT_TRUE(afficher_erreur(r.erreur()).starts_with(c.source.filename().string() + " : le résultat dure"))
        << afficher_erreur(r.erreur());
    EXPECT_EQ(d.entrees(), avant);
  }
}

}  // namespace
}  // namespace vireol
