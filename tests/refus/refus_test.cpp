// What the user reads when a file of theirs cannot be worked on, by engine family, through the
// real routes (the conversion engine and the tool dispatcher): each text names the file and says
// why, never a program's words alone, and nothing is left beside the file.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/outils_test.hpp"
#include "commandes/infos.hpp"
#include "commun/hors_tache.hpp"
#include "commun/lecture_ecriture.hpp"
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
  return [f, cible] { return convertir_fichier(tests::HorsTache(), f, cible, nullptr); };
}

std::function<ResultatV<Chemins>()> outil(std::string id, Chemins f,
                                          json options = json::object()) {
  return [id, f, options] { return appliquer_outil(tests::HorsTache(), id, f, options, nullptr); };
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
    auto r = convertir_fichier(tests::HorsTache(), paquet, "txt", nullptr);
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    ASSERT_EQ(r.valeur().size(), 1u);
    EXPECT_NE(lire_fichier(r.valeur()[0]).find("Bonjour Lucie"), std::string::npos);
    fs::remove(r.valeur()[0]);
  }
  // A folder of any other format stays refused.
  fs::create_directory(d / "photo.png");
  auto r = convertir_fichier(tests::HorsTache(), d / "photo.png", "jpg", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "non pris en charge : photo.png est un dossier");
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
  const fs::path vide = d.ecrire("vide.pdf", "");
  // Office targets included: named at once, not after LibreOffice has spent minutes on it.
  for (const char* cible : {"txt", "md", "png", "docx", "pptx"})
    cas.push_back({std::string("vide vers ") + cible, conversion(vide, cible),
                   "vide.pdf n'est pas un PDF lisible"});
  cas.push_back({"organizePDF vide",
                 outil("organizePDF", {vide}, {{"pages", {{{"source", 0}, {"rotation", 0}}}}}),
                 "vide.pdf n'est pas un PDF lisible"});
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
  menteur.compter_pages = [](NumeroTache, const fs::path& pdf) -> ResultatV<uint32_t> {
    return ESSAYER(nombre_pages_qpdf(hors_tache, pdf)) + 1;
  };
  const json deux_pages{
      {"pages", {{{"source", 0}, {"rotation", 0}}, {{"source", 2}, {"rotation", 90}}}}};
  verifier(
      d,
      {
          {"fusion",
           [&] {
             return fusionner_pdf(tests::HorsTache(), {bon, bon}, json::object(), nullptr, menteur);
           },
           "bon.pdf : 7 pages produites au lieu de 8"},
          {"découpe",
           [&] {
             return decouper_pdf(tests::HorsTache(), {bon}, json::object(), nullptr, menteur);
           },
           "bon.pdf : 3 pages produites au lieu de 4"},
          {"organisation",
           [&] { return organiser_pdf(tests::HorsTache(), {bon}, deux_pages, nullptr, menteur); },
           "bon.pdf : 3 pages produites au lieu de 2"},
          {"création",
           [&] {
             return creer_pdf(tests::HorsTache(), {a, b}, json::object(), nullptr, menteur);
           },
           "a.png : 3 pages produites au lieu de 2"},
      });
  // The true count lets each through.
  const std::pair<ResultatV<CheminsPdf>, int> justes[] = {
      {fusionner_pdf(tests::HorsTache(), {bon, bon}, json::object(), nullptr), 6},
      {organiser_pdf(tests::HorsTache(), {bon}, deux_pages, nullptr), 2},
      {creer_pdf(tests::HorsTache(), {a, b}, json::object(), nullptr), 2},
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
             // A tar of no entry (its two end blocks), and an empty file named .tar.
             {"tar vide", outil("extractArchive", {d.ecrire("vide.tar", std::string(10240, '\0'))}),
              "non pris en charge : vide.tar est une archive vide"},
             {"tar vide converti", conversion(d / "vide.tar", "zip"),
              "non pris en charge : vide.tar est une archive vide"},
             {"zéro octet", outil("extractArchive", {d.ecrire("zéro.tar", "")}),
              "non pris en charge : zéro.tar est une archive incomplète ou illisible"},
         });
}

TEST(Refus, Tableurs) {
  if (!presents({"soffice"})) GTEST_SKIP() << "LibreOffice absent";
  DossierTemporaire d;
  // Passes the first check: LibreOffice is the one that cannot load it.
  const auto sans_feuille = d.ecrire("sans feuille.xlsx", zip_vide_de({"[Content_Types].xml"}));
  const auto zip_csv = d.ecrire("tableau.csv", zip_vide_de({"[Content_Types].xml"}));
  const auto texte_xlsx = d.ecrire("liste.xlsx", "nom,âge\nLucie,7\n");
  const auto texte_xls = d.ecrire("garbage.xls", "ceci n'est pas un classeur\n");
  const auto texte_ods = d.ecrire("calcul.ods", "nom;âge\n");
  const auto vide_xlsx = d.ecrire("vide.xlsx", "");
  const auto vide_csv = d.ecrire("vide.csv", " \n");
  // Read by LibreOffice, and without a cell that holds anything.
  const auto virgules = d.ecrire("virgules.csv", ",,\n,,\n");
  const std::string illisible = " n'est pas un tableur lisible";
  DossierTemporaire notes;
  VariableTemporaire journal{"VIREOL_JOURNAL", (notes / "journal").string()};
  verifier(d, {
                  {"xlsx sans feuille", conversion(sans_feuille, "csv"),
                   "non pris en charge : sans feuille.xlsx" + illisible},
                  {"xlsx nommé csv", conversion(zip_csv, "xlsx"),
                   "non pris en charge : tableau.csv" + illisible},
                  {"csv nommé xlsx", conversion(texte_xlsx, "csv"),
                   "non pris en charge : liste.xlsx" + illisible},
                  {"texte nommé xls", conversion(texte_xls, "csv"),
                   "non pris en charge : garbage.xls" + illisible},
                  {"texte nommé ods", conversion(texte_ods, "pdf"),
                   "non pris en charge : calcul.ods" + illisible},
                  {"xlsx vide", conversion(vide_xlsx, "csv"),
                   "non pris en charge : vide.xlsx est un tableur vide"},
                  {"csv vide", conversion(vide_csv, "xlsx"),
                   "non pris en charge : vide.csv est un tableur vide"},
                  {"cellules vides", conversion(virgules, "tsv"),
                   "non pris en charge : virgules.csv est un tableur vide"},
                  {"absent", conversion(d / "parti.xlsx", "csv"), "parti.xlsx est introuvable"},
              });
  // What LibreOffice said of the file it could not load is journalled beside the refusal.
  const std::string lignes = lire_fichier(notes / "journal");
  EXPECT_NE(lignes.find("sans feuille.xlsx n'est pas un tableur lisible — LibreOffice : Error: "
                        "source file could not be loaded"),
            std::string::npos)
      << lignes;
}

// Documents whose reading would take this process past what it may hold are refused under the
// user's name for them, whatever the name of the work copy that was read.
TEST(Refus, DocumentsTropGrands) {
  if (!presents({"python3", "pandoc", "soffice"})) GTEST_SKIP() << "python3, pandoc or LibreOffice absent";
  DossierTemporaire d;
  const fs::path budget = d / "Budget 2026.ods";
  ASSERT_EQ(executer({"python3", "-c",
                      "import sys, zipfile\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "    z.writestr(zipfile.ZipInfo('mimetype'),\n"
                      "               'application/vnd.oasis.opendocument.spreadsheet')\n"
                      "    z.writestr('content.xml', '<d xmlns:xlink=\"http://www.w3.org/1999/xlink\">'\n"
                      "               '<i xlink:href=\"http://127.0.0.1:1/a.png\"/>' + '<s/>' * 500000 + '</d>')\n",
                      budget.string()}),
            0);
  std::string mots;
  for (int i = 0; i < 201'000; ++i) mots += "a ";  // a million values of pandoc's JSON, and more
  const auto notes = d.ecrire("Notes.md", mots);
  const std::string trop_grand = " est trop grand pour être converti";
  verifier(d, {
                  {"ods", conversion(budget, "xlsx"), "non pris en charge : Budget 2026.ods" + trop_grand},
                  {"md", conversion(notes, "docx"), "non pris en charge : Notes.md" + trop_grand},
              });
}

// Archives cut short (half a download), files that are none, and a zip under a password.
TEST(Refus, ArchivesAbimees) {
  if (!presents({"zip", "tar", "gzip"})) GTEST_SKIP() << "zip, tar or gzip missing";
  DossierTemporaire d, source;
  // Bytes that do not compress: half the archive is half the data.
  std::mt19937 hasard(93);
  std::string octets(300000, '\0');
  for (char& c : octets) c = static_cast<char>(hasard());
  const auto donnees = source.ecrire("donnees.bin", octets);
  auto moitie = [&](const fs::path& entiere, const std::string& nom) {
    const std::string entier = lire_fichier(entiere);
    return d.ecrire(nom, entier.substr(0, entier.size() / 2));
  };
  const auto tgz = source / "docs.tar.gz";
  ASSERT_EQ(executer({"tar", "-czf", tgz.string(), "-C", source.chemin().string(), "donnees.bin"}),
            0);
  const auto zip = source / "docs.zip";
  ASSERT_EQ(executer({"zip", "-q", "-j", zip.string(), donnees.string()}), 0);
  const auto tar = source / "docs.tar";
  ASSERT_EQ(executer({"tar", "-cf", tar.string(), "-C", source.chemin().string(), "donnees.bin"}),
            0);
  const auto enc = d / "enc.zip";
  ASSERT_EQ(executer({"zip", "-q", "-j", "-P", "secret", enc.string(), donnees.string()}), 0);
  const auto demi_tgz = moitie(tgz, "half.tar.gz");
  const auto demi_zip = moitie(zip, "half.zip");
  const auto demi_tar = moitie(tar, "half.tar");
  // Cut inside the second entry's header, the first entry whole.
  source.ecrire("suite.txt", "suite");
  const auto deux = source / "deux.tar";
  ASSERT_EQ(executer({"tar", "-cf", deux.string(), "-C", source.chemin().string(), "donnees.bin",
                      "suite.txt"}),
            0);
  const auto entete_coupe = d.ecrire("entete_coupe.tar", lire_fichier(deux).substr(0, 300644));
  const auto faux_zip = d.ecrire("faux.zip", "pas une archive\n");
  const auto faux_tar = d.ecrire("faux.tar", "pas une archive\n");
  const auto nul_zip = d.ecrire("nul.zip", "");
  const std::string incomplete = " est une archive incomplète ou illisible";
  std::vector<Cas> cas;
  for (const auto& f : {demi_tgz, demi_zip, demi_tar, entete_coupe, faux_zip, faux_tar, nul_zip})
    cas.push_back({"extraire " + f.filename().string(), outil("extractArchive", {f}),
                   "non pris en charge : " + f.filename().string() + incomplete});
  cas.push_back({"convertir half.tar.gz", conversion(demi_tgz, "zip"),
                 "non pris en charge : half.tar.gz" + incomplete});
  if (presents({"7z"}))
    cas.push_back(
        {"chiffrée", outil("extractArchive", {enc}), "enc.zip est protégé par un mot de passe"});
  verifier(d, cas);
}

// A 16 x 16 RGB TIFF whose directory comes first, before its pixels (ImageMagick writes it
// last), as `chemin`.
fs::path tiff_repertoire_en_tete(const fs::path& chemin) {
  std::string o = "II*";
  const auto u16 = [&](uint32_t v) { o += char(v & 0xFF), o += char(v >> 8 & 0xFF); };
  const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  o += '\0';
  u32(8);
  constexpr uint32_t cote = 16, entrees = 10, pixels = cote * cote * 3;
  constexpr uint32_t bits = 8 + 2 + entrees * 12 + 4, donnees = bits + 6;
  u16(entrees);
  const auto entree = [&](uint32_t etiquette, uint32_t type, uint32_t nombre, uint32_t valeur) {
    u16(etiquette), u16(type), u32(nombre), u32(valeur);
  };
  entree(256, 4, 1, cote);      // width
  entree(257, 4, 1, cote);      // height
  entree(258, 3, 3, bits);      // 8 bits per sample, at `bits`
  entree(259, 3, 1, 1);         // no compression
  entree(262, 3, 1, 2);         // RGB
  entree(273, 4, 1, donnees);   // the strip's offset
  entree(277, 3, 1, 3);         // samples per pixel
  entree(278, 4, 1, cote);      // rows per strip
  entree(279, 4, 1, pixels);    // the strip's length
  entree(284, 3, 1, 1);         // chunky
  u32(0);
  u16(8), u16(8), u16(8);
  for (uint32_t i = 0; i < pixels; ++i) o += char(i * 7 % 251);
  std::ofstream(chemin, std::ios::binary) << o;
  return chemin;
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
  // An ImageMagick that fails to write, quoting its output `so' in our work folders: the text
  // names the file whole, brackets and spaces included.
  {
    DossierTemporaire outils;
    VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
    script(outils, "imagemagick/magick",
           "case \"$1\" in identify) shift; exec identify \"$@\";; esac\n"
           "for a; do dernier=$a; done\n"
           "case \"$dernier\" in *:|*:-) exec convert \"$@\";; esac\n"
           "echo \"convert-im6.q16: unable to open image \\`${dernier#*:}': Permission denied @ "
           "error/blob.c/OpenBlob/2924.\" >&2\nexit 1");
    std::vector<Cas> cas;
    for (const char* nom : {"m[2].tiff", "scan [1-2].tiff"}) {
      ASSERT_EQ(executer({"convert", "-size", "64x48", "plasma:", (d / nom).string()}), 0);
      cas.push_back({std::string(nom) + " vers pdf", conversion(d / nom, "pdf"),
                     std::string(nom) +
                         " : ImageMagick a échoué (code 1) : convert-im6.q16: unable to open "
                         "image `" +
                         nom + "': Permission denied @ error/blob.c/OpenBlob/2924."});
    }
    verifier(d, cas);
  }
  // Pictures cut short (a download stopped halfway, a copy cut to its first bytes). Decoders
  // read half a JPEG or a GIF without an error (a grey lower half, the last frames gone), and a
  // cut TIFF whose directory comes first has a header ImageMagick reads: every route names the
  // file, whichever program would have read it.
  if (presents({"ffmpeg", "ffprobe"})) {
    const fs::path anim = d / "anim.gif";
    ASSERT_EQ(executer({"convert", "-delay", "10", "-size", "64x48", "plasma:", "plasma:",
                        "plasma:", anim.string()}),
              0);
    const fs::path image_webp = d / "image.webp", dessin = d / "dessin.svg", bmp = d / "image.bmp";
    for (const auto& f : {image_webp, bmp})
      ASSERT_EQ(executer({"convert", "-size", "64x48", "plasma:", f.string()}), 0);
    d.ecrire("dessin.svg",
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\">"
             "<rect width=\"64\" height=\"48\" fill=\"red\"/></svg>\n");
    const auto couper = [&](const fs::path& f, const std::string& nom, size_t octets) {
      const std::string tout = lire_fichier(f);
      return d.ecrire(nom, tout.substr(0, octets ? octets : tout.size() / 2));
    };
    const fs::path gif16 = couper(anim, "anim 16.gif", 16), gif100 = couper(anim, "anim 100.gif", 100),
                   gif_moitie = couper(anim, "anim moitié.gif", 0),
                   jpeg_moitie = couper(photo, "photo moitié.jpg", 0),
                   webp100 = couper(image_webp, "image 100.webp", 100),
                   bmp_court = couper(bmp, "image courte.bmp", fs::file_size(bmp) - 5),
                   svg_moitie = couper(dessin, "dessin moitié.svg", 0),
                   tiff_moitie = couper(tiff_repertoire_en_tete(d / "scan.tiff"), "scan moitié.tiff", 0);
    for (const auto& f : {anim, image_webp, dessin, bmp, d / "scan.tiff"}) fs::remove(f);
    const fs::path sans_entete = d.ecrire(
        "sans en-tête.jpg",
        std::string("\xFF\xD8\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00\x12\x34"
                    "\xFF\xD9",
                    20));
    const std::string illisible = " n'est pas une image lisible";
    const auto refus = [&](const fs::path& f) {
      return "non pris en charge : " + f.filename().string() + illisible;
    };
    const json tout_retirer{{"toutRetirer", true}};
    verifier(d, {
                    {"GIF 16 octets vers mp4", conversion(gif16, "mp4"), refus(gif16)},
                    {"GIF 100 octets vers mp4", conversion(gif100, "mp4"), refus(gif100)},
                    {"GIF coupé de moitié vers webm", conversion(gif_moitie, "webm"),
                     refus(gif_moitie)},
                    {"GIF coupé de moitié, removeMetadata",
                     outil("removeMetadata", {gif_moitie}, tout_retirer), refus(gif_moitie)},
                    {"JPEG coupé de moitié vers png", conversion(jpeg_moitie, "png"),
                     refus(jpeg_moitie)},
                    {"JPEG coupé de moitié, compress", outil("compress", {jpeg_moitie}),
                     refus(jpeg_moitie)},
                    {"JPEG coupé de moitié, createPDF", outil("createPDF", {photo, jpeg_moitie}),
                     refus(jpeg_moitie)},
                    // Its header gives its size: its last row's few bytes are missed.
                    {"BMP court de 5 octets vers png", conversion(bmp_court, "png"),
                     refus(bmp_court)},
                    {"BMP court de 5 octets, compress", outil("compress", {bmp_court}),
                     refus(bmp_court)},
                    {"WebP 100 octets, removeMetadata",
                     outil("removeMetadata", {webp100}, tout_retirer), refus(webp100)},
                    {"SVG coupé de moitié vers pdf", conversion(svg_moitie, "pdf"),
                     refus(svg_moitie)},
                    {"TIFF coupé de moitié vers png", conversion(tiff_moitie, "png"),
                     refus(tiff_moitie)},
                    // Whole to its end marker, yet without a frame header: the copy written
                    // without metadata is read back.
                    {"JPEG sans en-tête d'image, removeMetadata",
                     outil("removeMetadata", {sans_entete}, tout_retirer),
                     "sans en-tête.jpg : l'image produite est vide ou illisible"},
                });
  }
  if (!presents({"heif-convert"})) return;
  const fs::path abimee = d.ecrire("abîmée.heic", "pas une image HEIC\n");
  verifier(d, {
                  {"removeMetadata", outil("removeMetadata", {abimee}, {{"toutRetirer", true}}),
                   "non pris en charge : abîmée.heic n'est pas une image lisible"},
                  {"conversion", conversion(abimee, "png"),
                   "non pris en charge : abîmée.heic n'est pas une image lisible"},
              });
}

// Programs that report success and write what is not asked for: an ImageMagick that leaves
// an empty file or 7 bytes of text, a qpdf that keeps page 1 alone. Every route that writes a
// picture or a PDF reads it back: nothing is kept.
TEST(Refus, ProduitsRelus) {
  if (!presents({"convert", "identify", "qpdf", "heif-enc", "ffmpeg"}))
    GTEST_SKIP() << "ImageMagick, qpdf, libheif or FFmpeg missing";
  DossierTemporaire d;
  const fs::path photo = d / "photo.png", image_tiff = d / "image.tiff", anim = d / "anim.gif";
  for (const auto& f : {photo, image_tiff, anim})
    ASSERT_EQ(executer({"convert", "-size", "64x48", "plasma:", f.string()}), 0);
  const fs::path bon = trois_pages(d, "bon.pdf");
  // Readers run as they are (identify, and what writes to standard output: "info:", "json:-");
  // any other run writes `ecrit`'s output in place of the file it names last.
  const auto magick = [](const char* ecrit) {
    return std::string(
               "case \"$1\" in identify) shift; exec identify \"$@\";; esac\n"
               "for a; do dernier=$a; done\n"
               "case \"$dernier\" in *:|*:-) exec convert \"$@\";; esac\n"
               "case \"$dernier\" in *:/*) dernier=${dernier#*:};; esac\n") +
           ecrit + " > \"$dernier\"";
  };
  const std::string vide = " : l'image produite est vide ou illisible";
  for (const char* ecrit : {":", "printf 'pas PNG'"}) {
    SCOPED_TRACE(ecrit);
    DossierTemporaire outils;
    VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
    script(outils, "imagemagick/magick", magick(ecrit));
    std::vector<Cas> cas;
    for (const char* cible : {"jpg", "webp", "heic", "tiff", "avif", "bmp"})
      cas.push_back(
          {std::string("conversion vers ") + cible, conversion(photo, cible), "photo.png" + vide});
    cas.push_back({"conversion vers pdf", conversion(photo, "pdf"),
                   "photo.png : 0 page produite au lieu de 1"});
    cas.push_back(
        {"createPDF", outil("createPDF", {photo}), "photo.png : 0 page produite au lieu de 1"});
    for (const auto& f : {photo, image_tiff, anim})
      cas.push_back({"removeMetadata " + f.filename().string(),
                     outil("removeMetadata", {f}, {{"toutRetirer", true}}),
                     f.filename().string() + vide});
    cas.push_back(
        {"rognage",
         outil("cropImage", {photo}, {{"x", 0}, {"y", 0}, {"largeur", 4}, {"hauteur", 4}}),
         "photo.png" + vide});
    cas.push_back({"retouche", outil("editImage", {photo}), "photo.png" + vide});
    cas.push_back({"fond", outil("frameImage", {photo}), "photo.png" + vide});
    cas.push_back({"compress", outil("compress", {photo}), "photo.png" + vide});
    verifier(d, cas);
  }

  // libheif's decoder saying it succeeded on a good HEIC yet leaving nothing, 7 bytes of text, or
  // a picture cut short, under the name it was given or the one it gives the first of several
  // pictures ("source-1.png"): the user reads of their file, never of ImageMagick's PNG reader
  // nor of a work file.
  const fs::path heic = d / "photo.heic";
  ASSERT_EQ(executer({"heif-enc", "-q", "80", "-o", heic.string(), photo.string()}), 0);
  // A PNG's signature and the start of its header (the decoder reads nothing but its input).
  const std::string coupe = R"(printf '\211PNG\r\n\032\n\0\0\0\rIHDR')";
  for (const std::string& ecrit : {std::string(":"), std::string("printf 'pas PNG'"), coupe}) {
    for (const char* nom : {"\"$dernier\"", "\"${dernier%.png}-1.png\""}) {
      SCOPED_TRACE(ecrit + " > " + nom);
      DossierTemporaire outils;
      VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
      script(outils, "libheif/heif-convert",
             "for a; do dernier=$a; done\n" + ecrit + " > " + nom);
      std::vector<Cas> cas;
      for (const char* cible : {"png", "jpg", "avif"})
        cas.push_back({std::string("conversion vers ") + cible, conversion(heic, cible),
                       "photo.heic" + vide});
      cas.push_back({"rognage",
                     outil("cropImage", {heic}, {{"x", 0}, {"y", 0}, {"largeur", 4}, {"hauteur", 4}}),
                     "photo.heic" + vide});
      cas.push_back({"removeMetadata", outil("removeMetadata", {heic}, {{"toutRetirer", true}}),
                     "photo.heic" + vide});
      // Every other tool that reads the picture, and a PDF of it.
      for (const char* id : {"compress", "editImage", "frameImage", "createPDF"})
        cas.push_back({id, outil(id, {heic}), "photo.heic" + vide});
      cas.push_back({"conversion vers pdf", conversion(heic, "pdf"), "photo.heic" + vide});
      verifier(d, cas);
      auto infos = infos_fichier(heic);
      ASSERT_FALSE(infos.ok());
      EXPECT_EQ(afficher_erreur(infos.erreur()), "photo.heic" + vide);
    }
  }

  DossierTemporaire outils;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  script(
      outils, "qpdf/qpdf",
      "for a; do dernier=$a; done\n"
      "case \"$*\" in *--show-npages*|*--json*) exec qpdf \"$@\";; esac\n"
      "avant=$(stat -c %s.%Y \"$dernier\" 2>/dev/null)\n"
      "qpdf \"$@\" || exit $?\n"
      "apres=$(stat -c %s.%Y \"$dernier\" 2>/dev/null)\n"
      "[ -n \"$apres\" ] && [ \"$avant\" != \"$apres\" ] || exit 0\n"
      "qpdf --empty --pages \"$dernier\" 1 -- \"$dernier.un\" && mv \"$dernier.un\" \"$dernier\"");
  const json deux_pages{
      {"pages", {{{"source", 0}, {"rotation", 0}}, {{"source", 2}, {"rotation", 90}}}}};
  verifier(
      d,
      {
          {"removeMetadata", outil("removeMetadata", {bon}, {{"toutRetirer", true}}),
           "bon.pdf : 1 page produite au lieu de 3"},
          {"compress", outil("compress", {bon}), "bon.pdf : 1 page produite au lieu de 3"},
          {"mergePDF", outil("mergePDF", {bon, bon}), "bon.pdf : 1 page produite au lieu de 6"},
          {"organizePDF", outil("organizePDF", {bon}, deux_pages),
           "bon.pdf : 1 page produite au lieu de 2"},
      });
}

// A program taken over by a hostile file leaves, in place of what it writes, a link to a private
// file of the user: the output is refused with the file's name, nothing is kept.
TEST(Refus, SortieEnLien) {
  if (!presents({"convert", "identify", "pdftotext", "qpdf"}))
    GTEST_SKIP() << "ImageMagick, Poppler or qpdf missing";
  DossierTemporaire d;
  const fs::path photo = d / "photo.png", prive = d / "prive.png";
  for (const auto& f : {photo, prive})
    ASSERT_EQ(executer({"convert", "-size", "16x12", "plasma:", f.string()}), 0);
  const fs::path bon = trois_pages(d, "bon.pdf");
  const fs::path cle = d.ecrire("cle.txt", "CANARI-CLE-PRIVEE");
  DossierTemporaire outils;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // The last argument names what it writes (after a "format:" prefix for ImageMagick).
  const std::string dernier = "for a; do dernier=$a; done\n";
  script(outils, "imagemagick/magick",
         "case \"$1\" in identify) shift; exec identify \"$@\";; esac\n" + dernier +
             "case \"$dernier\" in *:|*:-) exec convert \"$@\";; esac\n"
             "case \"$dernier\" in *:/*) dernier=${dernier#*:};; esac\n"
             "ln -s '" + prive.string() + "' \"$dernier\"");
  script(outils, "poppler/pdftotext", dernier + "ln -s '" + cle.string() + "' \"$dernier\"");
  const std::string refus = " : le programme a produit un lien ou un fichier spécial, qui n'est "
                            "pas gardé";
  verifier(d, {
                  {"png vers jpg", conversion(photo, "jpg"), "photo.png" + refus},
                  {"pdf vers txt", conversion(bon, "txt"), "bon.pdf" + refus},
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

// A file manager still showing one of our temporary names, renamed since to the finished file
// beside it: the name dragged is the one refused, never the user's file.
TEST(Refus, NomTemporairePerime) {
  DossierTemporaire d;
  d.ecrire("son.flac", "fLaC");
  const fs::path perime = d / "son.vireol-tmp.flac";
  verifier(d, {
                  {"conversion", conversion(perime, "mp3"), "son.vireol-tmp.flac est introuvable"},
                  {"outil", outil("trimAudio", {perime}), "son.vireol-tmp.flac est introuvable"},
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
  // A program's own failure keeps its words, after the file's name.
  script(outils, "ffmpeg/ffmpeg", "echo 'Invalid argument' >&2\nexit 1");
  verifier(d, {{"échec", conversion(son, "mp3"),
                "son.wav : FFmpeg a échoué (code 1) : Invalid argument"}});
  // Without FFmpeg's marks of the parts that speak, addresses in memory.
  script(outils, "ffmpeg/ffmpeg",
         "echo '[aac @ 0x55d0c2a4e1c0] Input contains (near) NaN/+-Inf' >&2\n"
         "echo '[out#0/ipod @ 0x55d0c2a4e2c0] Error muxing a packet' >&2\nexit 1");
  const std::string sans_adresses =
      "son.wav : FFmpeg a échoué (code 1) : Input contains (near) NaN/+-Inf / Error muxing a "
      "packet";
  verifier(d, {
                  {"échec d'un codeur", conversion(son, "m4a"), sans_adresses},
                  {"échec d'un codeur, trimAudio", outil("trimAudio", {son}), sans_adresses},
                  // Its first line alone, as a field edit shows it.
                  {"échec d'un codeur, removeMetadata",
                   outil("removeMetadata", {son}, {{"toutRetirer", true}}),
                   "son.wav : FFmpeg a échoué (code 1) : Input contains (near) NaN/+-Inf"},
              });
}

// A file for each program of the documents, PDF and image routes, beside a folder for their
// stand-ins.
struct SourcesDesProgrammes {
  DossierTemporaire outils, d;
  fs::path bon = trois_pages(d, "bon.pdf");
  fs::path photo = image(d / "photo.png");
  fs::path notes = d.ecrire("notes.md", "# Titre\n\nUn paragraphe.\n");
  fs::path tableau = d.ecrire("tableau.csv", "a,b\n1,2\n");

  static fs::path image(const fs::path& chemin) {
    EXPECT_EQ(executer({"convert", "-size", "8x8", "xc:red", chemin.string()}), 0);
    return chemin;
  }
};

// A program killed in the middle of its work, whichever it is: the user reads which of their
// files it was working on.
TEST(Refus, ProgrammeTueNommeLeFichier) {
  if (!presents({"qpdf", "pdfinfo", "pdftotext", "pandoc", "soffice", "convert"}))
    GTEST_SKIP() << "qpdf, Poppler, pandoc, LibreOffice or ImageMagick missing";
  const SourcesDesProgrammes f;
  const auto& d = f.d;
  VariableTemporaire bin{"VIREOL_BIN", f.outils.chemin().string()};
  const Cas cas[] = {
      {"imagemagick/magick", conversion(f.photo, "jpg"), "photo.png a été interrompu (signal 9)"},
      {"qpdf/qpdf", outil("splitPDF", {f.bon}), "bon.pdf a été interrompu (signal 9)"},
      {"poppler/pdftotext", conversion(f.bon, "txt"), "bon.pdf a été interrompu (signal 9)"},
      {"pandoc/pandoc", conversion(f.notes, "docx"), "notes.md a été interrompu (signal 9)"},
      {"libreoffice/program/soffice", conversion(f.tableau, "xlsx"),
       "tableau.csv a été interrompu (signal 9)"},
  };
  for (const auto& c : cas) {
    const fs::path remplacant = script(f.outils, c.quoi, "kill -9 $$");
    verifier(d, {c});
    fs::remove(remplacant);
  }
}

// A program that ends well without writing anything, whichever it is: the user reads which of
// their files it was and that the program failed, never that their file is bad, a bare system
// error or one of our work folders.
TEST(Refus, ProgrammeMuetNommeLeFichier) {
  if (!presents({"qpdf", "pdfinfo", "pdftotext", "pandoc", "soffice", "convert"}))
    GTEST_SKIP() << "qpdf, Poppler, pandoc, LibreOffice or ImageMagick missing";
  const SourcesDesProgrammes f;
  const auto& d = f.d;
  VariableTemporaire bin{"VIREOL_BIN", f.outils.chemin().string()};
  const Cas cas[] = {
      {"imagemagick/magick", conversion(f.photo, "jpg"),
       "photo.png : l'image produite est vide ou illisible"},
      {"imagemagick/magick", outil("frameImage", {f.photo}),
       "photo.png : ImageMagick n'a rien produit"},
      {"qpdf/qpdf", outil("splitPDF", {f.bon}), "bon.pdf : qpdf n'a rien produit"},
      {"poppler/pdftotext", conversion(f.bon, "txt"),
       "bon.pdf : un fichier attendu n'a pas été produit"},
      {"pandoc/pandoc", conversion(f.notes, "docx"),
       "notes.md : un fichier attendu n'a pas été produit"},
      {"libreoffice/program/soffice", conversion(f.tableau, "xlsx"),
       "tableau.csv : LibreOffice n'a rien produit"},
  };
  for (const auto& c : cas) {
    const fs::path remplacant = script(f.outils, c.quoi, "exit 0");
    verifier(d, {c});
    fs::remove(remplacant);
  }
}

// An ExifTool that fails on the picture Vireol wrote ("Not a valid JPG - <our work file>"),
// on every route that hands it one: the user reads of the picture produced from their file,
// never ExifTool's words nor a work file's name.
TEST(Refus, ExifToolEchoueSurLeProduit) {
  if (!presents({"convert", "identify", "exiftool", "heif-enc"}))
    GTEST_SKIP() << "ImageMagick, ExifTool or libheif missing";
  DossierTemporaire outils, d;
  const fs::path photo = d / "photo de Zoé.jpg";
  ASSERT_EQ(executer({"convert", "-size", "64x48", "plasma:", photo.string()}), 0);
  // EXIF data to copy into a HEIC.
  ASSERT_EQ(executer({"exiftool", "-q", "-overwrite_original", "-Artist=Zoé", photo.string()}), 0);
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // What reads (a list, a file's tags) runs as it is; what writes fails as ExifTool does on a
  // file that is not what its name says.
  script(outils, "exiftool/exiftool",
         "lignes=$(cat)\n"
         "case \"$lignes\" in *-overwrite_original*)\n"
         "  echo \"Error: Not a valid JPG - $(printf '%s\\n' \"$lignes\" | tail -n 1)\" >&2\n"
         "  exit 1;;\n"
         "esac\n"
         "printf '%s\\n' \"$lignes\" | exiftool \"$@\"");
  const std::string illisible = "photo de Zoé.jpg : l'image produite est vide ou illisible";
  verifier(d, {
                  {"vers heic", conversion(photo, "heic"), illisible},
                  {"rognage",
                   outil("cropImage", {photo}, {{"x", 0}, {"y", 0}, {"largeur", 4}, {"hauteur", 4}}),
                   illisible},
                  {"champ modifié",
                   outil("removeMetadata", {photo},
                         {{"modifications",
                           {{{"groupe", "exif"}, {"cle", "exif:Artist"}, {"valeur", "Lucie"}}}}}),
                   illisible},
              });
}

// A PDF without a password is never called protected, whatever qpdf answers: a qpdf that says
// "a password is needed" of everything does not make the unprotected file refused.
TEST(Refus, PdfSansChiffrementJamaisDitProtege) {
  if (!presents({"qpdf", "pdfinfo", "pdftotext", "pandoc"}))
    GTEST_SKIP() << "qpdf, Poppler or pandoc missing";
  DossierTemporaire outils, d;
  const fs::path bon = trois_pages(d, "bon.pdf");
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  script(outils, "qpdf/qpdf",
         "if [ \"$1\" = --requires-password ]; then exit 0; fi\nexec qpdf \"$@\"");
  auto r = convertir_fichier(tests::HorsTache(), bon, "docx", nullptr);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  for (const auto& sortie : r.valeur()) fs::remove(sortie);
}

// A disk that fills up under a writer: the user reads that the disk is full, for the output,
// whether the writer said so (subtitles written in-process) or only stopped short (a program that
// ignores its failed writes and exits 0, its output then too short). A tmpfs of its own, mounted
// in a private mount namespace, which takes root.
TEST(Refus, DisquePleinNommeLaSortie) {
  if (::geteuid() != 0) GTEST_SKIP() << "monter un petit tmpfs demande d'être root";
  if (!presents({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "FFmpeg absent";
  DossierTemporaire outils, d;
  const fs::path petit = d / "petit";
  fs::create_directories(petit);
  script(outils, "ffmpeg/ffprobe", "exec ffprobe \"$@\"");
  script(
      outils, "ffmpeg/ffmpeg",
      "for a; do dernier=$a; done\nhead -c 4000000 /dev/zero > \"$dernier\" 2>/dev/null\nexit 0");
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  const auto enfant = [&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", petit.c_str(), "tmpfs", 0, "size=1m") != 0) {
      std::fprintf(stderr, "montage impossible\n");
      std::_Exit(2);
    }
    std::string srt;
    for (int i = 0; i < 300; ++i)
      srt += std::to_string(i + 1) + "\n00:00:01,000 --> 00:00:02,000\nUne ligne de sous-titre\n\n";
    const fs::path sous = petit / "sous.srt";
    const fs::path son = petit / "son.wav";
    if (!ecrire_fichier_entier(sous, srt).ok() ||
        executer({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=1",
                  son.string()}) != 0)
      std::_Exit(3);
    {
      std::ofstream plein(petit / "plein.bin", std::ios::binary);
      const std::string bloc(4096, 'p');
      while (plein.write(bloc.data(), static_cast<std::streamsize>(bloc.size()))) {
      }
    }
    int code = 0;
    const std::pair<fs::path, std::string> cas[] = {{sous, "sous.vtt"}, {son, "son.mp3"}};
    for (const auto& [source, sortie] : cas) {
      const auto r = convertir_fichier(tests::HorsTache(), source,
                                       sortie.substr(sortie.rfind('.') + 1), nullptr);
      const std::string texte = r.ok() ? "réussi" : afficher_erreur(r.erreur());
      if (texte != sortie + " : plus de place sur le disque") {
        std::fprintf(stderr, "%s\n", texte.c_str());
        code = 1;
      }
    }
    for (const auto& e : fs::directory_iterator(petit)) {
      const auto nom = e.path().filename().string();
      if (nom != "sous.srt" && nom != "son.wav" && nom != "plein.bin") {
        std::fprintf(stderr, "laissé : %s\n", nom.c_str());
        code = 1;
      }
    }
    std::_Exit(code);
  };
  EXPECT_EXIT(enfant(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vireol::tests
