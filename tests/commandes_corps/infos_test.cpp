/*
 * Checks how a file's details are gathered and encoded, first by parsing fixed texts, then on real
 * files. lire_pages_pdfinfo and lire_sonde_infos read what pdfinfo and FFprobe print, and
 * arguments_sonde_infos builds the FFprobe call whose output the latter understands. infos_fichier
 * ties them together according to the kind of file, and encoder_infos gives the JSON. The tests on
 * real files make their samples with FFmpeg, ImageMagick or libheif tools and are skipped where a
 * needed program is absent.
 */
#include "commandes/infos.hpp"
#include "moteurs/pdf/pages.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>

#include "binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "moteurs/media/commun.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::VariableTemporaire;

// Runs in another working folder for the life of the object.
class DansDossier {
 public:
  // The old folder is saved in the initializer list, before the body changes it. The working
  // folder belongs to the whole process, so no other thread should depend on it meanwhile.
  explicit DansDossier(const fs::path& dossier) : ancien_(fs::current_path()) {
    fs::current_path(dossier);
  }
  ~DansDossier() { fs::current_path(ancien_); }

 private:
  fs::path ancien_;
};

// A small valid PDF of `pages` empty pages.
std::string pdf_de(int pages) {
  // Object 1 is the catalog, object 2 the page tree, and the pages follow from 3: two pages give
  // the kids "3 0 R 4 0 R ".
  std::vector<std::string> objets = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objets.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i)
    objets.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> positions;
  for (size_t i = 0; i < objets.size(); ++i) {
    // Taken before the object is appended, so it is the byte offset of the object's first digit,
    // which the cross-reference table must state.
    positions.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objets[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // The count includes the free entry 0 that opens the table: 12 pages make 14 objects and a count
  // of 15.
  pdf += "xref\n0 " + std::to_string(objets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t p : positions) {
    char ligne[32];
    // A cross-reference entry is exactly 20 bytes: ten digits, a space, five digits, a space, the
    // letter, a space and the newline. Readers seek by that size, so the space before the newline
    // matters.
    std::snprintf(ligne, sizeof ligne, "%010zu 00000 n \n", p);
    pdf += ligne;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TEST(InfosLecture, PagesDePdfinfo) {
  struct Cas {
    std::string sortie;
    std::optional<uint32_t> pages;
  };
  // A line whose number cannot be read is passed over for the next one: "abc" gives way to +3, and
  // 4294967296, one more than 32 bits hold, gives way to 7. The label must start the line and
  // match in case; carriage returns, missing spaces and a missing last newline do no harm.
  const Cas cas[] = {
      {"Title:  x\r\nPages:          12\r\nEncrypted: no\r\n", 12},
      {"Pages: abc\nPages: +3\n", 3},
      {"Pages: 4294967296\nPages:7", 7},
      {" Pages: 5\nPage: 5\npages: 5\n", std::nullopt},
      {"Pages: -1\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.sortie);
    EXPECT_EQ(lire_pages_pdfinfo(k.sortie), k.pages);
  }
}

TEST(InfosLecture, SortieDeFfprobe) {
  InfosFichier i;
  lire_sonde_infos(R"({"streams":[
      {"codec_type":"audio","channels":6},
      {"codec_type":"audio","channels":2},
      {"codec_type":"video","r_frame_rate":"25/1"},
      {"codec_type":"video","width":1920,"height":1080,"r_frame_rate":"30000/1001"},
      {"codec_type":"video","width":640,"height":480,"r_frame_rate":"25/1"}],
    "format":{"duration":"12.500000"}})",
                   i);
  EXPECT_EQ(i.duree, 12.5);
  EXPECT_EQ(i.largeur, 1920u);  // the stream without a width left the place to the next one
  EXPECT_EQ(i.hauteur, 1080u);
  ASSERT_TRUE(i.ips.has_value());
  // The rate comes from the same stream as the size, not from the first video stream, which states
  // 25/1 but has no width.
  EXPECT_DOUBLE_EQ(*i.ips, 30000.0 / 1001.0);
  EXPECT_TRUE(i.audio);
  EXPECT_EQ(i.canaux, 6u);  // the first audio stream's

  struct Cas {
    std::string json;
    InfosFichier attendu;
  };
  // A height of 0 is kept as a value, while a rate of 0/0 has no meaning and is left absent.
  InfosFichier nul_ips;
  nul_ips.largeur = 64;
  nul_ips.hauteur = 0;
  InfosFichier rien;
  // A stream stored on its side is described as it is shown.
  InfosFichier portrait;
  // The stored 640 by 360 picture must come out with its sides exchanged for turns of 90 or 270
  // degrees in either direction; a half turn keeps them.
  portrait.largeur = 360;
  portrait.hauteur = 640;
  InfosFichier paysage = portrait;
  std::swap(paysage.largeur, paysage.hauteur);
  // The cases expecting "rien" show that unusable output leaves the details untouched instead of
  // failing: a negative width, a duration that is "N/A" or a bare number instead of a string,
  // streams that are not an array, or text that is not JSON.
  const Cas cas[] = {
      {R"({"streams":[{"codec_type":"video","width":640,"height":360,
          "side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}]}]})", portrait},
      {R"({"streams":[{"codec_type":"video","width":640,"height":360,
          "side_data_list":[{"side_data_type":"Display Matrix","rotation":90}]}]})", portrait},
      {R"({"streams":[{"codec_type":"video","width":640,"height":360,
          "side_data_list":[{"rotation":270}]}]})", portrait},
      {R"({"streams":[{"codec_type":"video","width":640,"height":360,
          "side_data_list":[{"rotation":-270}]}]})", portrait},
      {R"({"streams":[{"codec_type":"video","width":640,"height":360,
          "side_data_list":[{"rotation":180}]}]})", paysage},
      {R"({"streams":[{"codec_type":"video","width":640,"height":360,
          "side_data_list":[{"rotation":-180}]}]})", paysage},
      {R"({"streams":[{"codec_type":"video","width":64,"height":0,"r_frame_rate":"0/0"}]})", nul_ips},
      {R"({"streams":[{"codec_type":"video","width":-1,"r_frame_rate":"25"}],"format":{"duration":"N/A"}})",
       rien},
      {R"({"format":{"duration":12}})", rien},
      {"pas du json", rien},
      {"", rien},
      {R"({"streams":{"codec_type":"audio"}})", rien},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.json);
    // A new object for each case, because the parser fills in the one it is given and values from
    // the previous case would remain.
    InfosFichier lu;
    lire_sonde_infos(k.json, lu);
    EXPECT_EQ(lu, k.attendu);
  }
}

TEST(InfosLecture, FormeJson) {
  InfosFichier i;
  i.taille = 1234;
  i.duree = 1.5;
  // A rate that is not finite is written as null, like an absent one. Every key is present
  // whatever the file, and audio is false rather than null.
  i.ips = std::numeric_limits<double>::infinity();
  i.pages = 3;
  EXPECT_EQ(encoder_infos(i).dump(),
            R"({"taille":1234,"duree":1.5,"largeur":null,"hauteur":null,"pages":3,"audio":false,"ips":null,"canaux":null})");
}

TEST(InfosLecture, ArgumentsDeFfprobe) {
  // The "file:" prefix makes FFprobe take the rest as a path, so a name with a colon or a leading
  // dash is not read as a protocol or an option. The rotation is requested because the parser
  // needs it to put the sides in the right order.
  EXPECT_EQ(arguments_sonde_infos("/m/a.mp4"),
            (std::vector<std::string>{"-v", "warning", "-show_entries",
                                      "format=duration:stream=codec_type,width,height,r_frame_rate,channels"
                                      ":stream_side_data=rotation",
                                      "-of", "json", "file:/m/a.mp4"}));
}

TEST(Infos, FichiersSansProgramme) {
  DossierTemporaire d;
  // No program can be found: these kinds must not try one.
  VariableTemporaire path("PATH", d.chemin().string());
  // Unset as well, so that a value from the tester's environment cannot lead to a program outside
  // this folder.
  VariableTemporaire bin("VIREOL_BIN", std::nullopt);
  for (std::string nom : {"dessin.svg", "notes.txt", "LISEZMOI"}) {
    SCOPED_TRACE(nom);
    auto r = infos_fichier(d.ecrire(nom, "12345"));
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    InfosFichier attendu;
    // The five bytes of "12345"; every other detail must keep its default, which shows that
    // nothing else was measured.
    attendu.taille = 5;
    EXPECT_EQ(r.valeur(), attendu);
  }
  auto absent = infos_fichier(d / "absent.mp4");
  ASSERT_FALSE(absent.ok());
  // A missing film is reported as a system error before any program is looked for, since none can
  // be found here.
  EXPECT_EQ(absent.erreur(), Erreur::io_errno(ENOENT));

  // A FIFO is never probed (a prober would wait on it for ever).
  ASSERT_EQ(::mkfifo((d / "tube.mp4").c_str(), 0600), 0);
  auto tube = infos_fichier(d / "tube.mp4");
  ASSERT_FALSE(tube.ok());
  EXPECT_EQ(afficher_erreur(tube.erreur()),
            "non pris en charge : " + (d / "tube.mp4").string() + " n'est pas un fichier ordinaire");

  // A regular film does need FFprobe. Its error also confirms that programs really are out of
  // reach for the cases above.
  auto sans_ffprobe = infos_fichier(d.ecrire("film.mp4", "x"));
  ASSERT_FALSE(sans_ffprobe.ok());
  EXPECT_EQ(afficher_erreur(sans_ffprobe.erreur()), "FFprobe manquant");
}

TEST(Infos, VraisFichiersAuxNomsPieges) {
  if (!tests::programme_present("ffmpeg") || !tests::programme_present("ffprobe") ||
      !tests::programme_present("pdfinfo"))
    GTEST_SKIP() << "ffmpeg, ffprobe ou pdfinfo absent";
  DossierTemporaire d;
  // The samples are written through their path under the temporary folder, so FFmpeg itself does
  // not trip over the names; the bare names are used only for the calls being tested.
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc=size=64x48:rate=30000/1001:duration=1", "-f", "lavfi", "-i",
                             "sine=duration=1", "-shortest", "-pix_fmt", "yuv420p",
                             (d / "take:2.mp4").string()}),
            0);
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1",
                             (d / "-son.mp3").string()}),
            0);
  d.ecrire("-x.pdf", pdf_de(12));
  for (const char* image : {"-photo.png", "anim:1.gif"})
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48",
                               "-frames:v", "1", (d / image).string()}),
              0);
  // Declared after the temporary folder and so destroyed before it: the process has left that
  // folder by the time its object goes away.
  DansDossier ici(d.chemin());

  // Relative names that a program would otherwise read as a protocol or an option.
  auto video = infos_fichier("take:2.mp4");
  ASSERT_TRUE(video.ok()) << afficher_erreur(video.erreur());
  EXPECT_EQ(video.valeur().taille, fs::file_size(d / "take:2.mp4"));
  EXPECT_EQ(video.valeur().largeur, 64u);
  EXPECT_EQ(video.valeur().hauteur, 48u);
  ASSERT_TRUE(video.valeur().ips && video.valeur().duree);
  // 30000/1001 is about 29.97002997; the margin covers the digits cut from that literal.
  EXPECT_NEAR(*video.valeur().ips, 29.97002997, 1e-6);
  // The encoded streams need not end exactly at one second, hence the wide margin.
  EXPECT_NEAR(*video.valeur().duree, 1.0, 0.1);
  EXPECT_TRUE(video.valeur().audio);
  EXPECT_FALSE(video.valeur().pages);

  auto son = infos_fichier("-son.mp3");
  ASSERT_TRUE(son.ok()) << afficher_erreur(son.erreur());
  EXPECT_TRUE(son.valeur().audio);
  EXPECT_TRUE(son.valeur().duree);
  // A sound has no picture, so its size and rate must be absent rather than zero.
  EXPECT_FALSE(son.valeur().largeur || son.valeur().hauteur || son.valeur().ips);
  EXPECT_EQ(son.valeur().canaux, 1u);  // sine is mono

  // Pictures whose first picture is read whole.
  for (const char* image : {"-photo.png", "anim:1.gif"}) {
    auto lue = infos_fichier(image);
    ASSERT_TRUE(lue.ok()) << image << " : " << afficher_erreur(lue.erreur());
    EXPECT_EQ(lue.valeur().largeur, 64u) << image;
    EXPECT_EQ(lue.valeur().hauteur, 48u) << image;
  }

  auto pdf = infos_fichier("-x.pdf");
  ASSERT_TRUE(pdf.ok()) << afficher_erreur(pdf.erreur());
  // Read through the JSON form, so the "pages" key is checked along with the count of the
  // twelve-page sample.
  EXPECT_EQ(encoder_infos(pdf.valeur())["pages"], 12);
  EXPECT_FALSE(pdf.valeur().audio || pdf.valeur().duree || pdf.valeur().largeur);

  // A file that is not what its name says is refused by name, as the PDF tools refuse it.
  d.ecrire("faux.pdf", "pas un pdf");
  // The extension sends it to the PDF reading, but the content is plain text.
  auto faux = infos_fichier("faux.pdf");
  ASSERT_FALSE(faux.ok());
  EXPECT_EQ(afficher_erreur(faux.erreur()), "faux.pdf n'est pas un PDF lisible");
}

// A HEIC or an AVIF is measured as the conversions decode it: FFprobe alone cannot open such a
// file. (One cut short is refused with the other cut files, in mesures_refus_test.cpp.)
TEST(Infos, HeicEtAvifMesuresCommeLesConversionsLesDecodent) {
  for (const char* programme : {"convert", "heif-enc", "heif-convert", "ffprobe"})
    if (!tests::programme_present(programme)) GTEST_SKIP() << programme << " absent";
  DossierTemporaire d;
  ASSERT_EQ(tests::executer({"convert", "-size", "96x40", "gradient:red-blue",
                             "png32:" + (d / "source.png").string()}),
            0);
  for (const char* nom : {"photo.heic", "photo.avif"}) {
    SCOPED_TRACE(nom);
    ASSERT_EQ(tests::executer({"heif-enc", "-o", (d / nom).string(), (d / "source.png").string()}),
              0);
    // The source is 96 by 40, with unequal sides, so a width and height exchanged on the way would
    // show.
    auto lu = infos_fichier(d / nom);
    ASSERT_TRUE(lu.ok()) << afficher_erreur(lu.erreur());
    EXPECT_EQ(lu.valeur().taille, fs::file_size(d / nom));
    EXPECT_EQ(lu.valeur().largeur, 96u);
    EXPECT_EQ(lu.valeur().hauteur, 40u);
  }
}

// An Ogg file's length as the jobs measure it, from its packets: a Vorbis stream whose last page
// tells a position days away lasts its 3 s; the first half of a 10-s one is refused as cut.
TEST(Infos, OggMesureParSesPaquets) {
  if (!tests::programme_present("ffmpeg") || !tests::programme_present("ffprobe"))
    GTEST_SKIP() << "ffmpeg ou ffprobe absent";
  DossierTemporaire d;
  for (const char* duree : {"3", "10"})
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                               std::string("sine=d=") + duree, "-c:a", "libvorbis",
                               (d / (std::string("sain") + duree + ".ogg")).string()}),
              0);
  // 44100 samples times 86400 seconds times 3 days is 11,430,720,000, beyond 32 bits, so the first
  // factor is widened before multiplying. The sound packets are still those of the 3 s file.
  d.ecrire("abime.ogg", tests::ogg_au_dernier_granule(tests::lire_fichier(d / "sain3.ogg"),
                                                      uint64_t(44100) * 86400 * 3));
  const std::string dix = tests::lire_fichier(d / "sain10.ogg");
  // Half of the bytes drops the end of the stream, including its last page.
  d.ecrire("moitie.ogg", dix.substr(0, dix.size() / 2));
  struct Cas {
    std::string fichier;
    double minimum, maximum;
  };
  for (const Cas& c : {Cas{"abime.ogg", 2.9, 3.1}}) {
    SCOPED_TRACE(c.fichier);
    auto lu = infos_fichier(d / c.fichier);
    ASSERT_TRUE(lu.ok()) << afficher_erreur(lu.erreur());
    ASSERT_TRUE(lu.valeur().duree);
    EXPECT_GT(*lu.valeur().duree, c.minimum);
    EXPECT_LT(*lu.valeur().duree, c.maximum);
    // The probe used by the jobs must give the same length, so a window never announces a duration
    // that the job would contradict.
    const auto source = sonder_source(hors_tache, d / c.fichier);
    ASSERT_TRUE(source.ok()) << afficher_erreur(source.erreur());
    EXPECT_DOUBLE_EQ(*lu.valeur().duree, source.valeur().duree);
  }
  // The first half of a file, without the page that closes its stream, is refused as the jobs
  // refuse it.
  auto moitie = infos_fichier(d / "moitie.ogg");
  // The refusal is preferred to a shorter length: the user learns that the end is missing instead
  // of reading a plausible duration.
  ASSERT_FALSE(moitie.ok());
  EXPECT_EQ(afficher_erreur(moitie.erreur()),
            "non pris en charge : moitie.ogg est incomplet : sa fin manque");
}

}  // namespace
}  // namespace vireol
