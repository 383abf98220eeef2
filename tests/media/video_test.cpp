#include "moteurs/media/video.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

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
using tests::DossierTemporaire;
using tests::lire_fichier;
using tests::script;
using tests::VariableTemporaire;
using Liste = std::vector<std::string>;
using options::StyleMasque;
using options::ZoneVideo;

// The four arguments that open the expected commands. A test that slices a command from index 4
// relies on this count.
const Liste debut{"-hide_banner", "-y", "-loglevel", "error"};
// Takes its first list by value, so appending works on a copy and the shared prefix stays as it
// is.
Liste plus(Liste a, const Liste& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ArgumentsVideo, ExtraitEtRognage) {
  // The end time becomes a length: 42.5 - 12.5 gives "-t 30.000000". "-ss" stands before "-i", so
  // it seeks in the input instead of decoding and dropping 12.5 s. The scale filter rounds both
  // sides down to even numbers, which yuv420p needs with libx264.
  EXPECT_EQ(arguments_extrait("/v/in.mp4", "/v/out.mp4", "mp4", 12.5, 42.5, true, 0),
            plus(debut, {"-ss", "12.500000", "-i", "file:/v/in.mp4", "-t", "30.000000", "-map",
                         "0:v:0", "-map", "0:a:0", "-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2",
                         "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt",
                         "yuv420p", "-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart",
                         "/v/out.mp4"}));
  // A cover stored before the video: the video's own rank is mapped.
  // From 0, no seek at all.
  const auto depuis_zero = arguments_extrait("/v/in.mkv", "/v/o.mkv", "gif", 0, 1, false, 1);
  // Skips the four common arguments and compares the next six: with a start of 0 the input comes
  // at once, and the last argument of the call, 1, ends up in "0:v:1".
  EXPECT_EQ(Liste(depuis_zero.begin() + 4, depuis_zero.begin() + 10),
            (Liste{"-i", "file:/v/in.mkv", "-t", "1.000000", "-map", "0:v:1"}));
  // Odd sizes go down to the even number below: 641 × 481 becomes 640 × 480, while the corner
  // stays at (100, 50).
  const auto r = rectangle_rognage({100, 50, 641, 481}, 1920, 1080);
  EXPECT_EQ(r, (RectangleRognage{100, 50, 640, 480}));
  // "0:a?" maps the sound tracks if there are some and does not fail without them; they are
  // copied, since a crop touches only the picture.
  EXPECT_EQ(arguments_rogner("/v/in.mkv", r, "gif", 0, "/v/o.gif"),
            plus(debut, {"-i", "file:/v/in.mkv", "-map", "0:v:0", "-map", "0:a?", "-vf",
                         "crop=640:480:100:50", "-c:a", "copy", "/v/o.gif"}));
  // A requested crop, the size of the source picture, and the rectangle that must come out.
  struct Cas {
    options::OptionsRognageVideo o;
    uint32_t w, h;
    RectangleRognage attendu;
  };
  // In turn: a crop larger than the picture shrinks to it; a corner beyond the right edge comes
  // back to 1280 - 2 = 1278, which leaves the smallest width of 2; an empty size grows to 2 × 2; a
  // picture of 1 × 0 still gives a 2 × 2 rectangle at the origin.
  const Cas cas[] = {
      {{0, 0, 5000, 5000}, 1280, 720, {0, 0, 1280, 720}},
      {{5000, 0, 100, 100}, 1280, 720, {1278, 0, 2, 100}},
      {{10, 10, 0, 0}, 1280, 720, {10, 10, 2, 2}},
      {{3, 3, 10, 10}, 1, 0, {0, 0, 2, 2}},  // no wrap under 2 pixels
  };
  // The table's width and height are the picture's, passed after the request.
  for (const auto& c : cas) EXPECT_EQ(rectangle_rognage(c.o, c.w, c.h), c.attendu);
}

TEST(ArgumentsVideo, ListesDeCoupes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using V = std::vector<double>;
  // Points come back sorted, with 0 and the duration added as outer bounds. At 25 per second a
  // picture lasts 0.04 s: 30.02 is only 0.02 s after 30 and 89.98 only 0.02 s before the end, so
  // both are dropped.
  EXPECT_EQ(liste_coupes({60, 30, 30.02, 89.98}, std::nullopt, 90, 25), (V{0, 30, 60, 90}));
  // NaN compares false with everything, which would leave a sort without a valid order, so it has
  // to go before sorting. The negative point falls outside the film and goes too.
  EXPECT_EQ(liste_coupes({nan, 60, -1, 30, 30.02, nan, 89.98}, std::nullopt, 90, 25),
            (V{0, 30, 60, 90}));
  // A count of parts wins over the listed point: 90 / 3 puts cuts at 30 and 60, and 10 is ignored.
  EXPECT_EQ(liste_coupes({10}, 3, 90, 25), (V{0, 30, 60, 90}));
  // One part asks for no division, so the listed point is used again.
  EXPECT_EQ(liste_coupes({10}, 1, 90, 25), (V{0, 10, 90}));
  // The largest 32-bit count is held to one clip per picture: 3 s × 25 = 75 clips, hence 76
  // bounds.
  EXPECT_EQ(liste_coupes({}, 4294967295u, 3, 25).size(), 76u);     // 75 clips of one frame
  // With a rate of 0 there is no picture length to divide by; 20 clips in 1 s means a shortest
  // clip of 0.05 s.
  EXPECT_EQ(liste_coupes({}, 4294967295u, 1, 0).size(), 21u);      // rate unknown: 20 clips
  // Both points lie within one picture of an outer bound, so no cut is left and the film stays
  // whole.
  EXPECT_EQ(liste_coupes({0.01, 89.99}, std::nullopt, 90, 25), (V{0, 90}));
  // Cuts on the start of a picture: 9.623 s (a sound a little longer) in three at 25 per second;
  // a first picture 0.5 s in; two points within one picture; a rate unknown.
  const auto calees = caler_coupes({0, 3.2077, 6.4153, 9.623}, 0, 25);
  // Stops here if a bound is missing, since the next lines index the list.
  ASSERT_EQ(calees.size(), 4u);
  EXPECT_NEAR(calees[1], 3.2, 1e-9);
  EXPECT_NEAR(calees[2], 6.4, 1e-9);
  // The last bound is the end of the film, not a cut: it is kept exactly, even though no picture
  // starts there.
  EXPECT_EQ(calees[3], 9.623);
  // Pictures are counted from the first one: (1.01 - 0.5) × 10 = 5.1 goes to picture 5, at 0.5 + 5
  // / 10 = 1.0.
  EXPECT_NEAR(caler_coupes({0, 1.01, 2}, 0.5, 10).at(1), 1.0, 1e-9);
  // 1.01 and 1.03 both land on 1.0 and count once, which avoids a clip of no length.
  EXPECT_EQ(caler_coupes({0, 1.01, 1.03, 2}, 0, 10).size(), 3u);
  // 1.99 × 10 = 19.9 goes to picture 20, which is the end itself, so the cut disappears.
  EXPECT_EQ(caler_coupes({0, 1.99, 2}, 0, 10), (V{0, 2}));
  // A rate of 0 gives no grid to snap to, so the points come back unchanged.
  EXPECT_EQ(caler_coupes({0, 1.01, 2}, 0, 0), (V{0, 1.01, 2}));
  EXPECT_EQ(radical_clip("/v/film.mp4"), "film");
  // A byte that is not valid UTF-8 passes through as it is instead of raising an error.
  EXPECT_EQ(radical_clip("/v/\xff.mp4"), "\xff");
  // A leading dot starts the name and not an extension, so the stem is not empty.
  EXPECT_EQ(radical_clip("/v/.cache"), ".cache");
}

// Pins the filter graphs for both masking styles, then the clamping of zones, their time spans,
// the blur radius and the accepted colours.
TEST(ArgumentsVideo, Masquage) {
  options::OptionsMasquageVideo o;
  o.zones = {ZoneVideo{40, 30, 200, 100, std::nullopt, std::nullopt}};
  // With neither style nor colour given, the zone is filled with opaque black. The final scale to
  // even sides feeds the output label [v].
  EXPECT_EQ(graphe_masquage(o, 1280, 720).valeur(),
            "[0:v:0]drawbox=x=40:y=30:w=200:h=100:color=0x000000@1:t=fill,"
            "scale=trunc(iw/2)*2:trunc(ih/2)*2[v]");
  o.style = StyleMasque::flou;
  o.couleur = "rouge";  // ignored when blurring
  // A blur needs the picture once as a background and once per zone: the copy is cropped to the
  // zone, blurred, then laid back at the zone's own corner. "20:3" is a radius of 20 applied three
  // times.
  EXPECT_EQ(graphe_masquage(o, 1280, 720).valeur(),
            "[0:v:0]split=2[f0][c1];[c1]crop=200:100:40:30,boxblur=20:3[b1];[f0][b1]"
            "overlay=40:30[f1];[f1]scale=trunc(iw/2)*2:trunc(ih/2)*2[v]");
  // The list of three copies is built before the assignment replaces the vector, so reading
  // o.zones[0] on the right is valid.
  o.zones = {o.zones[0], o.zones[0], o.zones[0]};
  // Three zones need four copies from the split. The overlays are chained, [f0] to [f3], so each
  // one builds on the zones already hidden. The last argument, 1, selects the video stream of that
  // rank.
  const std::string trois = graphe_masquage(o, 1280, 720, 1).valeur();
  EXPECT_TRUE(trois.starts_with("[0:v:1]split=4[f0][c1][c2][c3];")) << trois;
  EXPECT_NE(trois.find("[f2][b3]overlay=40:30[f3];[f3]scale"), std::string::npos) << trois;

  // Zones are at least 8 pixels a side and are pushed back inside the picture: 4 × 4 at (1276,
  // 716) becomes 8 × 8 at 1280 - 8 = 1272 and 720 - 8 = 712. A zone lying fully to the right keeps
  // its height of 100 and an 8-pixel strip at the edge.
  EXPECT_EQ(borner_zones({{1276, 716, 4, 4, {}, {}}, {2000, 50, 300, 100, {}, {}}}, 1280, 720),
            (std::vector<ZoneBornee>{{1272, 712, 8, 8, ""}, {1272, 50, 8, 100, ""}}));
  // Optional start and end of a zone, and the filter option they must produce.
  struct Temps {
    std::optional<double> debut, fin;
    const char* activation;
  };
  // A missing end becomes a time of a billion seconds, beyond the end of a film, and a missing
  // start becomes 0. With neither, the zones above get an empty option and stay hidden throughout.
  const Temps temps[] = {
      {2, {}, ":enable='between(t,2.000000,1000000000.000000)'"},
      {{}, 5, ":enable='between(t,0.000000,5.000000)'"},
      {2, 5.5, ":enable='between(t,2.000000,5.500000)'"},
      {5.5, 2, ":enable='between(t,2.000000,5.500000)'"},  // reversed: the span is hidden all the same
  };
  for (const auto& t : temps)
    EXPECT_EQ(borner_zones({{0, 0, 10, 10, t.debut, t.fin}}, 100, 100)[0].activation, t.activation);
  // The radius follows the shorter side. The four cases fit a quarter of it, rounded down, less
  // one, held between 1 and 20: 30 gives 7 - 1 = 6, 40 gives 9, 100 gives 24 cut to 20, 5 gives 0
  // raised to 1. Boxblur refuses a radius above half the side of a plane, and subsampled chroma
  // planes are already half as wide.
  for (auto [l, h, r] : {std::tuple{30u, 100u, 6u}, {40u, 400u, 9u}, {200u, 100u, 20u}, {5u, 5u, 1u}})
    EXPECT_EQ(rayon_flou(l, h), r);

  o.style = StyleMasque::plein;
  o.zones = {o.zones[0]};
  // The comma expression sets the colour, then passes the options on. "#" becomes "0x" and the
  // case of the digits is kept.
  for (const char* c : {"#FfA0b1"})
    EXPECT_NE(graphe_masquage((o.couleur = c, o), 1280, 720).valeur().find("color=0xFfA0b1@1"),
              std::string::npos);
  // Refused in turn: a colour name, the three-digit form, a digit that is not hexadecimal, a
  // missing "#", and one digit too many.
  for (const char* c : {"rouge", "#f80", "#12345g", "123456", "#1234567"}) {
    o.couleur = c;
    auto r = graphe_masquage(o, 1280, 720);
    ASSERT_FALSE(r.ok()) << c;
    EXPECT_EQ(afficher_erreur(r.erreur()), std::string("non pris en charge : couleur ") + c);
  }
  // No input file is given either, yet the error is about the zones: an empty list is refused
  // before the files matter.
  EXPECT_EQ(
      afficher_erreur(
          masquer_video(tests::HorsTache(), {}, {{"zones", nlohmann::json::array()}}, {}).erreur()),
      "non pris en charge : aucune zone à masquer");
}

// The first film sets the size and rate for the whole join, and a film without sound gets silence.
TEST(ArgumentsVideo, GrapheDAssemblage) {
  InfosMedia a, b;
  a.video = b.video = true;
  a.largeur = 1280, a.hauteur = 720, a.ips = 25, a.audio = true;
  // The second film has a length but no sound, size or rate: its 12 s give the length of the
  // silence made for it.
  b.duree = 12;
  // Concat wants the same streams in each part, with matching formats. Hence the shared scale,
  // padding, pixel aspect and rate, the 48 kHz stereo sound, and the alternating order
  // [v0][a0][v1][a1].
  EXPECT_EQ(graphe_assemblage({a, b}),
            "[0:v:0]scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2,"
            "setsar=1,fps=25.000000,format=yuv420p[v0];[0:a:0]aformat=sample_rates=48000:"
            "channel_layouts=stereo[a0];[1:v:0]scale=1280:720:force_original_aspect_ratio=decrease,"
            "pad=1280:720:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=25.000000,format=yuv420p[v1];anullsrc="
            "r=48000:cl=stereo,atrim=duration=12.000000[a1];[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]");
  // An odd first size is rounded down for the join as well, 1279 × 719 to 1278 × 718, and 30000 /
  // 1001 is written with six decimals.
  a.largeur = 1279, a.hauteur = 719, a.ips = 30000.0 / 1001;
  const auto g = graphe_assemblage({a});
  EXPECT_NE(g.find("scale=1278:718:"), std::string::npos);
  EXPECT_NE(g.find("fps=29.970030,"), std::string::npos);
}

// A stand-in FFmpeg that fails on the second clip: the folder goes; progress follows the source.
TEST(DecoupeBouchon, ClipEnEchecRetireLeDossier) {
  DossierTemporaire outils, d;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // The stand-ins keep their journals in the test's folders: unconfined (the runner's confinement
  // has tests of its own).
  VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};
  // The source lasts 90 s, each clip 30.
  script(outils, "ffmpeg/ffprobe",
         "case \"$*\" in *vireol-tmp*) d=30;; *) d=90;; esac\n"
         "echo '{\"streams\":[{\"index\":0,\"codec_type\":\"video\",\"width\":64,\"height\":48,"
         "\"avg_frame_rate\":\"25/1\"}],\"format\":{\"duration\":\"'$d'\"}}'");
  // The loop leaves the last argument, the output path, in "sortie". The second clip is recognised
  // by its temporary name and fails before writing anything; the others report 15 s done and write
  // a small file.
  script(outils, "ffmpeg/ffmpeg",
         "for a; do sortie=$a; done\ncase \"$sortie\" in *\" 2.vireol-tmp.\"*) exit 1;; esac\n"
         "echo out_time_us=15000000\nprintf clip > \"$sortie\"");
  const auto film = d.ecrire("film.mp4", "x");
  std::vector<float> progres;
  auto r = decouper_video(tests::HorsTache(), {film}, {{"parts", 3}},
                          [&](float f) { progres.push_back(f); });
  ASSERT_FALSE(r.ok());
  // A failed run is a failure, not an unsupported request, which has its own kind of error.
  EXPECT_TRUE(r.erreur().est_echec());
  // The first clip had been written before the second failed, so this shows that finished clips go
  // too.
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"film.mp4"}));
  // The values read next need three reports. They are shares of the whole film: 15 / 90, then 30 /
  // 90 once the first clip is done, then 60 / 90.
  ASSERT_GE(progres.size(), 3u);
  EXPECT_NEAR(progres[0], 1.0f / 6, 1e-6);  // half of the first 30-s clip
  EXPECT_NEAR(progres[1], 1.0f / 3, 1e-6);
  EXPECT_NEAR(progres[2], 2.0f / 3, 1e-6);  // the runner's final report of the failing clip
}

// Adds the reading of one pixel to the shared fixture for tests on real films.
class VideoReel : public tests::MediaReelBase {
 protected:
  // Decodes a single frame at time t and returns the three RGB bytes of the point (30, 30). A
  // failed run gives an empty string, so callers check the size before indexing.
  std::string pixel(const fs::path& f, double t) {
    auto r =
        lancer_binaire(hors_tache, "ffmpeg",
                       {"-v", "error", "-ss", nombre_fixe(t, 3), "-i", f.string(), "-frames:v", "1",
                        "-vf", "crop=2:2:30:30", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                       portee_media({f}));
    // Two by two (the chroma planes are subsampled), first pixel.
    return r.ok() ? r.valeur().sortie_standard.substr(0, 3) : "";
  }
};

// A sound kept in an MP4 (the wheel offers it the video tools): each tool that works on the
// picture says so, and leaves nothing beside it.
TEST_F(VideoReel, SonSeulDansUnMp4) {
  // An MP4 holding one AAC track and no picture.
  const auto son = fabriquer("voix.mp4", {"-f", "lavfi", "-i", "sine=d=2", "-c:a", "aac"});
  // The options are valid for each tool, so that the refusal can only come from the missing
  // picture.
  const std::vector<std::pair<std::string, nlohmann::json>> outils{
      {"trimVideo", {{"debut", 0.5}, {"fin", 1.5}}},
      {"splitVideo", {{"parts", 2}}},
      {"cropVideo", {{"x", 0}, {"y", 0}, {"largeur", 10}, {"hauteur", 10}}},
      {"redactVideo", {{"zones", {{{"x", 0}, {"y", 0}, {"largeur", 10}, {"hauteur", 10}}}}}},
      {"changeVideoSpeed", {{"vitesse", 2}}},
  };
  for (const auto& [id, options] : outils) {
    // Goes through the dispatcher by tool name, as a caller of the tools would, and not through
    // the engine's functions.
    auto r = appliquer_outil(tests::HorsTache(), id, {son}, options, {}, entrees_outils());
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_TRUE(r.erreur().est_non_pris_en_charge()) << id;
    EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : voix.mp4 n'a pas d'image")
        << id;
    EXPECT_EQ(d.entrees(), (std::vector<std::string>{"voix.mp4"})) << id;
  }
}

// A picture that starts a second after the sound (as some recorders write it): a clip from
// the start keeps the sound from 0.
TEST_F(VideoReel, ImageApresLeSon) {
  // "-itsoffset 1" applies to the input that follows it, the picture, and leaves the sound at 0.
  // Passthrough keeps those timestamps; otherwise FFmpeg could fill the first second with repeated
  // frames.
  const auto film = fabriquer(
      "tardive.mp4", {"-itsoffset", "1", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=3", "-f",
                      "lavfi", "-i", "sine=d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                      "-fps_mode", "passthrough", "-c:a", "aac"});
  auto coupe = couper_video(tests::HorsTache(), {film}, {{"debut", 0}, {"fin", 2}}, {});
  ASSERT_TRUE(coupe.ok()) << afficher_erreur(coupe.erreur());
  const auto flux = sonde(coupe.valeur()[0], "stream=codec_type,start_time,duration");
  // If there is no audio line, find returns npos; taking the smaller of it and the size gives an
  // empty string where substr would throw.
  const auto son = flux.substr(std::min(flux.find("audio,"), flux.size()));
  // Starts from values outside the tolerances, and the next line demands that both fields be read.
  double depart = 9, duree = 0;
  ASSERT_EQ(std::sscanf(son.c_str(), "audio,%lf,%lf", &depart, &duree), 2) << flux;
  EXPECT_NEAR(depart, 0.0, 0.05) << son;
  EXPECT_NEAR(duree, 2.0, 0.1) << son;
}

TEST_F(VideoReel, CouperDecouperRognerMasquerAssembler) {
  // Three seconds of plain white with a sound: a uniform picture lets a masked pixel be told apart
  // by its colour alone.
  const auto clip = fabriquer("clip.mp4", {"-f", "lavfi", "-i", "color=c=white:s=160x120:r=25:d=3",
                                           "-f", "lavfi", "-i", "sine=d=3", "-c:v", "libx264",
                                           "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  auto coupe = couper_video(tests::HorsTache(), {clip}, {{"debut", 0.5}, {"fin", 2}}, {});
  ASSERT_TRUE(coupe.ok()) << afficher_erreur(coupe.erreur());
  EXPECT_EQ(coupe.valeur()[0], d / "clip Coupé.mp4");
  EXPECT_NEAR(std::stod(sonde(coupe.valeur()[0], "format=duration")), 1.5, 0.05);

  // A split returns one path, the folder that holds the clips.
  auto clips = decouper_video(tests::HorsTache(), {clip}, {{"parts", 3}}, {});
  ASSERT_TRUE(clips.ok()) << afficher_erreur(clips.erreur());
  EXPECT_EQ(clips.valeur()[0], d / "clip Clips");
  tests::DossierTemporaire vide;
  std::vector<std::string> noms;
  for (auto& e : fs::directory_iterator(clips.valeur()[0])) noms.push_back(e.path().filename());
  // A directory iterator gives no particular order, so the names are sorted before comparing.
  std::sort(noms.begin(), noms.end());
  EXPECT_EQ(noms, (std::vector<std::string>{"clip 1.mp4", "clip 2.mp4", "clip 3.mp4"}));
  EXPECT_NEAR(std::stod(sonde(clips.valeur()[0] / "clip 2.mp4", "format=duration")), 1.0, 0.1);

  // Two FLAC tracks beside the picture, to see that a crop keeps both and does not encode them
  // again.
  const auto deux = fabriquer("deux.mkv", {"-f", "lavfi", "-i", "testsrc=s=320x240:d=1", "-f",
                                           "lavfi", "-i", "sine=d=1", "-f", "lavfi", "-i",
                                           "sine=f=880:d=1", "-map", "0", "-map", "1", "-map", "2",
                                           "-c:a", "flac"});
  auto rogne = rogner_video(tests::HorsTache(), {deux},
                            {{"x", 10}, {"y", 10}, {"largeur", 101}, {"hauteur", 80}}, {});
  ASSERT_TRUE(rogne.ok()) << afficher_erreur(rogne.erreur());
  // The width of 101 asked for comes out as 100. The order of the fields is ffprobe's own, not
  // that of the request.
  EXPECT_EQ(sonde(rogne.valeur()[0], "stream=codec_type,codec_name,width,height"),
            "h264,video,100,80\nflac,audio\nflac,audio\n");

  // The zone covers the whole 160 × 120 picture but only from 1 s to 2 s: the same pixel must be
  // red at 1.5 s and still white at 0.5 s.
  nlohmann::json zone{{"x", 0}, {"y", 0}, {"largeur", 160}, {"hauteur", 120}, {"debut", 1}, {"fin", 2}};
  auto masque =
      masquer_video(tests::HorsTache(), {clip}, {{"couleur", "#FF0000"}, {"zones", {zone}}}, {});
  ASSERT_TRUE(masque.ok()) << afficher_erreur(masque.erreur());
  const std::string rouge = pixel(masque.valeur()[0], 1.5), blanc = pixel(masque.valeur()[0], 0.5);
  ASSERT_EQ(rouge.size(), 3u);
  ASSERT_EQ(blanc.size(), 3u);
  // The cast matters where char is signed, since a byte above 127 would read as negative. The
  // limits are loose because encoding shifts colours slightly.
  EXPECT_GT(uint8_t(rouge[0]), 200);
  EXPECT_LT(uint8_t(rouge[1]), 60);
  // Green is what separates white from red; both have a high red value.
  EXPECT_GT(uint8_t(blanc[1]), 200);

  // Smaller and silent, and given second in the join, so it has to be scaled up to 320 × 240 and
  // given a sound.
  const auto sourd = fabriquer("sourd.mp4", {"-f", "lavfi", "-i", "color=c=blue:s=160x120:r=25:d=2",
                                             "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  const auto grand = fabriquer("grand.mp4", {"-f", "lavfi", "-i", "color=c=red:s=320x240:r=25:d=3",
                                             "-f", "lavfi", "-i", "sine=d=3", "-c:v", "libx264",
                                             "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  auto joint = assembler_videos(tests::HorsTache(), {grand, sourd}, {});
  ASSERT_TRUE(joint.ok()) << afficher_erreur(joint.erreur());
  EXPECT_EQ(joint.valeur()[0], d / "grand Assemblé.mp4");
  // One picture and one stereo sound at 48 kHz, at the size of the first film; the lengths add up
  // to 3 + 2 = 5 s.
  EXPECT_EQ(sonde(joint.valeur()[0], "stream=codec_type,width,height,sample_rate,channels"),
            "video,320,240\naudio,48000,2\n");
  EXPECT_NEAR(std::stod(sonde(joint.valeur()[0], "format=duration")), 5.0, 0.1);
}

// A join reaches each of its inputs where it lies, and nothing beside them: a stand-in in front of
// FFmpeg fails when it can read the private file next to either input. It marks what it makes
// ("comment=remplaçant") so that the join is known to have gone through it.
TEST_F(VideoReel, AssemblageNeLitQueSesEntrees) {
  if (mode_confinement() == ModeConfinement::Filtre || mode_confinement() == ModeConfinement::Aucun)
    GTEST_SKIP() << "aucun confinement des fichiers ici";
  const auto ffmpeg = trouver_binaire("ffmpeg");
  ASSERT_TRUE(ffmpeg);
  DossierTemporaire outils, a, b;
  const auto prive_a = a.ecrire("prive.txt", "secret"), prive_b = b.ecrire("prive.txt", "secret");
  const auto rouge = fabriquer("rouge.mp4", {"-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=1",
                                             "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  const auto bleu = fabriquer("bleu.mp4", {"-f", "lavfi", "-i", "color=c=blue:s=64x48:r=25:d=1",
                                           "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  // Each film moves to a folder of its own, so that access to one folder does not cover the other,
  // and each has a private file as neighbour.
  fs::rename(rouge, a / "rouge.mp4");
  fs::rename(bleu, b / "bleu.mp4");
  // Tries to read both private files and exits with 3 if one opens. It then rebuilds its
  // arguments: the loop runs over the original list, the first round empties the current one, and
  // the last round adds the metadata option just before the output path, because FFmpeg applies
  // options to the file that follows them. Finally it hands over to the real FFmpeg.
  script(outils, "ffmpeg/ffmpeg",
         "for f in '" + prive_a.string() + "' '" + prive_b.string() +
             "'; do\n"
             "  if cat \"$f\" >/dev/null 2>&1; then echo \"$f lu\" >&2; exit 3; fi\ndone\n"
             "n=$#; i=0\nfor x; do\n  i=$((i + 1)); [ $i -eq 1 ] && set --\n"
             "  [ $i -eq $n ] && set -- \"$@\" -metadata comment=remplaçant\n"
             "  set -- \"$@\" \"$x\"\ndone\nexec '" +
             ffmpeg->string() + "' \"$@\"");
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  auto joint = assembler_videos(tests::HorsTache(), {a / "rouge.mp4", b / "bleu.mp4"}, {});
  ASSERT_TRUE(joint.ok()) << afficher_erreur(joint.erreur());
  EXPECT_EQ(sonde(joint.valeur()[0], "format_tags=comment"), "remplaçant\n");
  EXPECT_NEAR(std::stod(sonde(joint.valeur()[0], "format=duration")), 2.0, 0.1);
}

// A phone stores its portrait films on their side, with a rotation the players apply: zones and
// crops are drawn on the picture as shown, and must land there. A red patch on white, stored at
// (120, 60) 40 × 30 in a 192 × 108 frame, for each rotation: masked black where it shows, and
// kept alone when cropped around.
// 240 pictures at 25 per second with a sound a little longer, in three clips: each picture goes to
// one clip, none is shown again at the start of the next.
TEST_F(VideoReel, ClipsDontLesImagesFontLaSource) {
  // 9.6 s × 25 gives the 240 pictures.
  const auto film = fabriquer(
      "film.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=9.6", "-f", "lavfi", "-i",
                   "sine=d=9.6", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  // Decodes the film to count its pictures instead of trusting the container's figures;
  // nb_read_frames is filled only with "-count_frames". A failed run gives an empty string, which
  // matches no expected count.
  const auto images = [](const fs::path& f) {
    auto r =
        lancer_binaire(hors_tache, "ffprobe",
                       {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                        "stream=nb_read_frames", "-of", "csv=p=0", f.string()},
                       portee_media({f}));
    return r.ok() ? r.valeur().sortie_standard : "";
  };
  ASSERT_EQ(images(film), "240\n");
  auto clips = decouper_video(tests::HorsTache(), {film}, {{"parts", 3}}, {});
  ASSERT_TRUE(clips.ok()) << afficher_erreur(clips.erreur());
  // 240 / 3 = 80 pictures a clip. A third of the slightly longer sound would fall just after the
  // start of a picture, as 3.2077 does after 3.2; without moving the cut to that start, a picture
  // could be counted twice or lost.
  for (const char* clip : {"film 1.mp4", "film 2.mp4", "film 3.mp4"})
    EXPECT_EQ(images(clips.valeur().at(0) / clip), "80\n") << clip;
}

TEST_F(VideoReel, ImageTourneeMasqueeEtRogneeOuElleSeMontre) {
  // Full chroma resolution and lossless encoding keep the edges of the patch sharp to the pixel,
  // so colours can be checked right next to them.
  const auto base = fabriquer("base.mp4", {"-f", "lavfi", "-i", "color=c=white:s=192x108:r=10:d=1",
                                           "-vf", "drawbox=x=120:y=60:w=40:h=30:color=red:t=fill",
                                           "-c:v", "libx264", "-pix_fmt", "yuv444p", "-qp", "0"});
  struct Cas {
    int rotation;  // the "rotate" tag FFmpeg writes into the display matrix
    uint32_t l, h;                 // shown size
    uint32_t x, y, largeur, hauteur;  // the patch where it shows
  };
  // Worked for 90: the stored 40 × 30 patch shows as 30 × 40, its x is the stored y, 60, and its y
  // is 192 - 120 - 40 = 32. For 180 both axes flip, giving (32, 18); for 270 it shows at (18,
  // 120).
  const Cas cas[] = {
      {0, 192, 108, 120, 60, 40, 30},
      {90, 108, 192, 60, 192 - 120 - 40, 30, 40},  // shown a quarter turn counterclockwise
      {180, 192, 108, 192 - 120 - 40, 108 - 60 - 30, 40, 30},
      {270, 108, 192, 108 - 60 - 30, 120, 30, 40},
  };
  // The colour shown at (x, y) of the first frame, turned as players turn it.
  auto couleur = [&](const fs::path& f, uint32_t x, uint32_t y) {
    auto r = lancer_binaire(hors_tache, "ffmpeg",
                            {"-v", "error", "-i", f.string(), "-frames:v", "1", "-vf",
                             "format=rgb24,crop=1:1:" + std::to_string(x) + ':' + std::to_string(y),
                             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                            portee_media({f}));
    const std::string p = r.ok() ? r.valeur().sortie_standard : "";
    if (p.size() < 3) return std::string("?");
    auto n = [&](size_t i) { return uint8_t(p[i]); };
    // Wide thresholds absorb encoding losses. A mix of red and white, as a blur makes, falls into
    // "autre".
    if (n(0) > 200 && n(1) < 60 && n(2) < 60) return std::string("rouge");
    if (n(0) > 200 && n(1) > 200 && n(2) > 200) return std::string("blanc");
    if (n(0) < 40 && n(1) < 40 && n(2) < 40) return std::string("noir");
    return std::string("autre");
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.rotation);
    // Copies the stream without encoding, so the pixels are those of the base and only the
    // rotation stored in the container differs.
    const auto film = fabriquer("film " + std::to_string(c.rotation) + ".mp4",
                                {"-i", base.string(), "-c", "copy", "-metadata:s:v:0",
                                 "rotate=" + std::to_string(c.rotation)});
    // The fixture shows the patch where the table says.
    ASSERT_EQ(couleur(film, c.x + 2, c.y + 2), "rouge");
    ASSERT_EQ(couleur(film, c.x + c.largeur - 3, c.y + c.hauteur - 3), "rouge");
    ASSERT_EQ(couleur(film, c.x - 3, c.y - 3), "blanc");
    // The probe must report the shown size, with width and height swapped for 90 and 270, because
    // zones are clamped against it.
    const auto infos = sonder_media(hors_tache, film);
    ASSERT_TRUE(infos.ok());
    EXPECT_EQ(infos.valeur().largeur, c.l);
    EXPECT_EQ(infos.valeur().hauteur, c.h);

    const nlohmann::json rect{
        {"x", c.x}, {"y", c.y}, {"largeur", c.largeur}, {"hauteur", c.hauteur}};
    for (const std::string style : {"plein", "flou"}) {
      SCOPED_TRACE(style);
      // A blur hides what it mixes with its surroundings: its zone takes 8 pixels around.
      const nlohmann::json zone =
          style == "plein" ? rect
                           : nlohmann::json{{"x", c.x - 8},
                                            {"y", c.y - 8},
                                            {"largeur", c.largeur + 16},
                                            {"hauteur", c.hauteur + 16}};
      // The same colour is passed for both styles; the blur ignores it.
      nlohmann::json options{{"zones", {zone}}, {"style", style}, {"couleur", "#000000"}};
      auto masque = masquer_video(tests::HorsTache(), {film}, options, {});
      ASSERT_TRUE(masque.ok()) << afficher_erreur(masque.erreur());
      const auto& m = masque.valeur()[0];
      // The stored size equals the shown size, so the turn is now in the pixels themselves and a
      // quarter-turned film comes out as 108 × 192.
      EXPECT_EQ(sonde(m, "stream=width,height"),
                std::to_string(c.l) + ',' + std::to_string(c.h) + '\n');
      // Masked to its corners (a blur mixes them with the white around; a flat patch keeps its
      // colour in its middle), and nothing around it.
      for (auto [x, y] : {std::pair{c.x + 1, c.y + 1}, {c.x + c.largeur - 2, c.y + c.hauteur - 2}})
        EXPECT_NE(couleur(m, x, y), "rouge") << x << ',' << y;
      if (style == "plein") {
        for (auto [x, y] : {std::pair{c.x, c.y}, {c.x + c.largeur - 1, c.y + c.hauteur - 1},
                            {c.x + c.largeur / 2, c.y + c.hauteur / 2}})
          EXPECT_EQ(couleur(m, x, y), "noir") << x << ',' << y;
      }
      // A point that must stay white. The patches start at 18 or more, so even the blur zone, 8
      // pixels wider, starts at 10 or more, clear of a point at 4.
      EXPECT_EQ(couleur(m, c.x > 8 ? 4 : c.l - 4, c.y > 8 ? 4 : c.h - 4), "blanc");
      // The next style masks the same film into the same folder, so this output is cleared first.
      fs::remove(m);
    }

    // Uses the patch itself as the crop, so the result should be red throughout, at the size it
    // has when shown.
    auto rogne = rogner_video(tests::HorsTache(), {film}, rect, {});
    ASSERT_TRUE(rogne.ok()) << afficher_erreur(rogne.erreur());
    const auto& r = rogne.valeur()[0];
    EXPECT_EQ(sonde(r, "stream=width,height"),
              std::to_string(c.largeur) + ',' + std::to_string(c.hauteur) + '\n');
    // Stays one pixel inside the edges, where the encoder's halved chroma may blend colours.
    for (auto [x, y] : {std::pair{1u, 1u}, {c.largeur - 2, c.hauteur - 2}})
      EXPECT_EQ(couleur(r, x, y), "rouge") << x << ',' << y;
    fs::remove(r);
  }
}

TEST_F(VideoReel, MasquageSansLieuNiEtiquettes) {
  // The helper provides the cover and the chapter file used below; without ExifTool the test
  // cannot build its sources.
  if (!fabriquer_pochette_et_chapitres()) GTEST_SKIP() << "ExifTool absent";
  const auto pochette = d / "pochette.jpg";
  // Tags on the file as a whole and on the sound track, so that clearing only the global ones
  // would not be enough.
  const std::vector<std::string> etiquettes{
      "-metadata", "title=Fête chez Jean", "-metadata", "artist=Jean Dupont", "-metadata",
      "comment=rue des Lilas", "-metadata:s:a:0", "title=Micro de Jean"};
  auto sources = etiquettes;
  // Inserted in front because inputs must come before the output options. Inputs 0 to 3 are
  // picture, sound, cover and chapters. The cover becomes a second video stream marked as
  // attached, and the timecode makes the MP4 carry a separate "tmcd" track.
  sources.insert(sources.begin(),
                 {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=2", "-f", "lavfi", "-i", "sine=d=2",
                  "-i", pochette.string(), "-i", (d / "chapitres.txt").string(), "-map", "0",
                  "-map", "1", "-map", "2", "-map_chapters", "3", "-c:v:0", "libx264", "-pix_fmt",
                  "yuv420p", "-c:a", "aac", "-c:v:1", "copy",
                  "-disposition:v:1", "attached_pic", "-metadata", "location=+48.8583+002.2945/",
                  "-timecode", "10:00:00:00"});
  const auto mp4 = fabriquer("fete.mp4", sources);
  auto mkv_args = etiquettes;
  // Matroska carries the cover as an attachment, which needs its MIME type, and not as a video
  // stream. The chapters are input 2 here, as the cover is not an input.
  mkv_args.insert(mkv_args.begin(), {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=2", "-f", "lavfi",
                                     "-i", "sine=d=2", "-i", (d / "chapitres.txt").string(),
                                     "-map", "0", "-map", "1", "-map_chapters", "2", "-attach",
                                     pochette.string(), "-metadata:s:t", "mimetype=image/jpeg",
                                     "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                     "-c:a", "flac", "-metadata", "ENCODED_BY=Téléphone de Jean",
                                     "-metadata:s:v:0", "title=Caméra de Jean"});
  const auto mkv = fabriquer("fete.mkv", mkv_args);
  // The sources do hold what must go.
  ASSERT_NE(tout_ce_qui_se_lit(mp4).find("48.8583"), std::string::npos);
  ASSERT_NE(tout_ce_qui_se_lit(mp4).find("tmcd"), std::string::npos);
  ASSERT_NE(tout_ce_qui_se_lit(mkv).find("Caméra de Jean"), std::string::npos);
  for (const auto& source : {mp4, mkv}) {
    ASSERT_NE(tout_ce_qui_se_lit(source).find("Chez Jean"), std::string::npos) << source;
    // Looked for in the raw bytes, since the Exif block sits inside the embedded cover.
    ASSERT_NE(octets(source).find("Exif"), std::string::npos) << source;
  }

  nlohmann::json zone{{"x", 0}, {"y", 0}, {"largeur", 64}, {"hauteur", 64}};
  // Both styles are run because they build different filter graphs. "couleur" is only a label
  // here: it leaves the style unset and gives a colour.
  for (const std::string style : {"couleur", "flou"}) {
    for (const auto& source : {mp4, mkv}) {
      nlohmann::json options{{"zones", {zone}}};
      if (style == "flou") options["style"] = "flou";
      else options["couleur"] = "#000000";
      auto r = masquer_video(tests::HorsTache(), {source}, options, {});
      ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
      const auto& sortie = r.valeur()[0];
      const std::string lu = tout_ce_qui_se_lit(sortie);
      for (const char* trace : {"Jean", "Lilas", "48.8583", "002.2945", "tmcd", "10:00:00",
                                "ENCODED_BY", "[CHAPTER]", "GPS"})
        EXPECT_EQ(lu.find(trace), std::string::npos) << sortie << " : " << trace << "\n" << lu;
      // Searches the file's bytes as well, for leftovers that the listing tools would not print.
      const std::string brut = octets(sortie);
      for (const char* trace : {"Jean", "Lilas", "Exif", "GPS"})
        EXPECT_EQ(brut.find(trace), std::string::npos) << sortie << " : " << trace;
      // The picture and the sound, nothing else; the sound as it was.
      EXPECT_EQ(sonde(sortie, "stream=codec_type"), "video\naudio\n") << sortie;
      EXPECT_EQ(sonde(sortie, "stream=codec_name,sample_rate").substr(0, 5),
                sonde(source, "stream=codec_name,sample_rate").substr(0, 5));
      EXPECT_NEAR(std::stod(sonde(sortie, "format=duration")), 2.0, 0.1) << sortie;
      fs::remove(sortie);
    }
  }
}

}  // namespace
}  // namespace vireol
