// What the user reads when a file of theirs cannot be worked on, by engine family, through the
// real routes (the conversion engine and the tool dispatcher): each text names the file and says
// why, never a program's words alone, and nothing is left beside the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/outils_test.hpp"
#include "commandes/infos.hpp"
#include "commun/refus.hpp"
#include "moteurs/pdf/organisation.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "outils/dispatcher.hpp"
#include "pdf/aides_pdf.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Cas {
  std::string quoi;
  std::function<ResultatV<Chemins>()> lancer;
  std::string attendu;
};

// Every case fails with its text; the folder holds afterwards only what it held before.
void verifier(const DossierTemporaire& d, const std::vector<Cas>& cas) {
  const auto avant = d.entrees();
  for (const auto& c : cas) {
    auto r = c.lancer();
    ASSERT_FALSE(r.ok()) << c.quoi;
    EXPECT_EQ(afficher_erreur(r.erreur()), c.attendu) << c.quoi;
    EXPECT_EQ(d.entrees(), avant) << c.quoi;
  }
  EXPECT_TRUE(ateliers_restants().empty());
}

std::function<ResultatV<Chemins>()> conversion(const fs::path& f, std::string cible) {
  return [f, cible] { return convertir_fichier(f, cible, nullptr); };
}

std::function<ResultatV<Chemins>()> outil(std::string id, Chemins f,
                                          json options = json::object()) {
  return [id, f, options] { return appliquer_outil(id, f, options, nullptr); };
}

bool presents(std::initializer_list<const char*> programmes) {
  for (const char* p : programmes)
    if (!programme_present(p)) return false;
  return true;
}

TEST(Refus, Documents) {
  DossierTemporaire d;
  const auto texte = d.ecrire("notes.docx", "Ceci est du texte brut, pas un document Word.\n");
  const auto diapos = d.ecrire("diapos.pptx", zip_vide_de({"ppt/presentation.xml"}));
  const auto vieux = d.ecrire("vieux.ppt", "pas un fichier composite");
  const auto livre = d.ecrire("livre.epub", "<html>pas un livre</html>");
  const auto rtf = d.ecrire("lettre.rtf", "Bonjour, ceci n'est pas du RTF.\n");
  verifier(d, {
                  {"texte nommé docx", conversion(texte, "pdf"),
                   "non pris en charge : notes.docx n'est pas un document lisible"},
                  {"texte nommé docx vers md", conversion(texte, "md"),
                   "non pris en charge : notes.docx n'est pas un document lisible"},
                  {"zip sans types", conversion(diapos, "pdf"),
                   "non pris en charge : diapos.pptx n'est pas un document lisible"},
                  {"ppt", conversion(vieux, "png"),
                   "non pris en charge : vieux.ppt n'est pas un document lisible"},
                  {"epub", conversion(livre, "txt"),
                   "non pris en charge : livre.epub n'est pas un document lisible"},
                  {"rtf", conversion(rtf, "docx"),
                   "non pris en charge : lettre.rtf n'est pas un document lisible"},
                  {"absent", conversion(d / "parti.docx", "pdf"), "parti.docx est introuvable"},
              });
}

TEST(Refus, PaquetRtfdSeConvertit) {
  if (!presents({"pandoc", "soffice"})) GTEST_SKIP() << "pandoc or LibreOffice absent";
  DossierTemporaire d;
  fs::create_directory(d / "lettre.rtfd");
  d.ecrire("lettre.rtfd/TXT.rtf", "{\\rtf1\\ansi Bonjour Lucie}");
  for (const fs::path& paquet : {d / "lettre.rtfd", fs::path((d / "lettre.rtfd").string() + "/")}) {
    auto r = convertir_fichier(paquet, "txt", nullptr);
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    ASSERT_EQ(r.valeur().size(), 1u);
    EXPECT_NE(lire_fichier(r.valeur()[0]).find("Bonjour Lucie"), std::string::npos);
    fs::remove(r.valeur()[0]);
  }
  // A folder of any other format stays refused.
  fs::create_directory(d / "photo.png");
  auto r = convertir_fichier(d / "photo.png", "jpg", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "non pris en charge : " + (d / "photo.png").string() + " est un dossier");
}

TEST(Refus, Pdf) {
  if (!presents({"qpdf", "pdfinfo", "pdftoppm", "pdftotext", "pandoc", "soffice", "convert"}))
    GTEST_SKIP() << "qpdf, Poppler, pandoc, LibreOffice or ImageMagick missing";
  DossierTemporaire d;
  const fs::path bon = trois_pages(d, "bon.pdf");
  const fs::path verrou = d / "verrou.pdf";
  ASSERT_EQ(executer({"qpdf", "--encrypt", "secret", "secret", "256", "--", bon.string(),
                      verrou.string()}),
            0);
  const fs::path abime = d.ecrire("abîmé.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\n%%EOF\n");
  const fs::path faux = d.ecrire("faux.jpg", "ceci n'est pas une image\n");
  std::vector<Cas> cas;
  for (const char* cible : {"txt", "md", "epub", "xlsx", "png", "jpg", "docx"}) {
    cas.push_back({std::string("verrou vers ") + cible, conversion(verrou, cible),
                   "verrou.pdf est protégé par un mot de passe"});
    cas.push_back({std::string("abîmé vers ") + cible, conversion(abime, cible),
                   "abîmé.pdf n'est pas un PDF lisible"});
  }
  cas.push_back({"removeMetadata verrou",
                 outil("removeMetadata", {verrou}, {{"toutRetirer", true}}),
                 "verrou.pdf est protégé par un mot de passe"});
  cas.push_back({"removeMetadata abîmé", outil("removeMetadata", {abime}, {{"toutRetirer", true}}),
                 "abîmé.pdf n'est pas un PDF lisible"});
  cas.push_back({"createPDF d'un faux jpg", outil("createPDF", {faux}),
                 "non pris en charge : faux.jpg n'est pas une image lisible"});
  verifier(d, cas);
}

// A document written with other pages than those asked for is not kept: a counter that sees
// one page too many in every document stands for a program that lost or doubled one.
TEST(Refus, PagesProduitesVerifiees) {
  if (!presents({"qpdf", "pdfinfo", "convert"}))
    GTEST_SKIP() << "qpdf, Poppler or ImageMagick missing";
  DossierTemporaire d;
  const fs::path bon = trois_pages(d, "bon.pdf");
  const fs::path a = d / "a.png", b = d / "b.png";
  ASSERT_EQ(executer({"convert", "-size", "20x10", "xc:red", a.string()}), 0);
  ASSERT_EQ(executer({"convert", "-size", "10x20", "xc:blue", b.string()}), 0);
  ProgrammesPdf menteur = programmes_pdf_systeme();
  menteur.compter_pages = [](const fs::path& pdf) -> ResultatV<uint32_t> {
    return ESSAYER(nombre_pages_qpdf(pdf)) + 1;
  };
  const json deux_pages{
      {"pages", {{{"source", 0}, {"rotation", 0}}, {{"source", 2}, {"rotation", 90}}}}};
  verifier(d,
           {
               {"fusion",
                [&] {
                  return fusionner_pdf({bon, bon}, json::object(), nullptr, menteur);
                },
                "bon.pdf : 7 pages produites au lieu de 8"},
               {"découpe", [&] { return decouper_pdf({bon}, json::object(), nullptr, menteur); },
                "bon.pdf : 3 pages produites au lieu de 4"},
               {"organisation", [&] { return organiser_pdf({bon}, deux_pages, nullptr, menteur); },
                "bon.pdf : 3 pages produites au lieu de 2"},
               {"création",
                [&] {
                  return creer_pdf({a, b}, json::object(), nullptr, menteur);
                },
                "a.png : 3 pages produites au lieu de 2"},
           });
  // The true count lets each through.
  const std::pair<ResultatV<CheminsPdf>, int> justes[] = {
      {fusionner_pdf({bon, bon}, json::object(), nullptr), 6},
      {organiser_pdf({bon}, deux_pages, nullptr), 2},
      {creer_pdf({a, b}, json::object(), nullptr), 2},
  };
  for (const auto& [r, pages] : justes) {
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    EXPECT_EQ(nombre_pages_pdf(r.valeur()[0]), pages) << r.valeur()[0];
  }
}

TEST(Refus, Archives) {
  DossierTemporaire d;
  // The end-of-directory record alone: a valid zip without entries.
  const fs::path vide = d.ecrire("vide.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  verifier(
      d, {
             {"extraire", outil("extractArchive", {vide}),
              "non pris en charge : vide.zip est une archive vide"},
             {"convertir", conversion(vide, "tar"),
              "non pris en charge : vide.zip est une archive vide"},
             {"absente", outil("extractArchive", {d / "partie.zip"}), "partie.zip est introuvable"},
         });
}

TEST(Refus, Images) {
  if (!presents({"convert", "identify"})) GTEST_SKIP() << "ImageMagick absent";
  DossierTemporaire d;
  const fs::path photo = d / "photo.jpg";
  ASSERT_EQ(executer({"convert", "-size", "64x48", "plasma:", photo.string()}), 0);
  verifier(d, {
                  {"compress à 10 octets", outil("compress", {photo}, {{"octets", 10}}),
                   "non pris en charge : photo.jpg ne peut pas être réduit à 10 octets"},
                  {"compress d'une absente", outil("compress", {d / "partie.jpg"}),
                   "partie.jpg est introuvable"},
                  {"rognage d'une absente",
                   outil("cropImage", {d / "partie.png"},
                         {{"x", 0}, {"y", 0}, {"largeur", 4}, {"hauteur", 4}}),
                   "partie.png est introuvable"},
                  {"conversion d'une absente", conversion(d / "partie.png", "jpg"),
                   "partie.png est introuvable"},
              });
}

// An ImageMagick that reports success and leaves an empty file (and an ExifTool that copies
// nothing onto it): nothing is kept.
TEST(Refus, ImageProduiteRelue) {
  if (!presents({"convert", "identify"})) GTEST_SKIP() << "ImageMagick absent";
  DossierTemporaire outils, d;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  script(outils, "imagemagick/magick",
         "case \"$1\" in identify) shift; exec identify \"$@\";; esac\n"
         "for a; do dernier=$a; done\n"
         "case \"$dernier\" in *:) exec convert \"$@\";; esac\n"
         ": > \"$dernier\"");
  script(outils, "exiftool/exiftool", "exit 0");
  const fs::path photo = d / "photo.png";
  ASSERT_EQ(executer({"convert", "-size", "64x48", "plasma:", photo.string()}), 0);
  const std::string vide = "photo.png : l'image produite est vide ou illisible";
  verifier(
      d,
      {
          {"conversion", conversion(photo, "jpg"), vide},
          {"rognage",
           outil("cropImage", {photo}, {{"x", 0}, {"y", 0}, {"largeur", 4}, {"hauteur", 4}}), vide},
          {"retouche", outil("editImage", {photo}), vide},
      });
}

TEST(Refus, Media) {
  if (!presents({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "FFmpeg absent";
  DossierTemporaire d;
  const fs::path film = d / "film.mp4";
  ASSERT_EQ(executer({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                      "testsrc=s=64x48:d=1", "-f", "lavfi", "-i", "sine=d=1", "-shortest",
                      film.string()}),
            0);
  // The index (moov) comes last: the first 2 KiB hold none.
  const std::string debut = lire_fichier(film).substr(0, 2048);
  fs::remove(film);
  const fs::path coupe = d.ecrire("coupé.mp4", debut);
  const fs::path bip = d / "bip.wav";
  ASSERT_EQ(executer({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                      "sine=f=880:d=0.05", bip.string()}),
            0);
  const fs::path texte = d.ecrire("texte.wav", "Ceci est du texte, pas un son.\n");
  const std::string illisible = " n'est pas un fichier audio ou vidéo lisible";
  // What the windows ask first of a file.
  auto infos_texte = infos_fichier(texte);
  ASSERT_FALSE(infos_texte.ok());
  EXPECT_EQ(afficher_erreur(infos_texte.erreur()), "non pris en charge : texte.wav" + illisible);
  verifier(
      d,
      {
          {"sans index, removeMetadata", outil("removeMetadata", {coupe}, {{"toutRetirer", true}}),
           "non pris en charge : coupé.mp4" + illisible},
          {"texte nommé wav, trimAudio", outil("trimAudio", {texte}),
           "non pris en charge : texte.wav" + illisible},
          {"image absente",
           outil("audioToVideo", {bip}, {{"style", "image"}, {"image", (d / "x.png").string()}}),
           "x.png est introuvable"},
      });
  verifier(d, {
                  {"sans index vers mp3", conversion(coupe, "mp3"),
                   "non pris en charge : coupé.mp4 n'est pas un fichier audio ou vidéo lisible"},
                  {"sans index, muteVideo", outil("muteVideo", {coupe}),
                   "non pris en charge : coupé.mp4 n'est pas un fichier audio ou vidéo lisible"},
                  {"50 ms normalisés", outil("normalizeAudio", {bip}),
                   "non pris en charge : bip.wav est trop court pour être mesuré"},
                  {"absent", conversion(d / "parti.mp3", "wav"), "parti.mp3 est introuvable"},
              });
}

TEST(Refus, ProgrammeInterrompu) {
  DossierTemporaire outils, d;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  script(outils, "ffmpeg/ffprobe", "echo 'début de sonde' >&2\nkill -9 $$");
  const fs::path son = d.ecrire("son.wav", "RIFF");
  verifier(d, {
                  {"sonde tuée", conversion(son, "mp3"), "son.wav a été interrompu (signal 9)"},
              });
  const auto e = Erreur::echec("ffprobe", "", 137, 9);
  EXPECT_EQ(encoder_erreur(e).dump(),
            R"j({"type":"echec","message":"ffprobe a été interrompu (signal 9)"})j");
  // An exit code of 137 that no signal caused keeps the program's words.
  EXPECT_EQ(afficher_erreur(Erreur::echec("ffprobe", "fin\n", 137)),
            "ffprobe a échoué (code 137) : fin");
}

// A run that the system or the user ended, or that found the disk full: the user reads which of
// their files it was, FFmpeg's words go to the journal only.
TEST(Refus, FinDeProgrammeMedia) {
  if (!presents({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "FFmpeg absent";
  DossierTemporaire outils, d;
  const fs::path son = d / "son.wav";
  ASSERT_EQ(executer({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                      "sine=d=1", son.string()}),
            0);
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  script(outils, "ffmpeg/ffprobe", "exec ffprobe \"$@\"");
  struct Fin {
    std::string quoi, script, attendu;
  };
  const Fin fins[] = {
      {"tué", "kill -9 $$", "son.wav a été interrompu (signal 9)"},
      // What FFmpeg does when its guard passes a SIGTERM on: exit 255, and not a word at "error".
      {"arrêté", "exit 255", "son.wav a été interrompu (signal d'arrêt)"},
      {"disque plein",
       "echo '[mp3 @ 0x1] Error writing trailer of /tmp/son.vireol-tmp.mp3: No space left on "
       "device' >&2\nexit 1",
       "son.wav : plus de place sur le disque"},
  };
  for (const auto& f : fins) {
    script(outils, "ffmpeg/ffmpeg", f.script);
    verifier(d, {
                    {f.quoi + ", conversion", conversion(son, "mp3"), f.attendu},
                    {f.quoi + ", trimAudio", outil("trimAudio", {son}), f.attendu},
                    {f.quoi + ", lot de deux", outil("audioChannels", {son, son}), f.attendu},
                });
  }
  // A program's own failure keeps its words.
  script(outils, "ffmpeg/ffmpeg", "echo 'Invalid argument' >&2\nexit 1");
  verifier(d, {{"échec", conversion(son, "mp3"), "ffmpeg a échoué (code 1) : Invalid argument"}});
}

}  // namespace
}  // namespace vireol::tests
