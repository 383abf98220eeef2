// Converting a PDF: each target's chain, chosen with stand-ins, then each route once for real
// on small PDFs written here; the EPUB book of page pictures read back entry by entry.
#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aides_pdf.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "commun/pdf_test.hpp"
#include "moteurs/pdf/conversion_pdf.hpp"
#include "moteurs/pdf/epub_pages.hpp"
#include "nommage/travail.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DocumentPdf;
using tests::DossierTemporaire;
using tests::PagePdf;
using tests::TextePdf;

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper alone and the test would run on. The caller writes the closing
// semicolon.
#define EXIGER_POPPLER()                                                              \
  if (!tests::programme_present("pdftoppm") || !tests::programme_present("pdfinfo")) \
  GTEST_SKIP() << "Poppler absent"

// One check after close covers the three ways to fail: a file that did not open keeps the stream
// in its failed state through the write, and bytes still in the buffer are only known to be
// written once close has flushed them.
ResultatVide ecrire_fichier_ok(const fs::path& chemin, const std::string& contenu) {
  std::ofstream f(chemin, std::ios::binary);
  f << contenu;
  f.close();
  if (!f) return echec(Erreur::io("écriture de " + chemin.string()));
  return {};
}

// Stand-ins that record what the conversion asked for.
struct Enregistreur {
  std::vector<std::string> appels;
  bool reconnu = false;
  bool pandoc_echoue = false;

  // The functions hold a pointer to this object, so it must outlive the engine returned. They read
  // the two flags when they are called, not when the engine is built; the EPUB mode, in contrast,
  // is copied here and stays fixed.
  MoteurConversionPdf moteur(EpubPdf mode = EpubPdf::Texte) {
    MoteurConversionPdf m;
    m.extraire_mots = [this](NumeroTache, const fs::path&,
                             const std::string&) -> ResultatV<MotsDocument> {
      appels.push_back("mots");
      MotsDocument d;
      d.pages = {{Mot{"Titre", 72, 72, 200, 96}, Mot{"corps", 72, 120, 110, 132}}};
      d.reconnu = reconnu;
      return d;
    };
    m.extraire_texte = [this](NumeroTache, const fs::path&, const std::string&,
                              bool disposition) -> ResultatV<std::string> {
      // The layout flag goes into the recorded name, so that the table can tell the xlsx chain,
      // which asks for the layout, from txt and epub, which do not.
      appels.push_back(disposition ? "texte-disposition" : "texte");
      return std::string("a  b\f");
    };
    m.texte_en_csv = [this](std::string_view) {
      // The text received is ignored: the xlsx case checks that this step comes between the
      // extraction and LibreOffice, not what the CSV holds.
      appels.push_back("csv");
      return std::string("\"a\",\"b\"\n");
    };
    m.pdf_en_images = [this](ContexteTache&, const fs::path& source, const std::string&,
                             std::string_view cle) -> ResultatV<std::vector<fs::path>> {
      appels.push_back("images " + std::string(cle));
      // No image is written. The path is built beside the source received, so finding it in the
      // test's folder shows both that the step was given a source there and that its list of paths
      // comes back unchanged.
      return std::vector<fs::path>{source.parent_path() / ("x." + std::string(cle))};
    };
    m.epub_pages = [this](NumeroTache, const fs::path&, const std::string&, const std::string& titre,
                          const fs::path& sortie) -> ResultatVide {
      appels.push_back("epub-pages " + titre);
      return ecrire_fichier_ok(sortie, "livre");
    };
    m.pandoc = [this](NumeroTache, const fs::path& entree, std::string_view lecteur,
                      std::string_view ecrivain, const fs::path& sortie,
                      std::string_view) -> ResultatVide {
      // File name only: the folder is a work folder whose name the table could not know in
      // advance. The last argument is left unnamed and is not checked.
      appels.push_back("pandoc " + entree.filename().string() + " " + std::string(lecteur) + " " +
                       std::string(ecrivain));
      if (pandoc_echoue) return echec(Erreur::io("pandoc a échoué"));
      return ecrire_fichier_ok(sortie, "fait");
    };
    m.libreoffice = [this](NumeroTache, const fs::path& entree, std::string_view format,
                           std::string_view filtre) -> ResultatV<fs::path> {
      appels.push_back("libreoffice " + entree.filename().string() + " " + std::string(format) +
                       " " + std::string(filtre));
      // Unlike pandoc, which is told where to write, this step picks its own path beside its input
      // and returns it. The table expects r.docx and not produit.docx, so the conversion has to
      // rename what it gets.
      const fs::path produit = entree.parent_path() / ("produit." + std::string(format));
      auto r = ecrire_fichier_ok(produit, "fait");
      if (!r.ok()) return echec(r.erreur());
      return produit;
    };
    m.mode_epub = [mode] { return mode; };
    return m;
  }
};

TEST(ConversionPdf, ChaqueCibleParSaChaine) {
  struct Cas {
    std::string cible;
    bool reconnu;
    EpubPdf mode;
    std::vector<std::string> appels;
    std::string sortie;
  };
  const std::vector<Cas> cas = {
      {"md", false, EpubPdf::Texte, {"mots"}, "r.md"},
      {"docx", false, EpubPdf::Texte, {"mots", "libreoffice entree.pdf docx writer_pdf_import"}, "r.docx"},
      {"docx", true, EpubPdf::Texte, {"mots", "pandoc texte.md gfm docx"}, "r.docx"},
      {"pptx", false, EpubPdf::Texte, {"libreoffice entree.pdf pptx impress_pdf_import"}, "r.pptx"},
      {"xlsx", false, EpubPdf::Texte,
       {"texte-disposition", "csv", "libreoffice tableau.csv xlsx Text - txt - csv (StarCalc):44,34,76,1"},
       "r.xlsx"},
      {"epub", false, EpubPdf::Texte, {"texte", "pandoc texte.html html epub3"}, "r.epub"},
      {"epub", false, EpubPdf::Pages, {"epub-pages r"}, "r.epub"},
      {"txt", false, EpubPdf::Texte, {"texte"}, "r.txt"},
      {"png", false, EpubPdf::Texte, {"images png"}, "x.png"},
      {"jpg", false, EpubPdf::Texte, {"images jpg"}, "x.jpg"},
  };
  for (const auto& c : cas) {
    // The target alone would not identify the failing row, since docx and epub each have two.
    SCOPED_TRACE(c.cible + (c.reconnu ? " reconnu" : "") + (c.mode == EpubPdf::Pages ? " pages" : ""));
    DossierTemporaire d;
    // A header line is enough, as every step that would open the file is replaced.
    const fs::path source = d.ecrire("r.pdf", "%PDF-1.4\n");
    Enregistreur e;
    e.reconnu = c.reconnu;
    std::vector<float> progres;
    auto r = convertir_pdf(
        tests::HorsTache(), source, c.cible, [&](float p) { progres.push_back(p); },
        e.moteur(c.mode));
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    EXPECT_EQ(e.appels, c.appels);
    EXPECT_EQ(r.valeur(), std::vector<fs::path>{d / c.sortie});
    // Exactly two reports, whatever the length of the chain: 0.05 at the start and 1 at the end.
    EXPECT_EQ(progres, (std::vector<float>{0.05f, 1.0f}));
    EXPECT_TRUE(tests::ateliers_restants().empty());
  }
}

// Two ways to fail, told apart by their progress: an unknown target still reports 1 after 0.05,
// while a step that fails stops the reports at 0.05.
TEST(ConversionPdf, RefusEtEchecNeLaissentRien) {
  DossierTemporaire d;
  const fs::path source = d.ecrire("r.pdf", "%PDF-1.4\n");
  Enregistreur e;
  std::vector<float> progres;
  auto r = convertir_pdf(
      tests::HorsTache(), source, "html", [&](float p) { progres.push_back(p); }, e.moteur());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : pdf vers html");
  EXPECT_EQ(progres, (std::vector<float>{0.05f, 1.0f}));

  // A failing step: no output beside the source, no work folder left.
  e.reconnu = true;
  e.pandoc_echoue = true;
  // The same vector serves both conversions, so the first one's two values must go before the
  // second is measured.
  progres.clear();
  r = convertir_pdf(
      tests::HorsTache(), source, "docx", [&](float p) { progres.push_back(p); }, e.moteur());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(progres, (std::vector<float>{0.05f}));
  EXPECT_EQ(d.entrees(), std::vector<std::string>{"r.pdf"});
  EXPECT_TRUE(tests::ateliers_restants().empty());
}

// The entries of a ZIP file in order: name, method (0 stored, 8 deflated), content.
struct EntreeZip {
  std::string nom;
  // No ZIP method has this value, so an entry that was not filled in cannot pass for a stored one.
  int methode = -1;
  std::string contenu;
};

// A file that does not open gives an empty list, and an entry whose header cannot be read ends the
// list early. Neither is reported, so a caller has to check the names or contents it expects.
std::vector<EntreeZip> lire_zip(const fs::path& chemin) {
  std::vector<EntreeZip> r;
  unzFile z = unzOpen(chemin.c_str());
  if (!z) return r;
  // Ends on any status other than UNZ_OK, which includes the one minizip returns after the last
  // entry. The order is that of the central directory at the end of the archive.
  for (int s = unzGoToFirstFile(z); s == UNZ_OK; s = unzGoToNextFile(z)) {
    unz_file_info info;
    char nom[512];
    if (unzGetCurrentFileInfo(z, &info, nom, sizeof nom, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    EntreeZip e{nom, int(info.compression_method), {}};
    // An entry that cannot be opened is still listed, with its name and method but empty content.
    if (unzOpenCurrentFile(z) == UNZ_OK) {
      e.contenu.resize(info.uncompressed_size);
      if (info.uncompressed_size > 0)
        unzReadCurrentFile(z, e.contenu.data(), unsigned(info.uncompressed_size));
      unzCloseCurrentFile(z);
    }
    r.push_back(std::move(e));
  }
  unzClose(z);
  return r;
}

// Reads the whole archive again at each call. A missing entry gives an empty string, just as an
// empty entry does, so the tests compare the result with text that must be there.
std::string entree_zip(const fs::path& chemin, const std::string& nom) {
  for (auto& e : lire_zip(chemin))
    if (e.nom == nom) return e.contenu;
  return {};
}

TEST(EpubDePages, LivreDeTroisPages) {
  EXIGER_POPPLER();
  DossierTemporaire d;
  DocumentPdf doc;
  PagePdf tournee = tests::page_texte("Trois", 612, 792);
  // A quarter turn: the page is 612 by 792 in the file but shown as 792 by 612, the size its XHTML
  // page must declare.
  tournee.rotation = 90;
  doc.pages = {tests::page_texte("Un"), tests::page_texte("Deux", 612, 792), tournee};
  const fs::path pdf = tests::ecrire_pdf(doc, d / "livre.pdf");
  // The programs write in a work folder of the job, as the conversion gives them.
  auto garde = creer_dossier_travail();
  ASSERT_TRUE(garde.ok());
  const fs::path atelier = garde.valeur().chemin();
  // The clock is passed in as a function, so the test sets the time of each book: this one here,
  // one second later for the second.
  const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1765600000));
  auto r = pdf_en_epub_pages(hors_tache, atelier, pdf.string(), "L'été & <nous>", d / "a.epub",
                             programmes_pdf_systeme(), [t] { return t; });
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());

  const std::string octets = tests::lire_fichier(d / "a.epub");
  // Guards the two substr calls, which read up to byte 38 + 20 = 58.
  ASSERT_GT(octets.size(), 58u);
  // Read from the raw bytes, as a ZIP reader would hide the layout. A local header has 30 fixed
  // bytes, then the name: 8 bytes for "mimetype", up to 38. The content can start right there only
  // if the entry comes first, is stored and has no extra field, which is what EPUB asks for.
  EXPECT_EQ(octets.substr(30, 8), "mimetype");
  EXPECT_EQ(octets.substr(38, 20), "application/epub+zip");

  auto entrees = lire_zip(d / "a.epub");
  std::vector<std::string> noms;
  for (const auto& e : entrees) noms.push_back(e.nom);
  // The order is part of the check: each image comes just before the page that shows it, and the
  // navigation and the package file, which need the whole list of pages, come last.
  EXPECT_EQ(noms, (std::vector<std::string>{
                      "mimetype", "META-INF/container.xml", "OEBPS/images/page-1.jpg",
                      "OEBPS/page-1.xhtml", "OEBPS/images/page-2.jpg", "OEBPS/page-2.xhtml",
                      "OEBPS/images/page-3.jpg", "OEBPS/page-3.xhtml", "OEBPS/nav.xhtml",
                      "OEBPS/content.opf"}));
  for (const auto& e : entrees) {
    SCOPED_TRACE(e.nom);
    // JPEG data is already compressed, so deflating it again would gain next to nothing; mimetype
    // has to be readable as plain bytes.
    const bool stocke = e.nom == "mimetype" || e.nom.ends_with(".jpg");
    EXPECT_EQ(e.methode, stocke ? 0 : 8);
    if (e.nom.ends_with(".xhtml") || e.nom.ends_with(".xml") || e.nom.ends_with(".opf")) {
      // xmllint is given a file, so each XML entry in turn overwrites this one.
      const fs::path x = d / "xml";
      ASSERT_TRUE(ecrire_fichier_ok(x, e.contenu).ok());
      EXPECT_EQ(tests::executer({"xmllint", "--noout", x.string()}), 0) << e.contenu;
    }
  }
  // Searches the entries already read. The last return spells out std::string because the lambda's
  // return type is deduced, which a bare {} would not allow.
  auto contenu = [&](const std::string& nom) {
    for (const auto& e : entrees)
      if (e.nom == nom) return e.contenu;
    return std::string();
  };
  const std::string opf = contenu("OEBPS/content.opf");
  // The title given has a bare ampersand and angle brackets, which would break the XML if copied
  // as they are; the apostrophe and the accent need no escape in element text.
  EXPECT_TRUE(tests::contient(opf, "<dc:title>L'été &amp; &lt;nous&gt;</dc:title>")) << opf;
  EXPECT_TRUE(tests::contient(opf, "href=\"images/page-1.jpg\" media-type=\"image/jpeg\" properties=\"cover-image\""));
  // The searched text runs on into "properties", so it would match if page 2 were marked as a
  // cover as well.
  EXPECT_FALSE(tests::contient(opf, "page-2.jpg\" media-type=\"image/jpeg\" properties"));
  EXPECT_TRUE(tests::contient(contenu("OEBPS/page-1.xhtml"), "content=\"width=595, height=842\""));
  EXPECT_TRUE(tests::contient(contenu("OEBPS/page-2.xhtml"), "content=\"width=612, height=792\""));
  EXPECT_TRUE(tests::contient(contenu("OEBPS/page-3.xhtml"), "content=\"width=792, height=612\""));

  // Another time, another identifier.
  auto r2 =
      pdf_en_epub_pages(hors_tache, atelier, pdf.string(), "x", d / "b.epub",
                        programmes_pdf_systeme(), [t] { return t + std::chrono::seconds(1); });
  ASSERT_TRUE(r2.ok());
  // The prefix "urn:uuid:" has 9 characters and a UUID 36, hence 45. Without a prefix the result
  // is empty.
  auto identifiant = [](const std::string& o) {
    auto p = o.find("urn:uuid:");
    return p == std::string::npos ? std::string() : o.substr(p, 45);
  };
  std::string autre;
  for (const auto& e : lire_zip(d / "b.epub"))
    if (e.nom == "OEBPS/content.opf") autre = e.contenu;
  // Checked first, because an empty identifier on one side would also count as different below.
  EXPECT_FALSE(identifiant(opf).empty());
  EXPECT_NE(identifiant(opf), identifiant(autre));
}

// A page too large for the renderer: the book is refused, nothing is left beside the PDF.
TEST(EpubDePages, PageTropGrandeRefusee) {
  EXIGER_POPPLER();
  DossierTemporaire d;
  DocumentPdf doc;
  // 14400 points at 72 to the inch make 200 inches a side. The page before it is ordinary, so the
  // refusal comes partway through the book and the message has to name page 2.
  doc.pages = {tests::page_texte("Un"), tests::page_texte("Géant", 14400, 14400)};
  const fs::path pdf = tests::ecrire_pdf(doc, d / "géant.pdf");
  MoteurConversionPdf m = moteur_conversion_pdf();
  // The rest of the engine is the real one; only the mode is fixed, so that the page route is
  // taken whatever the default would be.
  m.mode_epub = [] { return EpubPdf::Pages; };
  auto r = convertir_pdf(tests::HorsTache(), pdf, "epub", nullptr, m);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : page 2 de géant non rendue");
  EXPECT_EQ(d.entrees(), std::vector<std::string>{"géant.pdf"});
  EXPECT_TRUE(tests::ateliers_restants().empty());
}

// Each route once with the real programs.
TEST(ConversionPdfReelle, Routes) {
  EXIGER_POPPLER();
  DossierTemporaire d;
  DocumentPdf doc;
  PagePdf p1;
  // The layout carries the Markdown expected below. The line at size 24, against 12 elsewhere,
  // becomes the heading; the lines at 720 and 706, 14 apart, stay in one paragraph; the pairs at
  // 72 and 250 across, on rows 660 and 640, become a table of two columns.
  p1.textes = {TextePdf{72, 760, 24, "Rapport annuel"}, TextePdf{72, 720, 12, "Le corps du texte"},
               TextePdf{72, 706, 12, "suit ici sur deux lignes."},
               TextePdf{72, 660, 12, "Nom"}, TextePdf{250, 660, 12, "Ville"},
               TextePdf{72, 640, 12, "Anne"}, TextePdf{250, 640, 12, "Lyon"}};
  doc.pages = {p1, tests::page_texte("Deuxième page")};
  const fs::path pdf = tests::ecrire_pdf(doc, d / "Rapport.pdf");

  // Uses EXPECT because ASSERT returns without a value and would not compile in a lambda that
  // returns one. A failure gives an empty list, so the ASSERT_EQ after each call stops the test
  // before it takes element 0.
  auto convertir = [&](const std::string& cible) {
    auto r = convertir_pdf(tests::HorsTache(), pdf, cible, nullptr);
    EXPECT_TRUE(r.ok()) << cible << ": " << (r.ok() ? "" : afficher_erreur(r.erreur()));
    return r.ok() ? r.valeur() : std::vector<fs::path>{};
  };

  auto md = convertir("md");
  ASSERT_EQ(md, std::vector<fs::path>{d / "Rapport.md"});
  const std::string texte_md = tests::lire_fichier(md[0]);
  EXPECT_TRUE(texte_md.starts_with("# Rapport annuel\n")) << texte_md;
  EXPECT_TRUE(tests::contient(texte_md, "\n\nLe corps du texte\nsuit ici sur deux lignes.\n\n| Nom | Ville |")) << texte_md;

  auto txt = convertir("txt");
  ASSERT_EQ(txt, std::vector<fs::path>{d / "Rapport.txt"});
  const std::string texte = tests::lire_fichier(txt[0]);
  // One form feed after each of the two pages, the last included, and not merely between them.
  EXPECT_EQ(std::count(texte.begin(), texte.end(), '\f'), 2) << texte;
  EXPECT_TRUE(texte.ends_with("\f"));

  auto xlsx = convertir("xlsx");
  ASSERT_EQ(xlsx, std::vector<fs::path>{d / "Rapport.xlsx"});
  // An xlsx keeps its cell texts in this shared table. The tags on both sides of each word show
  // that it fills a cell alone: a row kept as the single text "Nom Ville" would not match.
  const std::string feuille = entree_zip(xlsx[0], "xl/sharedStrings.xml");
  EXPECT_TRUE(tests::contient(feuille, ">Nom<") && tests::contient(feuille, ">Ville<")) << feuille;

  auto docx = convertir("docx");
  ASSERT_EQ(docx, std::vector<fs::path>{d / "Rapport.docx"});
  EXPECT_TRUE(tests::contient(entree_zip(docx[0], "word/document.xml"), "Rapport annuel"));

  auto epub = convertir("epub");
  ASSERT_EQ(epub, std::vector<fs::path>{d / "Rapport.epub"});
  // The mode is not set here, so the check is kept to what any EPUB must hold.
  EXPECT_EQ(entree_zip(epub[0], "mimetype"), "application/epub+zip");

  auto png = convertir("png");
  // Images come back as one path, a folder named after the PDF, with the page number in each file
  // name.
  ASSERT_EQ(png, std::vector<fs::path>{d / "Rapport"});
  EXPECT_TRUE(fs::exists(d / "Rapport" / "Rapport-2.png"));
  EXPECT_TRUE(tests::ateliers_restants().empty());
}

// LibreOffice's PDF import opens no encrypted file: one with an owner password only is read
// from a decrypted copy; one that needs a password to open says so, for every office target.
TEST(ConversionPdfReelle, ChiffresVersOffice) {
  // Only qpdf is needed for the first part. LibreOffice is looked for further down, so that the
  // checks on the copies and the refusals run without it.
  if (!tests::programme_present("qpdf")) GTEST_SKIP() << "qpdf absent";
  DossierTemporaire d;
  DocumentPdf doc;
  doc.pages = {tests::page_texte("Bilan du trimestre")};
  const fs::path clair = tests::ecrire_pdf(doc, d / "clair.pdf");
  const fs::path proprio = d / "proprio.pdf", ferme = d / "fermé.pdf";
  ASSERT_EQ(tests::executer({"qpdf", "--encrypt", "", "proprio", "256", "--print=none", "--",
                             clair.string(), proprio.string()}),
            0);
  // qpdf takes the password to open first and the owner's second, so this file cannot be read
  // without the first.
  ASSERT_EQ(tests::executer({"qpdf", "--encrypt", "secret", "proprio", "256", "--",
                             clair.string(), ferme.string()}),
            0);

  // The copy LibreOffice is given, by kind of file.
  DossierTemporaire atelier;
  auto lisible = pdf_lisible_par_libreoffice(hors_tache, atelier.chemin(), clair, clair);
  ASSERT_TRUE(lisible.ok()) << afficher_erreur(lisible.erreur());
  // A file that is not encrypted comes back as itself, without a copy.
  EXPECT_EQ(lisible.valeur(), clair);
  lisible = pdf_lisible_par_libreoffice(hors_tache, atelier.chemin(), proprio, proprio);
  ASSERT_TRUE(lisible.ok()) << afficher_erreur(lisible.erreur());
  EXPECT_EQ(lisible.valeur(), atelier.chemin() / "dechiffre.pdf");
  // With --is-encrypted, qpdf exits with 0 for an encrypted file and 2 for one that is not.
  EXPECT_EQ(tests::executer({"qpdf", "--is-encrypted", lisible.valeur().string()}), 2);

  // Both targets must be refused with the same message, though their chains differ: docx starts by
  // reading the words, pptx goes straight to LibreOffice.
  for (const std::string cible : {"docx", "pptx"}) {
    auto r = convertir_pdf(tests::HorsTache(), ferme, cible, nullptr);
    ASSERT_FALSE(r.ok()) << cible;
    EXPECT_EQ(afficher_erreur(r.erreur()), "fermé.pdf est protégé par un mot de passe");
  }
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"clair.pdf", "fermé.pdf", "proprio.pdf"}));

  // soffice may be installed without being on the PATH, so its usual folder counts too.
  if (!tests::programme_present("soffice") && !fs::exists("/usr/lib/libreoffice/program/soffice"))
    GTEST_SKIP() << "LibreOffice absent";
  auto pptx = convertir_pdf(tests::HorsTache(), proprio, "pptx", nullptr);
  ASSERT_TRUE(pptx.ok()) << afficher_erreur(pptx.erreur());
  // Named after the user's file, not after the decrypted copy dechiffre.pdf that LibreOffice
  // reads.
  EXPECT_EQ(pptx.valeur(), std::vector<fs::path>{d / "proprio.pptx"});
  EXPECT_TRUE(tests::contient(entree_zip(pptx.valeur()[0], "ppt/slides/slide1.xml"), "Bilan"));
  EXPECT_TRUE(tests::ateliers_restants().empty());
}

}  // namespace
}  // namespace vireol
