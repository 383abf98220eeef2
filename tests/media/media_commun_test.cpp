#include "moteurs/media/commun.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::lire_fichier;
using Liste = std::vector<std::string>;

TEST(ArgumentsMedia, DebutCodecsEtPochettes) {
  EXPECT_EQ(arguments_ffmpeg(), (Liste{"-hide_banner", "-y", "-loglevel", "error"}));

  const Liste h264 = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "160k"};
  Liste mp4 = h264;
  mp4.insert(mp4.end(), {"-movflags", "+faststart"});
  EXPECT_EQ(arguments_codec("mp4"), mp4);
  EXPECT_EQ(arguments_codec("mov"), mp4);
  EXPECT_EQ(arguments_codec("mkv"), h264);
  EXPECT_EQ(arguments_codec("webm"),
            (Liste{"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-deadline", "good",
                   "-cpu-used", "4", "-row-mt", "1", "-pix_fmt", "yuv420p", "-c:a", "libopus",
                   "-b:a", "128k"}));
  EXPECT_EQ(arguments_codec("avi"), (Liste{"-c:v", "mpeg4", "-q:v", "4", "-pix_fmt", "yuv420p",
                                           "-c:a", "libmp3lame", "-q:a", "4"}));
  EXPECT_EQ(arguments_codec("aiff"), (Liste{"-c:a", "pcm_s16be"}));
  // Exact lower-case comparison; no choice of ours for gif.
  EXPECT_EQ(arguments_codec("gif"), Liste{});
  EXPECT_EQ(arguments_codec("MP4"), Liste{});
  // The WMA encoder takes two channels at most: more are downmixed, fewer kept.
  EXPECT_EQ(arguments_codec("wma", 6), (Liste{"-c:a", "wmav2", "-b:a", "192k", "-ac", "2"}));
  EXPECT_EQ(tests::valeur_apres(arguments_codec("wmv", 3), "-ac"), "2");
  for (uint32_t canaux : {0u, 1u, 2u}) EXPECT_EQ(arguments_codec("wma", canaux), arguments_codec("wma"));
  EXPECT_EQ(arguments_codec("mp3", 6), arguments_codec("mp3"));

  const Liste copie = {"-map", "0:1", "-c:v", "copy", "-disposition:v", "attached_pic"};
  for (const char* ext : {"mp3", "m4a", "flac"}) {
    EXPECT_EQ(arguments_pochette(ext, 1), copie) << ext;
    EXPECT_EQ(arguments_pochette(ext, std::nullopt), Liste{"-vn"}) << ext;
  }
  Liste aiff = copie;
  aiff.insert(aiff.end(), {"-write_id3v2", "1"});
  EXPECT_EQ(arguments_pochette("aiff", 1), aiff);
  EXPECT_EQ(arguments_pochette("aiff", std::nullopt), (Liste{"-vn", "-write_id3v2", "1"}));
  EXPECT_EQ(tests::valeur_apres(arguments_pochette("flac", 3), "-map"), "0:3");
  for (const char* ext : {"wav", "ogg", "opus", "wma"})
    EXPECT_EQ(arguments_pochette(ext, 1), Liste{"-vn"}) << ext;
}

TEST(ArgumentsMedia, CheminsAbsolusEtProtocoleFichier) {
  const auto ici = fs::current_path().string();
  EXPECT_EQ(entree_ffmpeg("-i.mp3"), "file:" + ici + "/-i.mp3");
  EXPECT_EQ(entree_ffmpeg("/a/http:b.mp3"), "file:/a/http:b.mp3");
  EXPECT_EQ(sortie_ffmpeg("-y.mp4"), ici + "/-y.mp4");
  EXPECT_EQ(arguments_sonde("/a/b c.mkv").back(), "file:/a/b c.mkv");
}

TEST(LireCadence, Table) {
  struct Cas {
    const char* texte;
    double attendu;
  };
  const Cas cas[] = {{"30000/1001", 30000.0 / 1001.0}, {"25/1", 25}, {"25", 25}, {"+25", 25},
                     {"12.5", 12.5},  {"0/0", 0},   {"25/0", 0},  {"x/2", 0},   {"1/x", 0},
                     {"", 0},         {"N/A", 0},   {"25fps", 0}, {"+-2", 0}};
  for (const auto& c : cas) EXPECT_DOUBLE_EQ(lire_cadence(c.texte), c.attendu) << c.texte;
}

TEST(DureeProgression, Table) {
  EXPECT_EQ(duree_progression(2.5), 2'500'000u);
  EXPECT_EQ(duree_progression(1.0000009), 1'000'000u);
  EXPECT_EQ(duree_progression(-3), 0u);
  EXPECT_EQ(duree_progression(std::nan("")), 0u);
  EXPECT_EQ(duree_progression(1e20), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(duree_progression(INFINITY), std::numeric_limits<uint64_t>::max());
}

TEST(LireSonde, MusiqueAvecPochette) {
  auto r = lire_sonde(R"({"streams":[
      {"index":0,"codec_type":"audio","sample_rate":"44100","channels":2,
       "disposition":{"attached_pic":0}},
      {"index":1,"codec_type":"video","width":600,"height":600,"r_frame_rate":"90000/1",
       "avg_frame_rate":"0/0","disposition":{"attached_pic":1}}],
      "format":{"duration":"3.500000"}})",
                      1234, "/m/a.mp3");
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  const InfosMedia& i = r.valeur();
  EXPECT_TRUE(i.audio);
  EXPECT_FALSE(i.video);
  EXPECT_EQ(i.largeur, 0u);
  EXPECT_EQ(i.pochette, std::optional<uint32_t>(1));
  EXPECT_EQ(i.canaux, 2u);
  EXPECT_EQ(i.frequence, 44100u);
  EXPECT_DOUBLE_EQ(i.duree, 3.5);
  EXPECT_EQ(i.taille, 1234u);
}

TEST(LireSonde, PochetteAvantLaVideo) {
  auto r = lire_sonde(R"({"streams":[
      {"index":0,"codec_type":"video","width":300,"height":300,"disposition":{"attached_pic":1}},
      {"index":1,"codec_type":"subtitle"},
      {"index":2,"codec_type":"video","width":1280,"height":720,"avg_frame_rate":"0/0",
       "r_frame_rate":"25/1","disposition":{"attached_pic":0}},
      {"index":3,"codec_type":"video","width":640,"height":360,"avg_frame_rate":"30/1"},
      {"index":4,"codec_type":"audio"}]})",
                      0, "/v.mp4");
  ASSERT_TRUE(r.ok());
  const InfosMedia& i = r.valeur();
  EXPECT_TRUE(i.video);
  EXPECT_EQ(i.largeur, 1280u);
  EXPECT_EQ(i.hauteur, 720u);
  EXPECT_DOUBLE_EQ(i.ips, 25);
  EXPECT_EQ(i.rang_video, 1u);
  EXPECT_EQ(i.pochette, std::optional<uint32_t>(0));
  // Audio without its values is still audio; a missing duration reads 0.
  EXPECT_TRUE(i.audio);
  EXPECT_EQ(i.canaux, 0u);
  EXPECT_EQ(i.frequence, 0u);
  EXPECT_EQ(i.duree, 0);
}

TEST(LireSonde, TailleTelleQueMontree) {
  // FFmpeg turns the picture by the display matrix before any filter: the size given is the
  // turned one (a quarter turn either way swaps it; half a turn, none, or an odd angle do not).
  struct Cas {
    const char* cote;
    uint32_t quarts, largeur, hauteur;
  };
  const Cas cas[] = {
      {R"("side_data_list":[{"side_data_type":"Display Matrix","rotation":90}])", 3, 360, 640},
      {R"("side_data_list":[{"rotation":-90}])", 1, 360, 640},
      {R"("side_data_list":[{"rotation":270}])", 1, 360, 640},
      {R"("side_data_list":[{"rotation":-180}])", 2, 640, 360},
      {R"("side_data_list":[{"side_data_type":"Stereo 3D"},{"rotation":-89.6}])", 1, 360, 640},
      {R"("side_data_list":[{"rotation":45}])", 0, 640, 360},
      {R"("side_data_list":[{"rotation":"90"}])", 0, 640, 360},
      {R"("side_data_list":{"rotation":90})", 0, 640, 360},
      {R"("tags":{"rotate":"90"})", 0, 640, 360},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cote);
    const std::string flux =
        std::string(R"({"index":0,"codec_type":"video","width":640,"height":360,)") + c.cote + "}";
    EXPECT_EQ(quarts_de_tour(nlohmann::json::parse(flux)), c.quarts);
    auto r = lire_sonde(R"({"streams":[)" + flux + "]}", 0, "/v.mp4");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.valeur().largeur, c.largeur);
    EXPECT_EQ(r.valeur().hauteur, c.hauteur);
  }
}

TEST(LireSonde, ValeursIllisiblesValentZero) {
  struct Cas {
    const char* frequence;
    uint32_t attendu;
  };
  const Cas cas[] = {{"\"44100\"", 44100},  {"\"+48000\"", 48000}, {"\"-1\"", 0},
                     {"\"4294967296\"", 0}, {"\"4294967295\"", 4294967295u},
                     {"44100", 0},          {"\"\"", 0},           {"\" 8000\"", 0}};
  for (const auto& c : cas) {
    auto r = lire_sonde(std::string(R"({"streams":[{"codec_type":"audio","channels":-2,"sample_rate":)") +
                            c.frequence + "}],\"format\":{\"duration\":\"N/A\"}}",
                        0, "/a.wav");
    ASSERT_TRUE(r.ok()) << c.frequence;
    EXPECT_EQ(r.valeur().frequence, c.attendu) << c.frequence;
    EXPECT_EQ(r.valeur().canaux, 0u);
    EXPECT_EQ(r.valeur().duree, 0);
  }
  auto video = lire_sonde(R"({"streams":[{"codec_type":"video","width":4294967297,
                            "height":-4,"avg_frame_rate":7}]})",
                          0, "/v.mkv");
  ASSERT_TRUE(video.ok());
  EXPECT_EQ(video.valeur().largeur, 1u);  // low 32 bits
  EXPECT_EQ(video.valeur().hauteur, 0u);
  EXPECT_EQ(video.valeur().ips, 0);
}

TEST(LireSonde, NiSonNiImage) {
  for (const char* sortie :
       {R"({"streams":[{"codec_type":"subtitle"},{"codec_type":"data"}]})",
        R"({"streams":[{"codec_type":"video","disposition":{"attached_pic":1}}]})",
        R"({"streams":{}})", "pas du json", ""}) {
    auto r = lire_sonde(sortie, 0, "/d/sous titres.mkv");
    ASSERT_FALSE(r.ok()) << sortie;
    EXPECT_EQ(afficher_erreur(r.erreur()),
              "non pris en charge : /d/sous titres.mkv : ni son ni image lisible");
  }
}

// The duration FFprobe only guesses, and the time FFmpeg last wrote when it decodes to the end.
TEST(DureeDecodee, AvertissementEtTempsEcrit) {
  EXPECT_TRUE(duree_devinee("[mp3 @ 0x5598] Estimating duration from bitrate, this may be inaccurate\n"));
  EXPECT_FALSE(duree_devinee(""));
  EXPECT_EQ(lire_temps_ecrit("frame=0\nout_time_us=3000000\nprogress=continue\r\n"
                             "out_time_us=6060408\r\nout_time_us=N/A\nprogress=end\n"),
            std::optional<double>(6.060408));
  EXPECT_EQ(lire_temps_ecrit("out_time_ms=5\n"), std::nullopt);
}

TEST(ExtensionRequise, NormaliseeOuRefusee) {
  EXPECT_EQ(extension_requise("/a/Chanson.AIF").valeur(), "aiff");
  EXPECT_EQ(extension_requise("/a/b.MP4").valeur(), "mp4");
  auto r = extension_requise("/a/sans extension");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : /a/sans extension");
}

TEST(ProduireSortie, NomDeLOutilReserveEtEcrit) {
  DossierTemporaire t;
  const fs::path entree = t.ecrire("clip.mov", "x");
  auto ecrivain = [](const fs::path& p) -> ResultatVide {
    std::ofstream(p, std::ios::binary) << "sortie";
    return {};
  };
  auto premier = produire_sortie(tests::HorsTache(), entree, "compress", "mp4", ecrivain);
  ASSERT_TRUE(premier.ok()) << afficher_erreur(premier.erreur());
  EXPECT_EQ(premier.valeur(), t / "clip Compressé.mp4");
  EXPECT_EQ(lire_fichier(premier.valeur()), "sortie");
  auto second = produire_sortie(tests::HorsTache(), entree, "compress", "mp4", ecrivain);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.valeur(), t / "clip Compressé 2.mp4");

  auto rate = produire_sortie(tests::HorsTache(), entree, "compress", "mp4",
                              [](const fs::path& p) -> ResultatVide {
                                std::ofstream(p) << "moitié";
                                return echec(Erreur::echec("ffmpeg", "boum", 1));
                              });
  ASSERT_FALSE(rate.ok());
  EXPECT_EQ(afficher_erreur(rate.erreur()), "ffmpeg a échoué (code 1) : boum");
  EXPECT_EQ(t.entrees(), (Liste{"clip Compressé 2.mp4", "clip Compressé.mp4", "clip.mov"}));
}

// The size a header gives the whole file: RIFF little-endian, AIFF big-endian, 8 bytes of chunk
// header added; the placeholders of writers that could not go back to it say nothing.
TEST(TailleAnnoncee, Table) {
  using namespace std::string_literals;
  const std::pair<std::string, std::optional<uint64_t>> cas[] = {
      {"RIFF\x24\x08\x00\x00WAVEfmt "s, 0x824 + 8},
      {"FORM\x00\x00\x01\x00"s + "AIFF", 0x100 + 8},
      {"RIFF\xFF\xFF\xFF\xFFWAVE"s, std::nullopt},
      {"RIFF\x00\x00\x00\x00WAVE"s, std::nullopt},
      {"RIFF\x24"s, std::nullopt},
      {"\x1A\x45\xDF\xA3 matroska"s, std::nullopt},
  };
  for (const auto& [debut, attendue] : cas) EXPECT_EQ(taille_annoncee(debut), attendue) << debut;
}

// The end of an Ogg file: whole pages to the last byte, and each stream seen there closed by its
// end-of-stream page. What is read may start within a page, even one holding "OggS".
TEST(OggTermine, Table) {
  using tests::page_ogg;
  const std::string debut = page_ogg(7, 0x02, "tete") + page_ogg(7, 0, std::string(600, 'a'));
  const std::string fin = page_ogg(7, 0x04, "fin");
  const std::string entier = debut + fin;
  std::string somme_fausse = entier;
  somme_fausse.back() ^= 1;
  // Two streams, the sound's last page before the picture's (as a muxer closes them).
  const std::string deux = page_ogg(1, 0x02, "v") + page_ogg(2, 0x02, "a") + page_ogg(1, 0, "v") +
                           page_ogg(2, 0x04, "a") + page_ogg(1, 0x04, "v");
  const std::string deux_ouvert = page_ogg(1, 0x02, "v") + page_ogg(2, 0x02, "a") +
                                  page_ogg(2, 0, "a") + page_ogg(1, 0x04, "v");
  const std::pair<std::string, bool> cas[] = {
      {entier, true},
      {deux, true},
      // The tail of a longer file, from within a page whose data holds a false capture pattern.
      {std::string("xxOggS\0\0junk", 12) + entier.substr(10), true},
      {debut + page_ogg(7, 0, "fin"), false},        // cut at a page's end
      {entier.substr(0, entier.size() - 5), false},  // a torn last page
      {entier.substr(0, debut.size() + 3), false},   // "Ogg" of the last page
      {somme_fausse, false},
      {deux_ouvert, false},     // stream 2 never closed
      {entier + "TAG", false},  // bytes after the last page
      {"", false},
  };
  for (size_t i = 0; i < std::size(cas); ++i)
    EXPECT_EQ(ogg_termine(cas[i].first), cas[i].second) << "cas " << i;
}

// FFprobe's CSV listing of packets and streams, measured: covers left out, the type asked, a
// packet without a time or a duration, one whose duration is past belief, one telling a
// millisecond where pictures follow each other every 40, a stream stamped 1000 hours after the
// other.
TEST(LirePaquets, Table) {
  const std::string trois_flux =
      "stream,0,video,0.0,N/A,0\nstream,1,audio,0.0,N/A,0\nstream,2,video,N/A,N/A,1\n"
      "packet,1,0.0,0.0,1.0\npacket,1,1.0,1.0,1.0\n"
      "packet,0,3.0,3.0,0.5\npacket,0,3.5,3.5,0.5\n"
      "packet,2,9.0,9.0,0.04\n";
  const std::string millieme =
      "stream,0,video,0.0,2.0,0\npacket,0,0.0,0.0,0.001\npacket,0,0.04,0.04,0.001\n"
      "packet,0,0.08,0.08,0.001\n";
  const std::string eloigne =
      "stream,0,video,0.0,6.0,0\nstream,1,audio,0.0,6.0,0\nformat,0.0\n"
      "packet,1,0.0,0.0,3.0\npacket,1,3.0,3.0,3.0\n"
      "packet,0,3600000.0,3600000.0,3.0\npacket,0,3600003.0,3600003.0,3.0\n";
  struct Cas {
    std::string csv;
    std::string type;
    double duree;  // -1: none
    double toutes;
    bool ecartee;
    bool flux;
    double recalee;  // -1: none
  };
  const Cas cas[] = {
      {trois_flux, "", 4.0, 4.0, false, true, 4.0},
      {trois_flux, "audio", 2.0, 4.0, false, true, 4.0},
      {trois_flux, "video", 1.0, 4.0, false, true, 4.0},
      {"stream,0,audio,N/A,N/A,0\r\nstream,1,video,N/A,N/A,1\r\n", "video", -1, 0, false, false,
       -1},  // a cover only
      // No presentation time (the decoding time then), no duration (the step between times).
      {"stream,0,audio,N/A,N/A,0\npacket,0,N/A,0.0,\npacket,0,N/A,0.5,\npacket,0,N/A,1.0,\n", "",
       1.5, 1.5, false, true, 1.5},
      // A last packet telling a day: the stream's last duration instead.
      {"stream,0,audio,N/A,N/A,0\npacket,0,0.0,0.0,1.0\npacket,0,1.0,1.0,1.0\n"
       "packet,0,2.0,2.0,86400\n",
       "", 3.0, 3.0, true, true, 3.0},
      {millieme, "", 0.12, 0.12, false, true, 0.12},
      // As written, 1000 hours long; the source's length, 6 s.
      {eloigne, "", 3600006.0, 3600006.0, false, true, 6.0},
      {eloigne, "video", 6.0, 3600006.0, false, true, 6.0},
  };
  for (size_t i = 0; i < std::size(cas); ++i) {
    const MesurePaquets m = lire_paquets(cas[i].csv, cas[i].type);
    EXPECT_NEAR(m.duree.value_or(-1), cas[i].duree, 1e-9) << "cas " << i;
    EXPECT_NEAR(m.toutes, cas[i].toutes, 1e-9) << "cas " << i;
    EXPECT_EQ(m.duree_ecartee, cas[i].ecartee) << "cas " << i;
    EXPECT_EQ(m.flux, cas[i].flux) << "cas " << i;
    EXPECT_NEAR(m.duree_recalee.value_or(-1), cas[i].recalee, 1e-9) << "cas " << i;
  }
}

// A source's streams held to the lengths their headers state, within an allowance of 0.1 s: the
// sound cut while the picture is whole, a picture stamped 1000 hours away and whole, streams that
// state no length held to the container's.
TEST(FluxTronque, Table) {
  const auto paquets = [](const std::string& flux, const std::string& fin_son,
                          const std::string& fin_image) {
    return lire_paquets(flux + "packet,0,0.0,0.0,0.04\npacket,0," + fin_image + "," + fin_image +
                        ",0.04\npacket,1,0.0,0.0,0.02\npacket,1," + fin_son + "," + fin_son +
                        ",0.02\n");
  };
  const std::string dits = "stream,0,video,0.0,6.0,0\nstream,1,audio,0.0,6.037,0\n";
  const std::string muets = "stream,0,video,0.0,N/A,0\nstream,1,audio,0.0,N/A,0\n";
  using Paire = std::optional<std::pair<double, double>>;
  struct Cas {
    MesurePaquets paquets;
    double annoncee;
    Paire attendu;
  };
  const Cas cas[] = {
      {paquets(dits, "6.017", "5.96"), 6.037, std::nullopt},
      // The sound stops 0.63 s early, the picture runs to its end.
      {paquets(dits, "5.387", "5.96"), 6.037, Paire{{5.407, 6.037}}},
      {paquets(dits, "5.927", "5.87"), 6.037, std::nullopt},  // within the allowance
      {paquets(dits, "5.897", "5.96"), 6.037, Paire{{5.917, 6.037}}},
      {lire_paquets("stream,0,video,0.0,6.0,0\nstream,1,audio,0.0,6.0,0\nformat,0.0\n"
                    "packet,0,3600000.0,3600000.0,0.04\npacket,0,3600005.96,3600005.96,0.04\n"
                    "packet,1,0.0,0.0,0.02\npacket,1,5.98,5.98,0.02\n"),
       6.0, std::nullopt},
      {lire_paquets("stream,0,video,0.0,6.0,0\nstream,1,audio,0.0,6.0,0\nformat,0.0\n"
                    "packet,0,3600000.0,3600000.0,0.04\npacket,0,3600005.46,3600005.46,0.04\n"
                    "packet,1,0.0,0.0,0.02\npacket,1,5.98,5.98,0.02\n"),
       6.0, Paire{{5.5, 6.0}}},
      {paquets(muets, "6.017", "5.96"), 6.037, std::nullopt},
      {paquets(muets, "5.5", "5.7"), 6.037, Paire{{5.74, 6.037}}},
  };
  for (size_t i = 0; i < std::size(cas); ++i) {
    const Paire t = flux_tronque(cas[i].paquets, cas[i].annoncee, 0.1);
    ASSERT_EQ(t.has_value(), cas[i].attendu.has_value()) << "cas " << i;
    if (!t) continue;
    EXPECT_NEAR(t->first, cas[i].attendu->first, 1e-6) << "cas " << i;
    EXPECT_NEAR(t->second, cas[i].attendu->second, 1e-6) << "cas " << i;
  }
}

}  // namespace
}  // namespace vireol
