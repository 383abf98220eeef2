/*
 * Tests media conversion at three levels. The first compares the FFmpeg argument lists, and the
 * rate worked out for a GIF, with expected values without running anything. The second runs the
 * whole conversion against shell scripts standing in for FFmpeg and FFprobe, to check retries,
 * progress and what remains on disk. The third converts small sources generated once for the suite
 * and probes the results; it is skipped when the programs are absent. In the last two, each test
 * has its own media folder, so listing that folder shows whether a conversion left a stray file.
 */
#include "moteurs/media/conversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::lire_fichier;
using tests::script;
using tests::VariableTemporaire;
using Liste = std::vector<std::string>;

// Frames the options of one case with what every command shares: the fixed head and input first,
// the output path last. FFmpeg applies options to the file that follows them, so the order is part
// of what is compared.
Liste avec_debut(const Liste& suite) {
  Liste arguments = {"-hide_banner", "-y", "-loglevel", "error", "-i", "file:/m/in.mkv"};
  arguments.insert(arguments.end(), suite.begin(), suite.end());
  arguments.push_back("/m/out.tmp");
  return arguments;
}

// Each row gives a target, what the probe found and whether a copy is asked for, then the exact
// options expected between input and output. The comparison covers the whole list, so an added,
// missing or moved argument fails the row.
TEST(ArgumentsConversion, LignesCompletesParCible) {
  InfosMedia musique;
  musique.audio = true;
  // The stream index of the cover within the file, not a count: 1 here is what becomes "-map 0:1"
  // in the expected options.
  musique.pochette = 1;
  InfosMedia film;
  film.video = film.audio = true;
  InfosMedia muet;
  muet.video = true;
  const Liste pochette = {"-map", "0:1", "-c:v", "copy", "-disposition:v", "attached_pic"};
  // Takes its first list by value, so pochette and the other shared pieces stay intact from one
  // row to the next.
  auto plus = [](Liste a, const Liste& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Rounds both sides down to even numbers: 161x121 becomes 160x120, and a size that is already
  // even does not change. The yuv420p pictures used with H.264 need even sides.
  const Liste pair = {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2"};
  struct Cas {
    const char* cible;
    // A reference to one of the three descriptions declared above, which must outlive the table.
    const InfosMedia& infos;
    bool copie;
    Liste attendu;
  };
  // The copy flag counts for mkv but not for mp4: the mp4 row passes true and still expects the
  // scaling and the codec options. The copied mkv rows carry no filter, since FFmpeg cannot filter
  // a stream it copies. Audio targets expect "-vn" when there is no cover or, as with wav and ogg,
  // when the cover is not kept.
  const Cas cas[] = {
      {"mp3", musique, false,
       plus(plus({"-map", "0:a:0"}, pochette), {"-c:a", "libmp3lame", "-q:a", "2"})},
      {"m4a", musique, false, plus(plus({"-map", "0:a:0"}, pochette), {"-c:a", "aac", "-b:a", "192k"})},
      {"flac", musique, false, plus(plus({"-map", "0:a:0"}, pochette), {"-c:a", "flac"})},
      {"aiff", musique, false,
       plus(plus({"-map", "0:a:0"}, pochette), {"-write_id3v2", "1", "-c:a", "pcm_s16be"})},
      {"wav", musique, false, {"-map", "0:a:0", "-vn", "-c:a", "pcm_s16le"}},
      {"ogg", musique, false, {"-map", "0:a:0", "-vn", "-c:a", "libvorbis", "-q:a", "5"}},
      {"opus", film, false, {"-map", "0:a:0", "-vn", "-c:a", "libopus", "-b:a", "128k"}},
      {"wma", film, false, {"-map", "0:a:0", "-vn", "-c:a", "wmav2", "-b:a", "192k"}},
      {"mp3", film, false, {"-map", "0:a:0", "-vn", "-c:a", "libmp3lame", "-q:a", "2"}},
      {"gif", film, false,
       {"-filter_complex",
        "[0:v]fps=12:eof_action=pass,scale='min(480,iw)':-1:flags=lanczos,split[a][b];"
        "[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=bayer:bayer_scale=4",
        "-an", "-loop", "0"}},
      {"mkv", film, true, {"-map", "0:v:0", "-map", "0:a:0", "-c", "copy"}},
      {"mkv", muet, true, {"-map", "0:v:0", "-c", "copy"}},
      {"mkv", film, false, plus(plus({"-map", "0:v:0", "-map", "0:a:0"}, pair), arguments_codec("mkv"))},
      {"mp4", muet, true, plus(plus({"-map", "0:v:0"}, pair), arguments_codec("mp4"))},
      {"wmv", film, false,
       plus(plus({"-map", "0:v:0", "-map", "0:a:0"}, pair),
            {"-c:v", "wmv2", "-q:v", "4", "-c:a", "wmav2", "-b:a", "128k"})},
  };
  for (const auto& c : cas)
    EXPECT_EQ(arguments_conversion("/m/in.mkv", c.cible, c.infos, "/m/out.tmp", c.copie),
              avec_debut(c.attendu))
        << c.cible;

  // A cover stored before the video is never taken for the picture.
  InfosMedia couvert = film;
  // Rank among the video streams, counted from 0: 1 selects the second one, written 0:v:1.
  couvert.rang_video = 1;
  const auto mov = arguments_conversion("/m/in.mkv", "mov", couvert, "/m/out.tmp");
  const auto gif = arguments_conversion("/m/in.mkv", "gif", couvert, "/m/out.tmp");
  EXPECT_EQ(tests::valeur_apres(mov, "-map"), "0:v:1");
  // The first 14 characters are the stream label (7) and "fps=12:" (7), enough to show which
  // stream feeds the filter.
  EXPECT_EQ(tests::valeur_apres(gif, "-filter_complex").substr(0, 14), "[0:v:1]fps=12:");
}

// The rate of a GIF: the delays' greatest common divisor as its period, never under 10 ms.
TEST(ArgumentsConversion, CadenceDUnGif) {
  struct Cas {
    std::vector<uint64_t> delais;
    uint64_t periode, images;
    const char* filtre;
  };
  // Row one: the divisor of 100, 250, 40 and 1000 is 10 ms and the delays add up to 1390 ms, so
  // 139 pictures at 100 per second. A single delay of 30 ms gives 1000/30, kept as the exact
  // fraction 100/3. Two delays of 5 ms have 5 as divisor, raised to 10, which leaves one picture
  // for the 10 ms in all.
  const Cas cas[] = {
      {{100, 250, 40, 1000}, 10, 139, "fps=100/1,"},
      {{100, 100, 500}, 100, 7, "fps=10/1,"},
      {{40, 60, 60}, 20, 8, "fps=50/1,"},
      {{30}, 30, 1, "fps=100/3,"},
      {{5, 5}, 10, 1, "fps=100/1,"},
  };
  InfosMedia gif;
  gif.video = true;
  gif.codec_video = "gif";
  for (const auto& c : cas) {
    const auto cadence = cadence_gif(c.delais);
    // Stops the test here, because the lines below dereference the result.
    ASSERT_TRUE(cadence) << c.filtre;
    EXPECT_EQ(cadence->periode_ms, c.periode) << c.filtre;
    EXPECT_EQ(cadence->images, c.images) << c.filtre;
    const auto a = arguments_conversion("/m/in.gif", "mp4", gif, "/m/out.tmp", false, cadence);
    EXPECT_EQ(tests::valeur_apres(a, "-vf"), std::string(c.filtre) + "scale=trunc(iw/2)*2:trunc(ih/2)*2");
  }
  // With no delays there is no rate at all, rather than a rate of zero. The duration checked next
  // is in seconds, while the delays are in milliseconds.
  EXPECT_FALSE(cadence_gif({}));
  EXPECT_NEAR(cadence_gif({100, 250, 40, 1000})->duree, 1.39, 1e-12);
}

// Conversions run by stand-ins for FFmpeg and FFprobe that log their arguments.
class ConversionSimulee : public ::testing::Test {
 protected:
  // The probe prints the same answer whatever file it is given: a picture, a sound and 4 s. The
  // tests can therefore use a few letters of text as their "clip.avi".
  void SetUp() override {
    script(outils, "ffmpeg/ffprobe",
           "printf '%s' '{\"streams\":[{\"index\":0,\"codec_type\":\"video\"},"
           "{\"index\":1,\"codec_type\":\"audio\"}],\"format\":{\"duration\":\"4\"}}'");
  }
  void ffmpeg(const std::string& corps) {
    script(outils, "ffmpeg/ffmpeg",
           "echo \"$*\" >> '" + (outils / "journal").string() + "'\n"
           "for a; do dernier=$a; done\n" + corps);
  }
  // Returns one entry per run of the encoder, in the order of the runs. A line counts only once
  // its newline is read, which echo always writes.
  Liste journal() const {
    Liste lignes;
    std::string texte = lire_fichier(outils / "journal"), ligne;
    for (char c : texte) {
      if (c != '\n') { ligne += c; continue; }
      lignes.push_back(ligne);
      ligne.clear();
    }
    return lignes;
  }

  // Declared before the variable below, whose initial value is this folder's path; members are
  // built in order of declaration and destroyed in reverse.
  DossierTemporaire outils;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // The stand-ins keep their journals in the test's folders: unconfined (the runner's confinement
  // has tests of its own).
  VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};
  // Kept apart from the tools' folder, so that its listing holds only sources and outputs, not
  // scripts or the journal.
  DossierTemporaire media;
  std::vector<float> fractions;
  RappelProgression rappel = [this](float f) { fractions.push_back(f); };
};

TEST_F(ConversionSimulee, CopieMkvRateeReencodee) {
  // The copy writes half a file and fails; the re-encoding then writes the same path.
  ffmpeg(
      "case \"$*\" in *'-c copy'*) echo moitie > \"$dernier\"; echo 'copie impossible' >&2; "
      "exit 1;; esac\n"
      "echo out_time_us=2000000; echo video > \"$dernier\"");
  const fs::path entree = media.ecrire("clip.avi", "avi");
  auto r = convertir_media(tests::HorsTache(), entree, "mkv", rappel);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur(), std::vector<fs::path>{media / "clip.mkv"});
  EXPECT_EQ(lire_fichier(media / "clip.mkv"), "video\n");
  // The half file of the failed copy must not remain under any name.
  EXPECT_EQ(media.entrees(), (Liste{"clip.avi", "clip.mkv"}));
  auto lignes = journal();
  ASSERT_EQ(lignes.size(), 2u);
  // The space after "copy" matters: it matches the option that copies every stream, as a whole
  // word.
  EXPECT_NE(lignes[0].find("-map 0:v:0 -map 0:a:0 -c copy "), std::string::npos) << lignes[0];
  EXPECT_NE(lignes[1].find("-c:v libx264"), std::string::npos) << lignes[1];
  // The failed copy ends at 1, the re-encoding starts again (4 s probed, 2 s written).
  EXPECT_EQ(fractions, (std::vector<float>{1.f, 0.5f, 1.f}));
}

// The encoder writes part of its output before failing, so both the partial file and the mp4
// already present are at stake: the first must vanish, the second must keep its content.
TEST_F(ConversionSimulee, EchecNeLaisseRien) {
  ffmpeg("echo partiel > \"$dernier\"; echo 'Encoder not found' >&2; exit 3");
  const fs::path entree = media.ecrire("clip.avi", "avi");
  media.ecrire("clip.mp4", "déjà là");
  // One run for mp4 and two for mkv, the copy and then the re-encoding, make the three journal
  // lines counted at the end.
  for (const char* cible : {"mp4", "mkv"}) {
    auto r = convertir_media(tests::HorsTache(), entree, cible, rappel);
    ASSERT_FALSE(r.ok()) << cible;
    EXPECT_EQ(afficher_erreur(r.erreur()), "ffmpeg a échoué (code 3) : Encoder not found");
  }
  EXPECT_EQ(media.entrees(), (Liste{"clip.avi", "clip.mp4"}));
  EXPECT_EQ(lire_fichier(media / "clip.mp4"), "déjà là");
  // Only mkv gets a second run.
  EXPECT_EQ(journal().size(), 3u);
}

// Real conversions of tiny generated sources, checked with FFprobe.
class ConversionReelle : public ::testing::Test {
 protected:
  // Generates the sources once for all the tests of the class. If a program is missing, sources
  // stays null, which SetUp reads as a reason to skip; if a generation fails, the folder exists
  // but pret stays false, which is a failure.
  static void SetUpTestSuite() {
    if (!tests::programme_present("ffmpeg") || !tests::programme_present("ffprobe")) return;
    sources = std::make_unique<DossierTemporaire>();
    const DossierTemporaire& d = *sources;
    const Liste debut = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    auto faire = [&](Liste suite) {
      Liste arguments = debut;
      arguments.insert(arguments.end(), suite.begin(), suite.end());
      return tests::executer(arguments) == 0;
    };
    // The three sources each serve a purpose: a song with a one-picture cover, a film with two
    // sound tracks of which one must be kept, and a silent clip with odd sides. The chain stops at
    // the first command that fails.
    pret = faire({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-f", "lavfi", "-i",
                  "color=c=red:s=64x64:d=1", "-map", "0:a", "-map", "1:v", "-frames:v", "1",
                  "-c:a", "libmp3lame", "-c:v", "mjpeg", "-disposition:v:0", "attached_pic",
                  (d / "chanson.mp3").string()}) &&
           faire({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi",
                  "-i", "sine=frequency=440:duration=2", "-f", "lavfi", "-i",
                  "sine=frequency=880:duration=2", "-map", "0", "-map", "1", "-map", "2", "-c:v",
                  "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                  (d / "film.mp4").string()}) &&
           faire({"-f", "lavfi", "-i", "testsrc=size=161x121:rate=25:duration=1", "-c:v", "ffv1",
                  (d / "impair.mkv").string()});
  }
  static void TearDownTestSuite() { sources.reset(); }

  void SetUp() override {
    // Must come before the check of pret, which is also false when the programs are absent and
    // would turn a skip into a failure.
    if (!sources) GTEST_SKIP() << "ffmpeg absent";
    ASSERT_TRUE(pret) << "sources non générées";
  }

  // Copies a source into this test's folder.
  fs::path source(const std::string& nom) {
    // Without an overwrite option this throws if the file is already there, so each name can be
    // copied once per test.
    fs::copy_file(*sources / nom, dossier / nom);
    return dossier / nom;
  }

  static std::unique_ptr<DossierTemporaire> sources;
  static bool pret;
  DossierTemporaire dossier;
  std::vector<float> fractions;
};

std::unique_ptr<DossierTemporaire> ConversionReelle::sources;
bool ConversionReelle::pret = false;

// "type:codec[:WxH][:pochette]" for each stream, in order.
std::string flux_de(const fs::path& fichier) {
  auto r = lancer_binaire(hors_tache, "ffprobe",
                          {"-v", "error", "-show_entries",
                           "stream=codec_type,codec_name,width,height:"
                           "stream_disposition=attached_pic",
                           "-of", "json", entree_ffmpeg(fichier)},
                          portee_media({fichier}));
  // The error takes the place of the description, so the caller's comparison fails and shows it.
  if (!r.ok()) return afficher_erreur(r.erreur());
  std::string texte;
  const auto sonde = nlohmann::json::parse(r.valeur().sortie_standard);
  for (const auto& f : sonde["streams"]) {
    if (!texte.empty()) texte += ' ';
    texte += f.value("codec_type", "?") + ":" + f.value("codec_name", "?");
    if (f.contains("width") && f.value("codec_type", "") == "video")
      texte += ":" + std::to_string(f["width"].get<int>()) + "x" +
               std::to_string(f["height"].get<int>());
    if (f["disposition"].value("attached_pic", 0) == 1) texte += ":pochette";
  }
  return texte;
}

TEST_F(ConversionReelle, ChaqueCibleDuCatalogue) {
  struct Cas {
    const char* source;
    const char* cible;
    const char* flux;
  };
  // Covers survive into mp3-like containers only; one audio track; even sizes.
  const Cas cas[] = {
      {"chanson.mp3", "m4a", "audio:aac video:mjpeg:64x64:pochette"},
      {"chanson.mp3", "flac", "audio:flac video:mjpeg:64x64:pochette"},
      {"chanson.mp3", "aiff", "audio:pcm_s16be video:mjpeg:64x64:pochette"},
      {"chanson.mp3", "wav", "audio:pcm_s16le"},
      {"chanson.mp3", "ogg", "audio:vorbis"},
      {"chanson.mp3", "opus", "audio:opus"},
      {"chanson.mp3", "wma", "audio:wmav2"},
      {"film.mp4", "mp3", "audio:mp3"},
      {"film.mp4", "mov", "video:h264:160x120 audio:aac"},
      {"film.mp4", "mkv", "video:h264:160x120 audio:aac"},
      {"film.mp4", "webm", "video:vp9:160x120 audio:opus"},
      {"film.mp4", "avi", "video:mpeg4:160x120 audio:mp3"},
      {"film.mp4", "wmv", "video:wmv2:160x120 audio:wmav2"},
      {"film.mp4", "gif", "video:gif:160x120"},
      {"impair.mkv", "mp4", "video:h264:160x120"},
  };
  std::vector<std::string> couvertes;
  // The copies are made once, before the loop, and the final count of the folder relies on it: 3
  // sources and one output per row, 18 files. Rows must therefore give distinct output names.
  for (const char* nom : {"chanson.mp3", "film.mp4", "impair.mkv"}) source(nom);
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.cible);
    const auto cibles = cibles_de(*extension_de(c.source));
    EXPECT_NE(std::find(cibles.begin(), cibles.end(), c.cible), cibles.end());
    // The vector is shared by all rows; without this, the final 1 of the previous row could pass
    // for this one's.
    fractions.clear();
    auto r = convertir_media(tests::HorsTache(), dossier / c.source, c.cible,
                             [this](float f) { fractions.push_back(f); });
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const fs::path attendu = dossier / (fs::path(c.source).stem().string() + "." + c.cible);
    EXPECT_EQ(r.valeur(), std::vector<fs::path>{attendu});
    EXPECT_EQ(flux_de(attendu), c.flux);
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.f);
    couvertes.push_back(c.cible);
  }
  // Every audio and video target of the catalogue is converted above.
  for (const char* ext : {"mp3", "mp4", "gif"})
    for (auto cible : cibles_de(ext))
      EXPECT_NE(std::find(couvertes.begin(), couvertes.end(), cible), couvertes.end()) << cible;
  // Nothing but the sources and the outputs is left in the folder.
  EXPECT_EQ(dossier.entrees().size(), 3 + std::size(cas));

  auto gif = sonder_media(hors_tache, dossier / "film.gif");
  ASSERT_TRUE(gif.ok());
  // GIF delays are stored in hundredths of a second, so a period of 1/12 s is only approached,
  // hence the tolerance.
  EXPECT_NEAR(gif.valeur().ips, 12, 0.05);
  EXPECT_FALSE(gif.valeur().audio);
}

TEST_F(ConversionReelle, SondeDUneMusiqueAvecPochette) {
  auto r = sonder_media(hors_tache, *sources / "chanson.mp3");
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_TRUE(r.valeur().audio);
  // The cover is a video stream for FFmpeg, but it must be reported as a cover, not as a picture.
  // Its index is 1 because the sound was mapped first.
  EXPECT_FALSE(r.valeur().video);
  EXPECT_EQ(r.valeur().pochette, std::optional<uint32_t>(1));
  EXPECT_EQ(r.valeur().frequence, 44100u);
  EXPECT_NEAR(r.valeur().duree, 2, 0.1);
  EXPECT_EQ(r.valeur().taille, fs::file_size(*sources / "chanson.mp3"));
}

TEST_F(ConversionReelle, RefusSansSonOuSansImage) {
  const fs::path muet = source("impair.mkv");
  const fs::path chanson = source("chanson.mp3");
  auto sans_son = convertir_media(tests::HorsTache(), muet, "mp3", {});
  ASSERT_FALSE(sans_son.ok());
  EXPECT_EQ(afficher_erreur(sans_son.erreur()), "non pris en charge : " + muet.string() +
                                                    " n'a pas de son");
  // The song does hold a cover, which is not enough to make a video of it.
  auto sans_image = convertir_media(tests::HorsTache(), chanson, "mp4", {});
  ASSERT_FALSE(sans_image.ok());
  EXPECT_EQ(afficher_erreur(sans_image.erreur()), "non pris en charge : " + chanson.string() +
                                                      " n'a pas d'image");
  EXPECT_EQ(dossier.entrees(), (Liste{"chanson.mp3", "impair.mkv"}));

  // The extension promises sound and the content is plain text: the refusal has to come from
  // reading the file, not from its name.
  const fs::path texte = dossier.ecrire("faux.mp3", "pas du son");
  auto illisible = convertir_media(tests::HorsTache(), texte, "wav", {});
  ASSERT_FALSE(illisible.ok());
  EXPECT_EQ(afficher_erreur(illisible.erreur()),
            "non pris en charge : faux.mp3 n'est pas un fichier audio ou vidéo lisible");
  EXPECT_EQ(dossier.entrees(), (Liste{"chanson.mp3", "faux.mp3", "impair.mkv"}));
}

// An animated GIF gives each picture its own delay: the last one's is kept in every video
// container (five pictures, 0.1 s each and then 0.5 s: 0.9 s in all).
TEST_F(ConversionReelle, GifAnimeGardeLaDureeDeSaDerniereImage) {
  if (!tests::programme_present("convert")) GTEST_SKIP() << "ImageMagick absent";
  const fs::path gif = dossier / "anime.gif";
  // ImageMagick counts delays in hundredths of a second, and each "-delay" applies to the pictures
  // after it: 10 for the first four, 50 for the black one.
  ASSERT_EQ(tests::executer({"convert", "-delay", "10", "-size", "40x30", "xc:red", "xc:green",
                             "xc:blue", "xc:yellow", "-delay", "50", "xc:black", "-loop", "0",
                             gif.string()}),
            0);
  for (const char* cible : {"mp4", "mov", "webm", "avi", "wmv"}) {
    SCOPED_TRACE(cible);
    auto r = convertir_media(tests::HorsTache(), gif, cible, {});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    // Asks for the duration alone, without section or key names, so that the output can be read
    // directly as a number.
    auto video = lancer_binaire(hors_tache, "ffprobe",
                                {"-v", "error", "-show_entries", "format=duration", "-of",
                                 "csv=p=0", entree_ffmpeg(r.valeur().at(0))},
                                portee_media({r.valeur().at(0)}));
    ASSERT_TRUE(video.ok());
    // By the rule of the rate test above, the divisor of these delays is 100 ms, so 9 pictures at
    // 10 per second. A last picture cut to one period would give 0.5 s, far outside the tolerance.
    EXPECT_NEAR(std::stod(video.valeur().sortie_standard), 0.9, 0.03);
  }
}

}  // namespace
}  // namespace vireol
