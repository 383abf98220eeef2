// Sources as they are and programs that fail: a file cut short is refused by its name on every
// route, a damaged Ogg whose last packet tells days is measured from what it holds, a sound that
// starts after the picture stays in step, and an FFmpeg that stops early, writes nothing, dies or
// leaves 7 bytes never has its output kept.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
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
using namespace std::string_literals;

Liste plus(Liste a, const Liste& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Route {
  std::string nom;
  std::function<ResultatV<Chemins>()> lancer;
  fs::path source;
};

std::function<ResultatV<Chemins>()> outil(std::string id, Chemins f, json options = json::object()) {
  return [id, f, options] {
    return appliquer_outil(tests::HorsTache(), id, f, options, {}, entrees_outils());
  };
}

std::function<ResultatV<Chemins>()> conversion(fs::path f, std::string cible) {
  return [f, cible] { return convertir_fichier(tests::HorsTache(), f, cible, {}); };
}

class Sources : public tests::MediaReelBase {
 protected:
  // The first `octets` bytes of a file, as a download stopped halfway leaves it.
  fs::path debut_de(const fs::path& f, const std::string& nom, size_t octets) {
    std::string tout = octets_de(f);
    std::ofstream(d / nom, std::ios::binary) << tout.substr(0, std::min(octets, tout.size()));
    return d / nom;
  }
  static std::string octets_de(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Root mean square of the first audio stream between a and a + l seconds.
  double rms(const fs::path& f, double a, double l) {
    auto r = lancer_binaire(hors_tache, "ffmpeg",
                            {"-v", "error", "-i", f.string(), "-ss", nombre_fixe(a, 3), "-t",
                             nombre_fixe(l, 3), "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"},
                            portee_media({f}));
    if (!r.ok()) return -1;
    const auto& o = r.valeur().sortie_standard;
    double s = 0;
    size_t n = 0;
    for (size_t i = 0; i + 2 <= o.size(); i += 2, ++n) {
      const double x = int16_t(uint16_t(uint8_t(o[i])) | uint16_t(uint8_t(o[i + 1])) << 8) / 32768.0;
      s += x * x;
    }
    return n ? std::sqrt(s / static_cast<double>(n)) : -1;
  }
  // Runs each route and expects a refusal whose text holds `attendu` and names the source,
  // with nothing left in the folder.
  void refusees(const std::vector<Route>& routes, const std::string& attendu = {}) {
    const auto avant = d.entrees();
    for (const auto& r : routes) {
      SCOPED_TRACE(r.nom);
      auto resultat = r.lancer();
      if (resultat.ok()) {
        ADD_FAILURE() << "gardé : " << resultat.valeur().at(0);
        for (const auto& f : resultat.valeur()) fs::remove_all(f);
        continue;
      }
      const std::string texte = afficher_erreur(resultat.erreur());
      EXPECT_NE(texte.find(r.source.filename().string()), std::string::npos) << texte;
      EXPECT_NE(texte.find(attendu), std::string::npos) << texte;
      EXPECT_EQ(d.entrees(), avant);
    }
  }
};

// The first part of a film (its index at the front, as phones and the web write them) and of a
// FLAC (whose header tells the whole length): every route refuses them by name, those that take
// the sound alone or copy the streams as well as those that re-encode the picture.
TEST_F(Sources, SourceCoupeeRefuseeParSonNom) {
  const auto film = fabriquer(
      "entier.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=4", "-f", "lavfi", "-i",
                     "sine=d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                     "-movflags", "+faststart", "-metadata", "title=Essai"});
  const auto flac = fabriquer("entier.flac", {"-f", "lavfi", "-i", "sine=d=8"});
  const auto moitie = debut_de(film, "moitie.mp4", fs::file_size(film) / 2);
  const auto debut = debut_de(flac, "debut.flac", fs::file_size(flac) / 10);
  fs::remove(film);
  fs::remove(flac);
  const json titre = {{"modifications", {{{"groupe", "fichier"}, {"cle", "title"}, {"valeur", "X"}}}}};
  refusees(
      {
          {"mp4 → mp3", conversion(moitie, "mp3"), moitie},
          {"mp4 → mkv", conversion(moitie, "mkv"), moitie},
          {"muteVideo", outil("muteVideo", {moitie}), moitie},
          {"removeMetadata", outil("removeMetadata", {moitie}, titre), moitie},
          {"trimVideo", outil("trimVideo", {moitie}, {{"debut", 0}, {"fin", 1}}), moitie},
          {"flac → wav", conversion(debut, "wav"), debut},
          {"removeMetadata flac", outil("removeMetadata", {debut}, {{"toutRetirer", true}}), debut},
          {"normalizeAudio", outil("normalizeAudio", {debut}), debut},
      },
      " est incomplet");
}

// Cut by a few per cent, 0.3 s short of 6 s, where a whole file's streams end within a frame or
// two sound packets of what their headers state: a film (its index at the front), a FLAC and an
// MP3 (with its Xing header) are refused by name, with what they hold and what they announce, on
// the routes that take the sound and those that take the picture.
TEST_F(Sources, CoupeeDeQuelquesPourCentsRefuseeParSonNom) {
  const auto film =
      fabriquer("entier.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=6", "-f", "lavfi",
                               "-i", "sine=d=6", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                               "aac", "-movflags", "+faststart"});
  const auto flac = fabriquer("entier.flac", {"-f", "lavfi", "-i", "sine=d=6"});
  const auto mp3 = fabriquer("entier.mp3", {"-f", "lavfi", "-i", "sine=d=6", "-c:a", "libmp3lame"});
  for (const auto& f : {film, flac, mp3}) {
    auto infos = sonder_source(hors_tache, f);
    EXPECT_TRUE(infos.ok()) << f.filename() << " : " << afficher_erreur(infos.erreur());
  }
  const auto coupe = [&](const fs::path& f, const std::string& nom) {
    return debut_de(f, nom, fs::file_size(f) * 95 / 100);
  };
  const auto film95 = coupe(film, "film95.mp4"), flac95 = coupe(flac, "son95.flac"),
             mp395 = coupe(mp3, "son95.mp3");
  for (const auto& f : {film, flac, mp3}) fs::remove(f);
  refusees(
      {
          {"mp4 → mp3", conversion(film95, "mp3"), film95},
          {"mp4 → mkv", conversion(film95, "mkv"), film95},
          {"mp4 → gif", conversion(film95, "gif"), film95},
          {"muteVideo", outil("muteVideo", {film95}), film95},
          {"flac → wav", conversion(flac95, "wav"), flac95},
          {"normalizeAudio flac", outil("normalizeAudio", {flac95}), flac95},
          {"mp3 → ogg", conversion(mp395, "ogg"), mp395},
          {"trimAudio mp3", outil("trimAudio", {mp395}), mp395},
      },
      " est incomplet : il s'arrête à ");
  const auto r = convertir_media(tests::HorsTache(), flac95, "wav", {});
  ASSERT_FALSE(r.ok());
  const std::string texte = afficher_erreur(r.erreur());
  EXPECT_NE(texte.find("son95.flac est incomplet : il s'arrête à 5."), std::string::npos) << texte;
  EXPECT_TRUE(texte.ends_with(" s sur les 6 s annoncées")) << texte;
}

// Files whose header counts the bytes of the whole file (RIFF, AIFF, ASF), cut: FFprobe gives the
// length of what is left, and only the header tells the end is missing. A GIF cut within its
// header holds no picture at all. Every route refuses them by name.
TEST_F(Sources, CoupeeSousUnEnTeteQuiCompteSesOctets) {
  const auto son = fabriquer("son.wav", {"-f", "lavfi", "-i", "sine=d=2"});
  const auto film = fabriquer("film.avi", {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=2", "-f",
                                           "lavfi", "-i", "sine=d=2", "-c:v", "mpeg4"});
  const auto wma = fabriquer("son.wma", {"-f", "lavfi", "-i", "sine=d=2"});
  const auto aiff = fabriquer("son.aiff", {"-f", "lavfi", "-i", "sine=d=2"});
  const auto gif = fabriquer("anim.gif", {"-f", "lavfi", "-i", "testsrc2=s=32x24:r=5:d=1"});
  const auto moitie = [&](const fs::path& f) {
    return debut_de(f, "moitie-" + f.filename().string(), fs::file_size(f) / 2);
  };
  const auto wav = moitie(son), avi = moitie(film), asf = moitie(wma), aif = moitie(aiff);
  // Short of its last 4 bytes only (the header's count leaves out its own first 8 bytes).
  const auto wav4 = debut_de(son, "court.wav", fs::file_size(son) - 4);
  const auto aif4 = debut_de(aiff, "court.aiff", fs::file_size(aiff) - 4);
  // Its header and a few samples: what FFprobe reads as a 0.0003-s sound.
  const auto entete = debut_de(son, "entete.wav", 100);
  const auto gif16 = debut_de(gif, "entete.gif", 16);
  for (const auto& f : {son, film, wma, aiff, gif}) fs::remove(f);
  refusees(
      {
          {"wav → mp3", conversion(wav, "mp3"), wav},
          {"removeMetadata wav", outil("removeMetadata", {wav}, {{"toutRetirer", true}}), wav},
          {"trimAudio wav", outil("trimAudio", {wav}, {{"debut", 0}, {"fin", 0.5}}), wav},
          {"en-tête wav → flac", conversion(entete, "flac"), entete},
          {"wav court de 4 octets → flac", conversion(wav4, "flac"), wav4},
          {"aiff court de 4 octets → mp3", conversion(aif4, "mp3"), aif4},
          {"avi → mkv", conversion(avi, "mkv"), avi},
          {"wma → ogg", conversion(asf, "ogg"), asf},
          {"aiff → wav", conversion(aif, "wav"), aif},
      },
      " est incomplet");
  refusees({{"gif → mp4", conversion(gif16, "mp4"), gif16},
            {"removeMetadata gif", outil("removeMetadata", {gif16}, {{"toutRetirer", true}}), gif16}},
           " n'est pas");
}

// Ogg files say their length nowhere: FFmpeg converts what is left of a cut one as a whole
// shorter file. Their last page, closing the stream, tells the end: files as FFmpeg writes them
// (Vorbis, Opus, a film with two streams) are taken, the same cut in half or short of a few bytes
// are refused by name.
TEST_F(Sources, OggCoupeRefuseParSonNom) {
  // Long enough for half the file to end past the codec's headers, within the sound.
  const fs::path vorbis =
      fabriquer("son.ogg", {"-f", "lavfi", "-i", "sine=d=6", "-c:a", "libvorbis"});
  const fs::path opus = fabriquer("son.opus", {"-f", "lavfi", "-i", "sine=d=1", "-c:a", "libopus"});
  const fs::path film =
      fabriquer("film.ogg", {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=4", "-f", "lavfi", "-i",
                             "sine=d=4", "-c:v", "libtheora", "-c:a", "libvorbis"});
  for (const auto& f : {vorbis, opus, film}) {
    auto infos = sonder_source(hors_tache, f);
    EXPECT_TRUE(infos.ok()) << f.filename() << " : " << afficher_erreur(infos.erreur());
  }
  auto mp3 = convertir_media(tests::HorsTache(), film, "mp3", {});
  ASSERT_TRUE(mp3.ok()) << afficher_erreur(mp3.erreur());
  fs::remove(mp3.valeur().at(0));

  const auto coupe = [&](const fs::path& f, const std::string& nom, size_t retires) {
    return debut_de(f, nom, fs::file_size(f) - retires);
  };
  const auto moitie = coupe(vorbis, "moitie.ogg", fs::file_size(vorbis) / 2);
  const auto opus5 = coupe(opus, "court.opus", 5);
  const auto film_moitie = coupe(film, "film-moitie.ogg", fs::file_size(film) / 2);
  const auto film5 = coupe(film, "film-court.ogg", 5);
  for (const auto& f : {vorbis, opus, film}) fs::remove(f);
  refusees(
      {
          {"ogg → mp3", conversion(moitie, "mp3"), moitie},
          {"opus → wav", conversion(opus5, "wav"), opus5},
          {"normalizeAudio", outil("normalizeAudio", {opus5}), opus5},
          {"film → wav", conversion(film_moitie, "wav"), film_moitie},
          {"removeMetadata", outil("removeMetadata", {film5}, {{"toutRetirer", true}}), film5},
      },
      " est incomplet : sa fin manque");
}

// A Vorbis stream whose last page tells a position days away (a damaged file): FFprobe gives it
// days, its last packet tells days, the sound lasts 3 s. It converts to its 3 s.
TEST_F(Sources, OggDontLeDernierPaquetDitDesJours) {
  const auto sain = fabriquer("sain.ogg", {"-f", "lavfi", "-i", "sine=d=3", "-c:a", "libvorbis"});
  const fs::path abime = d / "abime.ogg";
  std::ofstream(abime, std::ios::binary)
      << tests::ogg_au_dernier_granule(octets_de(sain), uint64_t(44100) * 86400 * 3);
  ASSERT_GT(std::stod("0" + sonde(abime, "format=duration")), 86400);

  auto infos = sonder_source(hors_tache, abime);
  ASSERT_TRUE(infos.ok()) << afficher_erreur(infos.erreur());
  EXPECT_NEAR(infos.valeur().duree, 3, 0.1);
  auto wav = convertir_media(tests::HorsTache(), abime, "wav", {});
  ASSERT_TRUE(wav.ok()) << afficher_erreur(wav.erreur());
  EXPECT_NEAR(std::stod("0" + sonde(wav.valeur().at(0), "format=duration")), 3, 0.1);
}

// A WMA whose header tells 0.14 s more than its packets hold (its play duration, in the ASF file
// properties, written so by some writers): the source and the outputs are measured alike, from
// their packets, and no target refuses it.
TEST_F(Sources, WmaDontLEnTeteDitPlusQueSesPaquets) {
  std::string o =
      octets_de(fabriquer("sain.wma", {"-f", "lavfi", "-i", "sine=d=3", "-c:a", "wmav2"}));
  // The file properties object (its GUID as stored), its play duration 64 bytes in, in 100 ns.
  const size_t proprietes =
      o.find("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65"s);
  ASSERT_NE(proprietes, std::string::npos);
  uint64_t duree = 0;
  for (int k = 0; k < 8; ++k) duree |= uint64_t(uint8_t(o[proprietes + 64 + k])) << (8 * k);
  duree += 1'400'000;
  for (int k = 0; k < 8; ++k) o[proprietes + 64 + k] = char(duree >> (8 * k));
  const fs::path plus_long = d / "plus_long.wma";
  std::ofstream(plus_long, std::ios::binary) << o;
  ASSERT_NEAR(std::stod("0" + sonde(plus_long, "format=duration")), 3.15, 0.03);

  for (const char* cible : {"ogg", "flac", "wav"}) {
    SCOPED_TRACE(cible);
    auto r = convertir_fichier(tests::HorsTache(), plus_long, cible, {});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    EXPECT_NEAR(duree_ecrite(hors_tache, r.valeur().at(0)).value_or(0), 3, 0.1);
  }
}

// A phone's clip whose sound starts 0.7 s after its 3 s of picture: a GIF lasts as long as the
// picture; an AVI and a clip twice as fast keep the sound where it was, silence before it.
TEST_F(Sources, SonTardifGardeEnPhase) {
  const auto clip = fabriquer(
      "tardif.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=3", "-itsoffset", "0.7", "-f",
                     "lavfi", "-i", "sine=f=440:d=3:sample_rate=48000", "-c:v", "libx264",
                     "-pix_fmt", "yuv420p", "-c:a", "aac"});
  auto gif = convertir_media(tests::HorsTache(), clip, "gif", {});
  ASSERT_TRUE(gif.ok()) << afficher_erreur(gif.erreur());
  EXPECT_NEAR(duree_ecrite(hors_tache, gif.valeur().at(0)).value_or(0), 3, 0.1);

  auto avi = convertir_media(tests::HorsTache(), clip, "avi", {});
  ASSERT_TRUE(avi.ok()) << afficher_erreur(avi.erreur());
  EXPECT_NEAR(duree_ecrite(hors_tache, avi.valeur().at(0), "audio").value_or(0), 3.7, 0.1);
  EXPECT_LT(rms(avi.valeur().at(0), 0, 0.6), 0.01);
  EXPECT_GT(rms(avi.valeur().at(0), 0.8, 1), 0.05);

  auto vite = appliquer_outil(tests::HorsTache(), "changeVideoSpeed", {clip}, {{"vitesse", 2}}, {},
                              entrees_outils());
  ASSERT_TRUE(vite.ok()) << afficher_erreur(vite.erreur());
  EXPECT_NEAR(duree_ecrite(hors_tache, vite.valeur().at(0)).value_or(0), 1.85, 0.1);
  EXPECT_LT(rms(vite.valeur().at(0), 0, 0.3), 0.01);
  EXPECT_GT(rms(vite.valeur().at(0), 0.4, 0.5), 0.05);
}

// An FFmpeg whose files come out 0.3 s short (the measurements, written to "-", are left whole):
// the allowance of a sound at 44.1 kHz or of a film at 25 frames per second is well below that.
TEST_F(Sources, SortieCourteDe300msRefusee) {
  const auto son = fabriquer("son.wav", {"-f", "lavfi", "-i", "sine=d=3"});
  const auto film = fabriquer("film.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=3",
                                           "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  DossierTemporaire outils;
  tests::script(outils, "ffmpeg/ffprobe", "exec ffprobe \"$@\"");
  tests::script(outils, "ffmpeg/ffmpeg",
                "for a; do sortie=$a; done\n"
                "case \"$sortie\" in -) exec ffmpeg \"$@\";; esac\n"
                "exec ffmpeg -t 2.7 \"$@\"");
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  refusees({{"wav → flac", conversion(son, "flac"), son},
            {"normalizeAudio", outil("normalizeAudio", {son}), son},
            {"mp4 → webm", conversion(film, "webm"), film}},
           "le résultat dure");
}

constexpr const char* kCoupe = "exec ffmpeg -t 0.5 \"$@\"";

// Programs swapped for stand-ins that fail each its own way (the probes and the measurements,
// written to "-", are the real ones): every route refuses by the file's name and keeps nothing.
class PannesFfmpeg : public Sources, public ::testing::WithParamInterface<const char*> {};

TEST_P(PannesFfmpeg, RefuseeParSonNomSansRienGarder) {
  if (!tests::programme_present("exiftool")) GTEST_SKIP() << "ExifTool absent";
  const auto son = fabriquer("son.wav", {"-f", "lavfi", "-i", "sine=f=330:d=2"});
  const Liste image = {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2",
                       "-f", "lavfi", "-i", "sine=d=2"};
  const auto film = fabriquer("film.mp4", plus(image, {"-c:v", "libx264", "-pix_fmt", "yuv420p",
                                                       "-c:a", "aac", "-metadata", "title=Essai"}));
  const auto mkv = fabriquer("film.mkv", plus(image, {"-c:v", "libx264", "-pix_fmt", "yuv420p",
                                                      "-c:a", "aac"}));
  DossierTemporaire outils;
  tests::script(outils, "ffmpeg/ffprobe", "exec ffprobe \"$@\"");
  tests::script(outils, "exiftool/exiftool", "exec exiftool \"$@\"");
  tests::script(outils, "ffmpeg/ffmpeg",
                "for a; do sortie=$a; done\n"
                "case \"$sortie\" in -) exec ffmpeg \"$@\";; esac\n" +
                    std::string(GetParam()));
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  const json titre = {{"modifications", {{{"groupe", "fichier"}, {"cle", "title"}, {"valeur", "X"}}}}};
  refusees({
      {"wav → mp3", conversion(son, "mp3"), son},
      {"mp4 → mkv", conversion(film, "mkv"), film},
      {"mp4 → gif", conversion(film, "gif"), film},
      {"mp4 → mp3", conversion(film, "mp3"), film},
      {"trimAudio", outil("trimAudio", {son}), son},
      {"normalizeAudio", outil("normalizeAudio", {son}), son},
      {"audioToVideo", outil("audioToVideo", {son}), son},
      {"compress", outil("compress", {film}), film},
      {"trimVideo", outil("trimVideo", {film}, {{"debut", 0}, {"fin", 2}}), film},
      {"splitVideo", outil("splitVideo", {film}, {{"parts", 2}}), film},
      {"joinVideos", outil("joinVideos", {film, mkv}), film},
      {"muteVideo", outil("muteVideo", {film}), film},
      {"changeVideoSpeed", outil("changeVideoSpeed", {film}, {{"vitesse", 2}}), film},
      {"removeMetadata", outil("removeMetadata", {film}, titre), film},
  });
  // A still picture needs no more than the start of its second.
  if (GetParam() != kCoupe)
    refusees({{"videoSnapshots", outil("videoSnapshots", {film}, {{"temps", {0.5, 1}}}), film}});
}

std::string nom_panne(const ::testing::TestParamInfo<const char*>& cas) {
  static const char* const pannes[] = {"Coupe", "SansSortie", "Tue", "SeptOctets"};
  return pannes[cas.index];
}

INSTANTIATE_TEST_SUITE_P(
    Remplacants, PannesFfmpeg,
    ::testing::Values(
        // Stops after half a second.
        kCoupe,
        // Ends well and writes nothing.
        "exit 0",
        // Kills itself.
        "kill -9 $$",
        // Writes its output, then overwrites it with 7 bytes.
        "ffmpeg \"$@\" || exit $?\n"
        "printf 1234567 > \"$sortie\""),
    nom_panne);

}  // namespace
}  // namespace vireol
