/*
 * Checks how the speed tool and the sound visualiser build their FFmpeg work, first as text and
 * then with the real program. The first tests compare factors, filter graphs, argument lists and
 * file names exactly, so they run no tool at all. The next one replaces ffprobe and ffmpeg with
 * small shell scripts to force a failure after a picture has been made. The last two encode short
 * clips made on the spot and probe the results for size, duration and colour. From the scripted
 * test onwards, TMPDIR points to a folder of the test's own, so that temporary files left behind
 * can be seen.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "media/reel.hpp"
#include "moteurs/images/conversion.hpp"
#include "moteurs/media/visualiseur.hpp"
#include "moteurs/media/vitesse.hpp"
#include "outils/dispatcher.hpp"
#include "outils/entrees.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using options::Forme;
using tests::DossierTemporaire;
using tests::script;
using tests::VariableTemporaire;
using Liste = std::vector<std::string>;

// The expected FFmpeg command lines below start with these options; a change to the common prefix
// is made here once.
const Liste debut{"-hide_banner", "-y", "-loglevel", "error"};
// Takes the first list by value and appends to that copy, so the shared constants stay unchanged
// and calls can be nested.
Liste plus(Liste a, const Liste& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Vitesse, TextesEtChaines) {
  // At most two decimals, a comma as separator and no trailing zeros: 1.333 gives "1,33" and 10.0
  // gives "10", not "10,00".
  for (auto [v, t] : {std::pair{2.0, "2"}, {1.5, "1,5"}, {0.25, "0,25"}, {0.75, "0,75"},
                      {1.333, "1,33"}, {10.0, "10"}, {4.0, "4"}, {0.5, "0,5"}})
    EXPECT_EQ(texte_vitesse(v), t) << v;
  struct Cas {
    double v;
    std::vector<double> chaine;
    std::string filtre;
  };
  // The factors multiply to the speed and each stays between 0.5 and 2: 3 is 2 x 1.5, and 0.3 is
  // 0.5 x 0.6. A speed of 1 still gives one factor, so the filter text is not empty.
  const Cas cas[] = {
      {4, {2, 2}, "atempo=2.000000,atempo=2.000000"},
      {3, {2, 1.5}, "atempo=2.000000,atempo=1.500000"},
      {2, {2}, "atempo=2.000000"},
      {1, {1}, "atempo=1.000000"},
      {0.3, {0.5, 0.6}, "atempo=0.500000,atempo=0.600000"},
      {0.25, {0.5, 0.5}, "atempo=0.500000,atempo=0.500000"},
  };
  for (const auto& c : cas) {
    const auto chaine = chaine_tempo(c.v);
    // Stops the test on a wrong length, since the loop below indexes both lists with the same k.
    ASSERT_EQ(chaine.size(), c.chaine.size()) << c.v;
    // Compared with a tolerance because a factor such as 0.3 / 0.5 is not exact in binary.
    for (size_t k = 0; k < chaine.size(); ++k) EXPECT_NEAR(chaine[k], c.chaine[k], 1e-12);
    EXPECT_EQ(filtre_tempo(c.v), c.filtre);
  }
  // No product of non-zero factors can reach zero, so the chain is empty.
  EXPECT_TRUE(chaine_tempo(0).empty());
}

TEST(Vitesse, ArgumentsEtNom) {
  InfosMedia infos;
  infos.video = infos.audio = true;
  // 30000 / 1001 is 29.97002997..., which the command writes with six decimals as 29.970030, both
  // in the fps filter and after -r.
  infos.ips = 30000.0 / 1001;
  EXPECT_EQ(arguments_vitesse("/v/a.mp4", 4, infos, "mkv", "/v/t.mkv"),
            plus(debut, {"-i", "file:/v/a.mp4", "-filter_complex",
                         "[0:v:0]setpts=PTS/4.000000,fps=29.970030,scale=trunc(iw/2)*2:trunc(ih/2)*2[v];[0:a]"
                         "aresample=async=1:first_pts=0,atempo=2.000000,atempo=2.000000[a]",
                         "-map", "[v]", "-map", "[a]", "-r", "29.970030", "-c:v", "libx264",
                         "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac",
                         "-b:a", "160k", "/v/t.mkv"}));
  // Without sound and without a known rate; a cover stored first is passed over.
  infos.audio = false;
  // With no known rate the command falls back to 25 frames per second. The "xyz" target also gets
  // no codec or quality options, unlike "mkv" above.
  infos.ips = 0;
  // The rank goes straight into the stream selector: 1 gives [0:v:1].
  infos.rang_video = 1;
  EXPECT_EQ(arguments_vitesse("/v/a.xyz", 0.5, infos, "xyz", "/v/t.xyz"),
            plus(debut, {"-i", "file:/v/a.xyz", "-filter_complex",
                         "[0:v:1]setpts=PTS/0.500000,fps=25.000000,scale=trunc(iw/2)*2:trunc(ih/2)*2[v]", "-map",
                         "[v]", "-r", "25.000000", "/v/t.xyz"}));
  // The new name keeps the folder and the stem, but its extension comes from the target format, so
  // ".MP4" becomes ".mp4".
  EXPECT_EQ(nom_vitesse("/v/clip.MP4", 1.5, "mp4"), fs::path("/v/clip Vitesse 1,5x.mp4"));
  EXPECT_EQ(nom_vitesse("/v/clip.mov", 1, "mov"), fs::path("/v/clip Vitesse 1x.mov"));
  // The byte 0xFF is not valid UTF-8; it must come through unchanged, as Linux file names are
  // plain bytes.
  EXPECT_EQ(nom_vitesse(fs::path("/v/\xff.mp4"), 0.25, "mp4"),
            fs::path("/v/\xff Vitesse 0,25x.mp4"));
}

TEST(Visualiseur, Graphes) {
  // The third number is the height of the wave, 40 % of the frame's height: 1080 gives 432 and
  // 1920 gives 768.
  EXPECT_EQ(cadre_visuel(Forme::paysage), (CadreVisuel{1920, 1080, 432}));
  EXPECT_EQ(cadre_visuel(Forme::portrait), (CadreVisuel{1080, 1920, 768}));
  EXPECT_EQ(cadre_visuel(Forme::carre), (CadreVisuel{1080, 1080, 432}));
  // The sound is resampled to width x rate, 1080 x 30 = 32400, so that each frame draws 1080
  // samples, one per column. The pad then centres the 768-pixel wave in the 1920-pixel frame, with
  // 576 black pixels above and below.
  EXPECT_EQ(graphe_onde(cadre_visuel(Forme::portrait)),
            "[0:a:0]aresample=32400,showwaves=s=1080x768:mode=cline:rate=30:colors=0xEE6A2C:"
            "draw=full,pad=1080:1920:0:(oh-ih)/2:black,format=yuv420p[v]");
  // The first 28 characters are enough to show that the sample rate follows the width: 1920 x 30 =
  // 57600.
  EXPECT_EQ(graphe_onde(cadre_visuel(Forme::paysage)).substr(0, 28),
            "[0:a:0]aresample=57600,showw");
  EXPECT_EQ(graphe_onde_fixe(cadre_visuel(Forme::paysage)),
            "[0:a:0]showwavespic=s=1920x432:colors=0xEE6A2C:split_channels=0");
  // The picture comes from the graph but the sound is mapped from the input itself, so the
  // resampling done for the drawing does not touch what is heard.
  EXPECT_EQ(arguments_onde("/s/a.mp3", cadre_visuel(Forme::carre), "/s/t.mp4"),
            plus(debut, {"-i", "file:/s/a.mp3", "-filter_complex",
                         graphe_onde(cadre_visuel(Forme::carre)), "-map", "[v]", "-map", "0:a:0",
                         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a",
                         "aac", "-b:a", "192k", "/s/t.mp4"}));
  EXPECT_EQ(arguments_onde_fixe("/s/a.mp3", cadre_visuel(Forme::carre), "/w/o.png"),
            plus(debut, {"-i", "file:/s/a.mp3", "-filter_complex",
                         "[0:a:0]showwavespic=s=1080x432:colors=0xEE6A2C:split_channels=0",
                         "-frames:v", "1", "-update", "1", "/w/o.png"}));
  // The two cases below differ only in what stands between the common head and this tail: a
  // duration or "-shortest".
  const Liste fin{"-tune", "stillimage", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                  "yuv420p", "-c:a", "aac", "-b:a", "192k", "/s/t.mp4"};
  // "-pattern_type none" makes FFmpeg take "%d" in the name literally. "-loop 1" repeats the
  // picture without end, so something after this head must bound the output.
  const Liste tete = plus(
      debut, {"-loop", "1", "-framerate", "30", "-f", "image2", "-pattern_type", "none", "-i",
              "file:/i/photo%d.png", "-i", "file:/s/a.mp3", "-filter_complex",
              "[0:v]scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:"
              "(oh-ih)/2:black,setsar=1,format=yuv420p[v]",
              "-map", "[v]", "-map", "1:a:0"});
  EXPECT_EQ(arguments_image_fixe("/i/photo%d.png", "/s/a.mp3", "/s/t.mp4", 1920, 1080, 12.5),
            plus(plus(tete, {"-t", "12.500000"}), fin));
  // Without a duration: never "-t 0", the sound bounds the video.
  for (double d : {0.0, -1.0, std::nan("")})
    EXPECT_EQ(arguments_image_fixe("/i/photo%d.png", "/s/a.mp3", "/s/t.mp4", 1920, 1080, d),
              plus(plus(tete, {"-shortest"}), fin));
  // The extension is compared without regard to case, as ".GIF" shows; PNG and JPEG go to FFmpeg
  // as they are.
  for (auto [chemin, oui] : {std::pair{"/a/b.GIF", true}, {"/a/b.avif", true}, {"/a/b.heic", true},
                             {"/a/b.png", false}, {"/a/b.jpeg", false}})
    EXPECT_EQ(image_a_convertir(chemin), oui) << chemin;
}

// Stand-ins: the probe answers a sound; FFmpeg writes what it is asked and fails on the video.
TEST(VisualiseurBouchon, EncodageEnEchecSansImageRestante) {
  DossierTemporaire outils, d, temp;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // The stand-ins keep their journals in the test's folders: unconfined (the runner's confinement
  // has tests of its own).
  VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};
  // Kept apart from the folder of the sound, so that the two can be checked separately after the
  // failure.
  VariableTemporaire tmpdir{"TMPDIR", temp.chemin().string()};
  // The probe reports one audio stream and an empty format, hence no duration.
  script(outils, "ffmpeg/ffprobe",
         "echo '{\"streams\":[{\"index\":0,\"codec_type\":\"audio\"}],\"format\":{}}'");
  // The loop leaves the last argument, the output path, in "sortie". A .png output is written and
  // its path noted in the journal "png"; any other output ends with status 1, which makes the
  // video encoding fail.
  script(outils, "ffmpeg/ffmpeg",
         "for a; do sortie=$a; done\ncase \"$sortie\" in *.png) printf png > \"$sortie\"; "
         "echo \"$sortie\" > '" + (d / "png").string() + "'; exit 0;; esac\nexit 1");
  const auto son = d.ecrire("son.mp3", "x");
  // No picture is given, so the tool first has one drawn from the sound and only then encodes the
  // video.
  auto r = visualiser_audio(tests::HorsTache(), {son}, {{"style", "image"}}, {});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_echec());
  // The journal proves that the picture was really made; without this, the empty temporary folder
  // checked next would prove nothing.
  EXPECT_FALSE(tests::lire_fichier(d / "png").empty());
  EXPECT_TRUE(temp.entrees().empty());
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"png", "son.mp3"}));

  // The picture must be a regular file: a FIFO is refused before anything runs.
  ASSERT_EQ(::mkfifo((d / "fifo.png").c_str(), 0600), 0);
  auto fifo = visualiser_audio(tests::HorsTache(), {son},
                               {{"style", "image"}, {"image", (d / "fifo.png").string()}}, {});
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(afficher_erreur(fifo.erreur()),
            "non pris en charge : " + (d / "fifo.png").string() + " n'est pas un fichier");
  // A missing picture is an input/output error, distinct from the "not supported" answer given for
  // the FIFO.
  auto absente = visualiser_audio(tests::HorsTache(), {son},
                                  {{"style", "image"}, {"image", (d / "non.png").string()}}, {});
  ASSERT_FALSE(absente.ok());
  EXPECT_TRUE(absente.erreur().est_io());
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"fifo.png", "png", "son.mp3"}));
}

// Fixture for the tests that run the real FFmpeg. It adds the watched temporary folder and the
// means to read a colour back from a video, as a correct size alone would not show which picture
// was used.
class VitesseVisualiseurReel : public tests::MediaReelBase {
 protected:
  DossierTemporaire temp;
  VariableTemporaire tmpdir{"TMPDIR", temp.chemin().string()};
  // The colour of the picture's centre pixel at t seconds, "r,g,b".
  std::string centre(const fs::path& f, double t) {
    // Cuts a 2 x 2 square out of the middle and writes it to standard output as raw rgb24, so the
    // first three bytes are the red, green and blue of one pixel.
    auto r =
        lancer_binaire(hors_tache, "ffmpeg",
                       {"-v", "error", "-ss", nombre_fixe(t, 3), "-i", f.string(), "-frames:v", "1",
                        "-vf", "crop=2:2:iw/2:ih/2", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                       portee_media({f}));
    // An empty text stands for failure; proche() cannot parse it and answers false, so the
    // caller's check fails.
    if (!r.ok() || r.valeur().sortie_standard.size() < 3) return "";
    const auto& o = r.valeur().sortie_standard;
    // The cast matters where char is signed: a full 255 would otherwise print as -1.
    return std::to_string(uint8_t(o[0])) + ',' + std::to_string(uint8_t(o[1])) + ',' +
           std::to_string(uint8_t(o[2]));
  }
  // Lossy encoding and the conversion to YUV shift colours a little, so each channel may be off by
  // less than 40: "254,1,0" passes for pure red.
  static bool proche(const std::string& rgb, int r, int g, int b) {
    int x = -1, y = -1, z = -1;
    if (std::sscanf(rgb.c_str(), "%d,%d,%d", &x, &y, &z) != 3) return false;
    return std::abs(x - r) < 40 && std::abs(y - g) < 40 && std::abs(z - b) < 40;
  }
};

TEST_F(VitesseVisualiseurReel, VitesseDouble) {
  // The odd height and the yuv444p source put the even-size scaling to work: trunc(121 / 2) * 2
  // gives the 120 checked below.
  const auto clip = fabriquer("clip.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x121:r=25:d=3",
                                           "-f", "lavfi", "-i", "sine=d=3", "-c:v", "libx264",
                                           "-pix_fmt", "yuv444p", "-c:a", "aac", "-shortest"});
  auto r = appliquer_outil(tests::HorsTache(), "changeVideoSpeed", {clip}, {{"vitesse", 2}}, {},
                           entrees_outils());
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  ASSERT_EQ(r.valeur(), (Chemins{d / "clip Vitesse 2x.mp4"}));
  // Three seconds at double speed last 1.5; the margin leaves room for whole frames and audio
  // packets.
  EXPECT_NEAR(std::stod(sonde(r.valeur()[0], "format=duration")), 1.5, 0.2);
  EXPECT_EQ(sonde(r.valeur()[0], "stream=codec_type,width,height"), "video,160,120\naudio\n");
}

TEST_F(VitesseVisualiseurReel, FormesEtImages) {
  const auto son = fabriquer("voix.mp3", {"-f", "lavfi", "-i", "sine=f=300:d=1.5"});
  auto portrait = visualiser_audio(tests::HorsTache(), {son}, {{"forme", "portrait"}}, {});
  ASSERT_TRUE(portrait.ok()) << afficher_erreur(portrait.erreur());
  ASSERT_EQ(portrait.valeur(), (Chemins{d / "voix Visualiseur.mp4"}));
  EXPECT_EQ(sonde(portrait.valeur()[0], "stream=codec_type,width,height,r_frame_rate"),
            "video,1080,1920,30/1\naudio,0/0\n");

  // The same sound is used again while the first video is still there, so the new name takes the
  // number 2 instead of replacing it.
  auto fixe = visualiser_audio(tests::HorsTache(), {son}, {{"style", "image"}}, {});
  ASSERT_TRUE(fixe.ok()) << afficher_erreur(fixe.erreur());
  EXPECT_EQ(fixe.valeur()[0], d / "voix Visualiseur 2.mp4");
  // The audio stream has neither width nor height, which leaves an empty second line.
  EXPECT_EQ(sonde(fixe.valeur()[0], "stream=width,height"), "1920,1080\n\n");
  EXPECT_NEAR(std::stod(sonde(fixe.valeur()[0], "format=duration")), 1.5, 0.15);

  // "photo%d.png" is read as itself, not as the sequence that would show "photo1.png".
  fabriquer("photo%d.png", {"-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1", "-update", "1"});
  // The blue decoy: if "%d" were read as a sequence number, the centre would come out blue instead
  // of red.
  fabriquer("photo1.png", {"-f", "lavfi", "-i", "color=c=blue:s=64x48", "-frames:v", "1"});
  fabriquer("vert.gif", {"-f", "lavfi", "-i", "color=c=lime:s=64x48", "-frames:v", "1"});
  ASSERT_TRUE(convertir_image(hors_tache, d / "photo1.png", "heic", d / "bleu.heic").ok());
  const std::pair<std::string, std::array<int, 3>> images[] = {
      {"photo%d.png", {255, 0, 0}}, {"vert.gif", {0, 255, 0}}, {"bleu.heic", {0, 0, 255}}};
  for (const auto& [nom, rgb] : images) {
    auto v = visualiser_audio(
        tests::HorsTache(), {son},
        {{"style", "image"}, {"forme", "carre"}, {"image", (d / nom).string()}}, {});
    ASSERT_TRUE(v.ok()) << nom << " : " << afficher_erreur(v.erreur());
    EXPECT_EQ(sonde(v.valeur()[0], "stream=width,height"), "1080,1080\n\n") << nom;
    // Half a second lies well inside the 1.5 seconds of sound. A 64 x 48 picture fills 1080 x 810
    // of the square, so the centre is in the picture and not in the black bars.
    const auto c = centre(v.valeur()[0], 0.5);
    EXPECT_TRUE(proche(c, rgb[0], rgb[1], rgb[2])) << nom << " : " << c;
  }
  // Covers each call above, including those that had to convert the GIF and the HEIC first.
  EXPECT_TRUE(temp.entrees().empty());
}

}  // namespace
}  // namespace vireol
