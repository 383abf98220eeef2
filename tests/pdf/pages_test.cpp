// Page counts and sizes, page pictures, thumbnails, recognition of pages without text, and the
// words and text of a PDF: parsers on canned outputs, then Poppler on documents of the tests'
// PDF writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "commun/hors_tache.hpp"
#include "moteurs/pdf/pages.hpp"
#include "moteurs/pdf/texte.hpp"
#include "nommage/travail.hpp"
#include "pdf/aides_pdf.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;

TEST(LecturePdfinfo, LignePages) {
  const std::vector<std::pair<std::string, std::optional<uint32_t>>> cas = {
      {"Title: x\nPages:          12\nEncrypted: no\n", 12},
      {"Pages: +12\r\n", 12},
      {"Pages: abc\n", std::nullopt},
      {"Pages: abc\nPages: 3\n", 3},
      {"Pages: 4294967296\n", std::nullopt},
      {"Pages: -1\n", std::nullopt},
      {"Page: 3\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(lire_pages_pdfinfo(texte), attendu) << texte;
}

TEST(LecturePdfinfo, TaillesEtRotations) {
  auto sortie = [](std::string rot) {
    return "Pages:          2\n"
           "Page    1 size: 612 x 792 pts (letter)\n"
           "Page    1 rot:  0\n"
           "Page    2 size: 595.276 x 841.89 pts (A4)\n"
           "Page    2 rot:  " + rot + "\n";
  };
  const TaillePage lettre{612, 792}, a4{595.276, 841.89}, a4_tournee{841.89, 595.276};
  for (const auto& [rot, page2] : std::vector<std::pair<std::string, TaillePage>>{
           {"90", a4_tournee}, {"270", a4_tournee}, {"-90", a4_tournee}, {"-270", a4_tournee},
           {"180", a4}, {"0", a4}, {"x", a4}}) {
    EXPECT_EQ(lire_tailles_pdfinfo(sortie(rot)), (std::vector<TaillePage>{lettre, page2})) << rot;
  }
  EXPECT_EQ(lire_tailles_pdfinfo("Page    1 size: a x 3 pts\nPage    2 size: 10 x 20 pts\n"),
            (std::vector<TaillePage>{{10, 20}}));
}

TEST(MotsPdftotext, LignesDeMots) {
  const std::string html =
      "<word xMin=\"1\" yMin=\"2\" xMax=\"3\" yMax=\"4\">avant</word>\n"
      "<doc>\n"
      "  <page width=\"595\" height=\"842\">\n"
      "      <word xMin=\"10\" yMin=\"20\" xMax=\"30\" yMax=\"32\">a &amp;lt; b</word>\r\n"
      "      <word xMin=\"10\" yMin=\"20\" xMax=\"30\" yMax=\"abc\">perdu</word>\n"
      "      <word xMin=\"10\" yMin=\"20\" xMax=\"30\">perdu</word>\n"
      "      <word xMin=\"1\" yMin=\"2\" xMax=\"3\" yMax=\"4\">&lt;&quot;&apos;&gt;&amp;</word>\n"
      "      <word xMin=\"1\" yMin=\"2\" xMax=\"3\" yMax=\"4\"></word>\n"
      "  </page>\n"
      "  <page width=\"595\" height=\"842\">\n"
      "  </page>\n";
  auto pages = lire_mots_bbox(html);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], (std::vector<Mot>{{"a &lt; b", 10, 20, 30, 32}, {"<\"'>&", 1, 2, 3, 4},
                                        {"", 1, 2, 3, 4}}));
  EXPECT_TRUE(pages[1].empty());
  EXPECT_TRUE(lire_mots_bbox("<word xMin=\"1\" yMin=\"2\" xMax=\"3\" yMax=\"4\">x</word>").empty());
}

TEST(Lignes, RegroupementParCentres) {
  auto mot = [](std::string t, double g, double haut, double hauteur = 10) {
    return Mot{std::move(t), g, haut, g + 10, haut + hauteur};
  };
  // 4.9 apart share the line; 5 apart do not.
  auto l = grouper_lignes({mot("b", 50, 4.9), mot("a", 0, 0)});
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(texte_ligne(l[0]), "a b");
  EXPECT_EQ(grouper_lignes({mot("a", 0, 0), mot("b", 50, 5)}).size(), 2u);
  // Compared with the line's first word only: c is 4 from b but 8 from a.
  l = grouper_lignes({mot("a", 0, 0), mot("b", 20, 4), mot("c", 40, 8)});
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(texte_ligne(l[0]), "a b");
  EXPECT_EQ(texte_ligne(l[1]), "c");
  // Blank words are dropped; a NaN box sorts last and breaks nothing.
  l = grouper_lignes({mot("   ", 0, 0), mot("x", NAN, NAN), mot("y", 5, 100), mot("z", 0, 100)});
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(texte_ligne(l[0]), "z y");
  EXPECT_EQ(texte_ligne(l[1]), "x");
}

TEST(TexteEnCsv, CellulesCoupeesADeuxEspaces) {
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"  Nom    Prix  ", "\"Nom\",\"Prix\"\n"},
      {"Jean Dupont  12", "\"Jean Dupont\",\"12\"\n"},
      {"a   b", "\"a\",\"b\"\n"},
      {"dit \"oui\"  x", "\"dit \"\"oui\"\"\",\"x\"\n"},
      {"a\n\nb\n", "\"a\"\n\n\"b\"\n"},
      {"fin p1\fdébut p2\n", "\"fin p1\"\n\"début p2\"\n"},
      {"   ", "\n"},
  };
  for (const auto& [texte, csv] : cas) EXPECT_EQ(texte_en_csv(texte), csv) << texte;
}

TEST(Alphanumeriques, ProprietesUnicode) {
  EXPECT_EQ(nombre_alphanumeriques("Été 2024 — ½ Ⅻ !"), 9u);
  EXPECT_EQ(nombre_alphanumeriques("日本語 ٣"), 4u);
  EXPECT_EQ(nombre_alphanumeriques(" .,;:!?-\xff"), 0u);
}

// A recording stand-in: pdfinfo answers the given sizes, pdftoppm writes a PNG header of the
// size asked, pdftotext writes the given text.
struct Faux {
  std::vector<std::vector<std::string>> runs;
  std::vector<TaillePage> pages{{612, 792}};
  std::string texte;
  ProgrammesPdf programmes() {
    ProgrammesPdf p;
    p.lancer = [this](NumeroTache, std::string_view nom, const std::vector<std::string>& a,
                      const Portee&) -> ResultatV<Capture> {
      std::vector<std::string> r{std::string(nom)};
      r.insert(r.end(), a.begin(), a.end());
      runs.push_back(r);
      Capture c;
      if (nom == "pdfinfo") {
        c.sortie_standard = "Pages: " + std::to_string(pages.size()) + "\n";
        for (size_t i = 0; i < pages.size(); ++i)
          c.sortie_standard += "Page " + std::to_string(i + 1) + " size: " +
                               std::to_string(pages[i].largeur) + " x " +
                               std::to_string(pages[i].hauteur) + " pts\n";
      } else if (nom == "pdftoppm") {
        int dpi = std::stoi(a[1]);
        size_t page = a[3] == "-f" ? std::stoul(a[4]) - 1 : 0;
        auto be = [](uint32_t v) {
          return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        };
        std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + "IHDR" +
                          be(uint32_t(std::lround(pages[page].largeur * dpi / 72))) +
                          be(uint32_t(std::lround(pages[page].hauteur * dpi / 72)));
        std::ofstream(a.back() + ".png", std::ios::binary) << png;
      } else if (nom == "pdftotext") {
        std::ofstream(a.back(), std::ios::binary) << texte;
      }
      return c;
    };
    return p;
  }
};

ReconnaissancePdf reconnaissance_fixe(std::vector<MotImage> mots, int* appels) {
  return {[mots, appels](NumeroTache, const fs::path& image) -> ResultatV<std::vector<MotImage>> {
    EXPECT_TRUE(fs::exists(image));
    ++*appels;
    return mots;
  }};
}

TEST(Reconnaissance, SeuilDeVingtEtMotsEnPoints) {
  DossierTemporaire d;
  Faux f;
  f.pages = {{612, 792}, {612, 792}, {612, 792}};
  // 19 letters, 20 letters, nothing.
  f.texte = std::string(19, 'a') + "\f" + std::string(20, 'b') + "\f\f";
  int appels = 0;
  auto r = reconnaissance_fixe({{100, 200, 50, 25, "Bonjour"}, {200, 200, 50, 25, "monde"},
                                {100, 400, 50, 25, "et adieu tout le monde"}},
                               &appels);
  auto texte = extraire_texte(hors_tache, d.chemin(), d / "entree.pdf", false, f.programmes(), r);
  ASSERT_TRUE(texte.ok()) << afficher_erreur(texte.erreur());
  EXPECT_EQ(appels, 2);
  const std::string reconnu = "Bonjour monde\net adieu tout le monde\n";
  EXPECT_EQ(texte.valeur(), reconnu + "\f" + std::string(20, 'b') + "\f" + reconnu + "\f");
  // The pictures were rendered at 300 dpi and removed.
  for (const auto& run : f.runs) {
    if (run[0] == "pdftoppm") {
      EXPECT_EQ(run[2], "300");
    }
  }
  EXPECT_EQ(d.entrees(), std::vector<std::string>{"texte.txt"});

  f.texte = "<page width=\"612\" height=\"792\">\n<word xMin=\"1\" yMin=\"2\" xMax=\"3\" yMax=\"4\">x</word>\n";
  f.pages = {{612, 792}};
  auto mots = extraire_mots(hors_tache, d.chemin(), d / "entree.pdf", f.programmes(), r);
  ASSERT_TRUE(mots.ok());
  EXPECT_TRUE(mots.valeur().reconnu);
  ASSERT_EQ(mots.valeur().pages.size(), 1u);
  EXPECT_EQ(mots.valeur().pages[0][0], (Mot{"Bonjour", 24, 48, 36, 54}));
}

TEST(Reconnaissance, EchecSeulementQuandAucunePageNaDeTexte) {
  DossierTemporaire d;
  Faux f;
  f.pages = {{612, 792}, {612, 792}};
  ReconnaissancePdf sans_langue{[](NumeroTache, const fs::path&) -> ResultatV<std::vector<MotImage>> {
    return echec(Erreur::non_pris_en_charge("aucune langue"));
  }};
  auto r =
      reconnaitre_pages(hors_tache, d.chemin(), d / "e.pdf", {0, 0}, f.programmes(), sans_langue);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : aucune langue");
  r = reconnaitre_pages(hors_tache, d.chemin(), d / "e.pdf", {0, 30}, f.programmes(), sans_langue);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur().size(), 2u);
  EXPECT_FALSE(r.valeur()[0]);
  // Only punctuation recognised on an empty page: not more than 0, the page keeps its layer.
  int appels = 0;
  r = reconnaitre_pages(hors_tache, d.chemin(), d / "e.pdf", {0}, f.programmes(),
                        reconnaissance_fixe({{1, 1, 1, 1, "..."}}, &appels));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.valeur()[0]);
}

// ---------------------------------------------------------------------------
// Real Poppler.

bool poppler() {
  return programme_present("pdfinfo") && programme_present("pdftoppm") &&
         programme_present("qpdf");
}
#define EXIGER_POPPLER() \
  if (!poppler()) GTEST_SKIP() << "Poppler or qpdf missing"

std::vector<std::string> vignettes_restantes() {
  std::vector<std::string> noms;
  const std::string prefixe = "vireol-vignettes-" + std::to_string(::getpid()) + "-";
  for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
    if (e.path().filename().string().starts_with(prefixe)) noms.push_back(e.path().filename());
  return noms;
}

TEST(PagesReelles, TaillesImagesEtVignettes) {
  EXIGER_POPPLER();
  DossierTemporaire d;
  DocumentPdf doc;
  PagePdf tournee = page_texte("Tournée", 612, 792);
  tournee.rotation = 90;
  doc.pages = {page_texte("A4"), page_texte("Lettre", 612, 792), tournee};
  auto pdf = ecrire_pdf(doc, d / "Rapport annuel.pdf");
  auto tailles = tailles_pages(hors_tache, pdf);
  ASSERT_TRUE(tailles.ok()) << afficher_erreur(tailles.erreur());
  EXPECT_EQ(tailles.valeur(), (std::vector<TaillePage>{{595.276, 841.89}, {612, 792}, {792, 612}}));

  auto images = pdf_en_images(tests::HorsTache(), pdf, pdf, "png");
  ASSERT_TRUE(images.ok()) << afficher_erreur(images.erreur());
  ASSERT_EQ(images.valeur(), std::vector<fs::path>{d / "Rapport annuel"});
  std::vector<std::string> noms;
  for (auto& e : fs::directory_iterator(d / "Rapport annuel")) noms.push_back(e.path().filename());
  std::sort(noms.begin(), noms.end());
  EXPECT_EQ(noms, (std::vector<std::string>{"Rapport annuel-1.png", "Rapport annuel-2.png",
                                            "Rapport annuel-3.png"}));
  EXPECT_EQ(dimensions_image_fichier(d / "Rapport annuel" / "Rapport annuel-3.png"),
            (std::pair<uint32_t, uint32_t>{3300, 2550}));

  DocumentPdf seul;
  seul.pages = {page_texte("Seul")};
  auto une = ecrire_pdf(seul, d / "une.pdf");
  auto jpg = pdf_en_images(tests::HorsTache(), une, une, "jpg");
  ASSERT_TRUE(jpg.ok()) << afficher_erreur(jpg.erreur());
  EXPECT_EQ(jpg.valeur(), std::vector<fs::path>{d / "une.jpg"});
  EXPECT_EQ(dimensions_image_fichier(d / "une.jpg"), (std::pair<uint32_t, uint32_t>{2481, 3508}));

  auto v1 = vignettes_pdf(hors_tache, pdf, 40, ""), v2 = vignettes_pdf(hors_tache, pdf, 40, "");
  ASSERT_TRUE(v1.ok() && v2.ok());
  ASSERT_EQ(v1.valeur().size(), 3u);
  EXPECT_NE(v1.valeur()[0].parent_path(), v2.valeur()[0].parent_path());
  EXPECT_TRUE(std::is_sorted(v1.valeur().begin(), v1.valeur().end()));
  EXPECT_EQ(dimensions_image_fichier(v1.valeur()[1]), (std::pair<uint32_t, uint32_t>{340, 440}));
  EXPECT_EQ(fs::status(v1.valeur()[0].parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);
  for (const auto& v : {v1.valeur(), v2.valeur()}) fs::remove_all(v[0].parent_path());

  // pdfinfo gives the crop box, pdftoppm renders the larger media box: still a good picture.
  DocumentPdf rogne;
  rogne.pages = {page_texte("Rognée", 612, 792)};
  rogne.pages[0].cadrage = {50, 50, 350, 450};
  auto r = ecrire_pdf(rogne, d / "rognée.pdf");
  EXPECT_EQ(tailles_pages(hors_tache, r).valeur(), (std::vector<TaillePage>{{300, 400}}));
  auto vr = vignettes_pdf(hors_tache, r, 40, "");
  ASSERT_TRUE(vr.ok()) << afficher_erreur(vr.erreur());
  EXPECT_EQ(dimensions_image_fichier(vr.valeur()[0]), (std::pair<uint32_t, uint32_t>{340, 440}));
  fs::remove_all(vr.valeur()[0].parent_path());
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(Pdftoppm, LignesDeProgression) {
  for (const auto& [ligne, page] : std::vector<std::pair<std::string, bool>>{
           {"1 3 /tmp/v-1.png", true},
           {"12 120 /tmp/a b/v-012.png", true},
           {"Syntax Error (12): bad", false},
           {"1 3", false},
           {"1 /tmp/v-1.png", false},
           {" 1 3 /tmp/v-1.png", false},
           {"", false},
       })
    EXPECT_EQ(page_ecrite_pdftoppm(ligne), page) << ligne;
}

// Twelve pages: each page written moves the thumbnails' progress on, up to 1.
TEST(PagesReelles, VignettesDisentLesPagesEcrites) {
  EXIGER_POPPLER();
  DossierTemporaire d;
  DocumentPdf doc;
  for (int i = 1; i <= 12; ++i) doc.pages.push_back(page_texte("Page " + std::to_string(i)));
  auto pdf = ecrire_pdf(doc, d / "douze.pdf");
  std::vector<float> fractions;
  auto v =
      vignettes_pdf(hors_tache, pdf, 20, "", [&fractions](float f) { fractions.push_back(f); });
  ASSERT_TRUE(v.ok()) << afficher_erreur(v.erreur());
  ASSERT_EQ(v.valeur().size(), 12u);
  std::vector<float> attendues;
  for (int i = 1; i <= 12; ++i) attendues.push_back(static_cast<float>(i / 12.0));
  EXPECT_EQ(fractions, attendues);
  fs::remove_all(v.valeur()[0].parent_path());
}

TEST(PagesReelles, DocumentsHostiles) {
  EXIGER_POPPLER();
  DossierTemporaire d;
  DocumentPdf doc;
  doc.pages = {page_texte("Un"), page_texte("Deux")};
  auto clair = ecrire_pdf(doc, d / "clair.pdf");
  const fs::path protege = d / "protégé.pdf";
  ASSERT_EQ(executer({"qpdf", "--encrypt", "mdp", "proprio", "256", "--", clair.string(),
                      protege.string()}), 0);
  auto r = pdf_en_images(tests::HorsTache(), protege, protege, "png");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(contient(afficher_erreur(r.erreur()), "Incorrect password")) << afficher_erreur(r.erreur());
  auto v = vignettes_pdf(hors_tache, protege, 40, "");
  ASSERT_FALSE(v.ok());

  DocumentPdf menteur = doc;
  menteur.compte_annonce = 40;
  auto faux_compte = ecrire_pdf(menteur, d / "menteur.pdf");
  auto n = nombre_pages(hors_tache, faux_compte);
  ASSERT_FALSE(n.ok());
  EXPECT_TRUE(n.erreur().est_echec()) << afficher_erreur(n.erreur());

  std::string octets = octets_pdf(doc);
  octets = std::regex_replace(octets, std::regex("startxref\n[0-9]+"), "startxref\n12");
  auto abime = d.ecrire("abîmé.pdf", octets);
  auto images = pdf_en_images(tests::HorsTache(), abime, abime, "png");
  ASSERT_TRUE(images.ok()) << afficher_erreur(images.erreur());

  DocumentPdf geant;
  geant.pages = {page_texte("Géant", 14400, 14400)};
  auto g = ecrire_pdf(geant, d / "géant.pdf");
  auto rendu = pdf_en_images(tests::HorsTache(), g, g, "png");
  ASSERT_FALSE(rendu.ok());
  EXPECT_EQ(afficher_erreur(rendu.erreur()),
            "non pris en charge : page 1 de géant.pdf impossible à rendre à 300 dpi");
  EXPECT_FALSE(fs::exists(d / "géant.png"));
  EXPECT_TRUE(ateliers_restants().empty());
  EXPECT_TRUE(vignettes_restantes().empty());
}

TEST(PagesReelles, PageScanneeLueParReconnaissance) {
  EXIGER_POPPLER();
  if (!programme_present("convert") || !fs::exists(dossier_langues() / "eng.traineddata"))
    GTEST_SKIP() << "ImageMagick ou tesseract absent";
  DossierTemporaire d;
  DocumentPdf doc;
  PagePdf page = page_texte("Bonjour tout le monde", 612, 792);
  page.textes[0].taille = 24;
  page.textes.push_back({72, 600, 24, "Facture 2024 payee"});
  doc.pages = {page};
  const fs::path texte = ecrire_pdf(doc, d / "texte.pdf");
  // The page rendered, then wrapped again as a PDF of the same size: no text layer left.
  ASSERT_EQ(executer({"pdftoppm", "-r", "150", "-png", "-singlefile", texte.string(),
                      (d / "scan").string()}), 0);
  const fs::path scan = d / "scan.pdf";
  ASSERT_EQ(executer({"convert", (d / "scan.png").string(), "-units", "PixelsPerInch", "-density",
                      "150", scan.string()}), 0);
  // The programs write in a work folder of the job, as the conversion gives them.
  auto w = creer_dossier_travail();
  ASSERT_TRUE(w.ok());
  const fs::path atelier = w.valeur().chemin();

  auto originaux = extraire_mots(hors_tache, atelier, texte);
  ASSERT_TRUE(originaux.ok()) << afficher_erreur(originaux.erreur());
  EXPECT_FALSE(originaux.valeur().reconnu);
  auto lus = extraire_mots(hors_tache, atelier, scan);
  ASSERT_TRUE(lus.ok()) << afficher_erreur(lus.erreur());
  EXPECT_TRUE(lus.valeur().reconnu);
  ASSERT_EQ(lus.valeur().pages.size(), 1u);
  for (const char* cherche : {"Bonjour", "monde", "Facture", "2024"}) {
    const auto& mots_lus = lus.valeur().pages[0];
    const auto& mots_vrais = originaux.valeur().pages[0];
    auto trouver = [&](const std::vector<Mot>& mots) {
      return std::find_if(mots.begin(), mots.end(), [&](const Mot& m) { return m.texte == cherche; });
    };
    auto lu = trouver(mots_lus);
    auto vrai = trouver(mots_vrais);
    ASSERT_NE(lu, mots_lus.end()) << cherche;
    ASSERT_NE(vrai, mots_vrais.end()) << cherche;
    EXPECT_NEAR(lu->gauche, vrai->gauche, 4) << cherche;
    EXPECT_NEAR(lu->droite, vrai->droite, 4) << cherche;
    EXPECT_NEAR((lu->haut + lu->bas) / 2, (vrai->haut + vrai->bas) / 2, 4) << cherche;
  }
  auto t = extraire_texte(hors_tache, atelier, scan, false);
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE(contient(t.valeur(), "Bonjour tout le monde\n")) << t.valeur();

  // Without any recognition language: the scan alone fails, beside a text page it does not.
  const fs::path melange = d / "mélange.pdf";
  ASSERT_EQ(executer({"qpdf", "--empty", "--pages", scan.string(), texte.string(), "--",
                      melange.string()}), 0);
  fs::create_directory(d / "vide");
  const char* avant = std::getenv("TESSDATA_PREFIX");
  const std::string garde = avant ? avant : "";
  setenv("TESSDATA_PREFIX", (d / "vide").c_str(), 1);
  auto seul = extraire_texte(hors_tache, atelier, scan, false);
  auto deux = extraire_texte(hors_tache, atelier, melange, false);
  if (avant) setenv("TESSDATA_PREFIX", garde.c_str(), 1);
  else unsetenv("TESSDATA_PREFIX");
  ASSERT_FALSE(seul.ok());
  EXPECT_EQ(afficher_erreur(seul.erreur()),
            "non pris en charge : aucune langue de reconnaissance de texte installée (paquets "
            "tesseract-ocr-fra, tesseract-ocr-eng)");
  ASSERT_TRUE(deux.ok()) << afficher_erreur(deux.erreur());
  EXPECT_TRUE(contient(deux.valeur(), "Bonjour tout le monde")) << deux.valeur();
  { const DossierTravail fini = std::move(w).valeur(); }  // the test's own, gone first
  EXPECT_TRUE(ateliers_restants().empty());
}

}  // namespace
}  // namespace vireol::tests
