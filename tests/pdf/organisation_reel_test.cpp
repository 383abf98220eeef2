// Organising, merging and equalising widths with the real qpdf and Poppler, on documents of
// the tests' PDF writer: page order and turns, and every internal link reaching its page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

#include "commun/hors_tache.hpp"
#include "moteurs/pdf/largeur.hpp"
#include "moteurs/pdf/liens_pdf.hpp"
#include "moteurs/pdf/organisation.hpp"
#include "pdf/aides_pdf.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// qpdf rewrites the documents, while pdfinfo and pdftotext read the results back, so the checks
// don't rest on qpdf alone.
bool programmes_presents() {
  for (const char* p : {"qpdf", "pdfinfo", "pdftotext"})
    if (!programme_present(p)) return false;
  return true;
}

// This has to be a macro: GTEST_SKIP returns from the function it is expanded in, so inside a
// helper it would leave the helper and let the test run on. The call site supplies the final
// semicolon.
#define EXIGER_PROGRAMMES() \
  if (!programmes_presents()) GTEST_SKIP() << "qpdf or Poppler missing"

// Source pages count from 0, so page(2) picks the third page. The rotation is in degrees and may
// be negative.
json page(uint64_t source, int64_t rotation = 0) { return json{{"source", source}, {"rotation", rotation}}; }

// Asking pdfinfo for a page range makes it print one "Page N rot:" line per page, from which the
// single capture group takes the angle. The range stops at 99, enough for the short documents used
// here.
std::vector<int> rotations(const fs::path& pdf) {
  std::vector<int> r;
  std::istringstream lignes(sortie_de({"pdfinfo", "-f", "1", "-l", "99", pdf.string()}));
  std::string ligne;
  std::smatch m;
  static const std::regex rot(R"(^Page +\d+ rot: +(-?\d+))");
  while (std::getline(lignes, ligne))
    if (std::regex_search(ligne, m, rot)) r.push_back(std::stoi(m[1]));
  return r;
}

// In the source, Un links to Trois, Deux to Un and Trois to Deux. The selection moves pages,
// repeats one and turns some, so a link can point forwards, backwards or at a page that exists
// twice.
TEST(OrganisationPdfReelle, OrdreRepetitionsToursEtLiens) {
  EXIGER_PROGRAMMES();
  DossierTemporaire d;
  const auto source = trois_pages(d);
  auto sorties = organiser_pdf(tests::HorsTache(), {source},
                               json{{"pages", {page(2), page(0, 90), page(0, -90), page(1, 180)}}},
                               nullptr, programmes_pdf_systeme());
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  const fs::path sortie = d / "trois Organisé.pdf";
  // The result is written beside the source and takes its name, with " Organisé" added before the
  // extension.
  EXPECT_EQ(sorties.valeur(), std::vector<fs::path>{sortie});
  EXPECT_EQ(textes_pages(sortie), (std::vector<std::string>{"Trois", "Un", "Un", "Deux"}));
  // The turn of -90 comes back as 270, its equivalent between 0 and 359.
  EXPECT_EQ(rotations(sortie), (std::vector<int>{0, 90, 270, 180}));
  // Trois → Deux (page 4), Un → Trois (page 1) twice, Deux → Un (its first copy, page 2).
  EXPECT_EQ(cibles_liens(sortie), (std::vector<std::vector<int>>{{3}, {0}, {0}, {1}}));
  EXPECT_EQ(sortie_de({"qpdf", "--check", sortie.string()}).find("No syntax or stream encoding errors") !=
                std::string::npos, true);

  // Trois left out: Un's link to it stays as qpdf wrote it; the others are mended.
  auto sans = organiser_pdf(tests::HorsTache(), {source}, json{{"pages", {page(1), page(0)}}},
                            nullptr, programmes_pdf_systeme());
  ASSERT_TRUE(sans.ok()) << afficher_erreur(sans.erreur());
  EXPECT_EQ(textes_pages(sans.valeur()[0]), (std::vector<std::string>{"Deux", "Un"}));
  // Targets are page indexes from 0, and -1 marks a link that reaches no page: Deux finds Un at
  // index 1, while Un has lost Trois.
  EXPECT_EQ(cibles_liens(sans.valeur()[0]), (std::vector<std::vector<int>>{{1}, {-1}}));
  // The second run finds its name taken and adds a 2 instead of overwriting the first result. The
  // source is still there, and no work file has been left beside it.
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"trois Organisé 2.pdf", "trois Organisé.pdf", "trois.pdf"}));
  EXPECT_TRUE(ateliers_restants().empty());
}

// Built from the input itself: what belongs to the whole document stays, the title, the
// bookmarks, the named destinations and the attached files (an invoice's XML data), each
// following its page; what led to a page left out goes: its bookmarks (their children take their
// place) and its named destinations, in the name tree and in the catalogue's /Dests.
TEST(OrganisationPdfReelle, TitreSignetsDestinationsEtPiecesJointes) {
  EXIGER_PROGRAMMES();
  DossierTemporaire d;
  StructurePdf s{{"Un", "Deux", "Trois"}};
  // The targets cover the ways a bookmark can lead somewhere: a page directly, a name of the name
  // tree, a name of the catalogue's /Dests, or nowhere for the empty string. Page indexes count
  // from 0, so "nom:deux" and "/fin" both lead to Deux, the page left out below.
  s.signets = {{"Chapitre trois", "page:2"},
               {"Chapitre deux", "nom:deux", {{"Section un", "page:0"}, {"Section deux", "/fin"}}},
               {"Sommaire", ""}};
  s.noms = {{"un", 0}, {"deux", 1}};
  s.noms_dests = {{"fin", 1}, {"debut", 0}};
  s.titre = "Facture 42";
  const auto brut = ecrire_structure(s, d / "brut.pdf");
  const auto donnees = d.ecrire("facture.xml", "<facture>42</facture>\n");
  const auto source = d / "facture.pdf";
  // qpdf attaches the invoice data in a separate step, which writes the source used by the rest of
  // the test. The "--" closes the attachment options; without it the file names after it would be
  // read as part of them.
  ASSERT_EQ(executer({"qpdf", "--add-attachment", donnees.string(), "--", brut.string(),
                      source.string()}),
            0);

  auto sorties = organiser_pdf(tests::HorsTache(), {source},
                               json{{"pages", {page(2), page(0, 90)}}}, nullptr,
                               programmes_pdf_systeme());
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  const fs::path sortie = sorties.valeur()[0];
  EXPECT_EQ(textes_pages(sortie), (std::vector<std::string>{"Trois", "Un"}));
  EXPECT_TRUE(contient(sortie_de({"pdfinfo", sortie.string()}), "Facture 42"));
  EXPECT_EQ(sortie_de({"qpdf", "--show-attachment=facture.xml", sortie.string()}),
            "<facture>42</facture>\n");
  // Page numbers count from 1 here and 0 means no target. "Chapitre deux" goes with its page and
  // "Section un" moves up in its place, while "Section deux", which led to the same missing page
  // through "/fin", goes too. "Sommaire" had no target to lose, so it stays.
  EXPECT_EQ(signets_pdf(sortie),
            (std::vector<std::string>{"Chapitre trois→1", "Section un→2", "Sommaire→0"}));
  // The named destinations: "un" leads to Un, now the second page; "deux" and "fin" are gone.
  const auto infos = lire_json_qpdf(hors_tache, sortie).valeur();
  // Object numbers may differ from those of the source, so the catalogue is found through the
  // trailer's /Root rather than by a fixed number.
  const json catalogue =
      *valeur_objet(infos.objets, infos.objets["trailer"]["value"]["/Root"].get<std::string>());
  json noms = catalogue["/Names"]["/Dests"];
  // The entry may be written in place or as a reference. In qpdf's JSON a reference is a string
  // such as "5 0 R", so a string here means one more lookup. The same holds for /Dests below.
  if (noms.is_string()) noms = *valeur_objet(infos.objets, noms.get<std::string>());
  // A name tree's /Names array alternates keys and values, so two elements mean a single remaining
  // name.
  ASSERT_EQ(noms["/Names"].size(), 2u) << noms.dump();
  EXPECT_EQ(noms["/Names"][0], "u:un");
  // The first element of an explicit destination is the page reference. It must be the second page
  // of the output, where Un now stands.
  EXPECT_EQ(noms["/Names"][1][0], infos.pages[1]);
  json dests = catalogue["/Dests"];
  if (dests.is_string()) dests = *valeur_objet(infos.objets, dests.get<std::string>());
  EXPECT_EQ(dests.size(), 1u) << dests.dump();
  EXPECT_EQ(dests["/debut"][0], infos.pages[1]);
  EXPECT_TRUE(contient(sortie_de({"qpdf", "--check", sortie.string()}),
                       "No syntax or stream encoding errors"));
  EXPECT_TRUE(ateliers_restants().empty());
}

// The page boxes of a document, from qpdf's JSON.
std::vector<json> boites(const fs::path& pdf) {
  auto infos = lire_json_qpdf(hors_tache, pdf);
  std::vector<json> b;
  // The box is read from the page object itself, so a /MediaBox inherited from the page tree would
  // not be found.
  for (const auto& p : infos.valeur().pages) b.push_back((*valeur_objet(infos.valeur().objets, p))["/MediaBox"]);
  return b;
}

// The narrowest page sets the common width, here 595.276 for A4 against 612 for Letter. Letter
// shrinks by 595.276 / 612, about 0.9727, so its height goes from 792 to 770.357. Destinations
// must follow the scale of the page they lead to, not of the page that holds the link.
TEST(LargeurPdfReelle, A4EtLettreAvecLeursLiens) {
  EXIGER_PROGRAMMES();
  DossierTemporaire d;
  DocumentPdf doc;
  doc.pages = {page_texte("Grande"), page_texte("Lettre", 612, 792)};
  // The four first numbers are the link's area, followed by the target page counted from 0, the
  // kind of view and its parameters. These three links lead to the Letter page, the one that is
  // scaled.
  doc.pages[0].liens.push_back({72, 600, 300, 630, 1, "/XYZ", {100, 700, 0}});
  doc.pages[0].liens.push_back({72, 500, 300, 530, 1, "/FitR", {10, 20, 110, 220}});
  doc.pages[0].liens.push_back({72, 400, 300, 430, 1, "/Fit", {}});
  doc.pages[1].liens.push_back({72, 600, 300, 630, 0, "/XYZ", {100, 700, 0}});
  const auto source = ecrire_pdf(doc, d / "formats.pdf");
  auto sorties = organiser_pdf(tests::HorsTache(), {source},
                               json{{"pages", {page(0), page(1)}}, {"memeLargeur", true}}, nullptr,
                               programmes_pdf_systeme());
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  const fs::path sortie = sorties.valeur()[0];
  const auto b = boites(sortie);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], json::array({0, 0, 595.276, 841.89}));
  EXPECT_EQ(b[1], json::array({0, 0, 595.276, 770.357}));
  EXPECT_EQ(textes_pages(sortie), (std::vector<std::string>{"Grande", "Lettre"}));
  EXPECT_EQ(cibles_liens(sortie), (std::vector<std::vector<int>>{{1, 1, 1}, {0}}));

  auto infos = lire_json_qpdf(hors_tache, sortie).valeur();
  std::vector<json> dest;
  // Links are gathered page by page: dest[0] to dest[2] are the three of the A4 page, in the order
  // they were added, and dest[3] is the one of the Letter page.
  for (size_t p = 0; p < 2; ++p)
    for (const auto& a : annotations_page(infos, p)) dest.push_back(lien_annotation(infos, a)->destination);
  const double s = 595.276 / 612;
  ASSERT_EQ(dest.size(), 4u);
  EXPECT_NEAR(dest[0][2].get<double>(), 100 * s, 1e-3);  // 97.267…
  EXPECT_NEAR(dest[0][3].get<double>(), 700 * s, 1e-3);  // 680.87…
  // The last /XYZ parameter is a zoom, not a coordinate. A value of 0 means keeping the current
  // zoom, so it must not be scaled.
  EXPECT_EQ(dest[0][4], 0);
  // Elements 0 and 1 are the page and the view, so the four sides of /FitR start at index 2. The
  // right side, for instance, goes from 110 to about 106.99.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(dest[1][2 + i].get<double>(), (std::vector<double>{10, 20, 110, 220})[i] * s, 1e-3);
  // /Fit has no coordinates, so nothing may be added after the page and the view.
  EXPECT_EQ(dest[2].size(), 2u);
  EXPECT_NEAR(dest[3][2].get<double>(), 100, 1e-9);  // the A4 page keeps its scale 1
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(LargeurPdfReelle, SansLienNiEcartDeLargeur) {
  EXIGER_PROGRAMMES();
  DossierTemporaire d;
  DocumentPdf sans_lien;
  sans_lien.pages = {page_texte("A"), page_texte("B", 612, 792)};
  const auto a = ecrire_pdf(sans_lien, d / "organise.pdf");
  const fs::path travail = d / "travail";
  // The working folder is created here, before egaliser_largeurs is asked to put its result in it.
  fs::create_directory(travail);
  auto r = egaliser_largeurs(hors_tache, travail, a);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur(), travail / "largeur.pdf");
  // With no link in the document there is no destination to rescale, so the JSON update for the
  // links isn't written.
  EXPECT_FALSE(fs::exists(travail / "liens.json"));

  DocumentPdf proches;
  proches.pages = {page_texte("A"), page_texte("B", 595.5, 842)};
  const auto b = ecrire_pdf(proches, d / "proches.pdf");
  auto rien = egaliser_largeurs(hors_tache, travail, b);
  ASSERT_TRUE(rien.ok());
  // Widths of 595.276 and 595.5 differ by 0.224 point, which counts as equal. An empty result
  // tells the caller to keep the document it has; the largeur.pdf of the previous call still lies
  // in the folder and must not be taken for a new one.
  EXPECT_EQ(rien.valeur(), std::nullopt);
}

// The words of a page with their boxes in points (pdftotext -bbox: y grows downwards).
struct Boite {
  double x0, y0, x1, y1;
};
// Pages count from 1, as pdftotext expects. The map is keyed by the word's text, so a word that
// occurs twice keeps its last box, and a test should look up a word that is unique on its page.
std::map<std::string, Boite> mots(const fs::path& pdf, int page) {
  std::map<std::string, Boite> m;
  std::istringstream lignes(sortie_de({"pdftotext", "-bbox", "-f", std::to_string(page), "-l",
                                       std::to_string(page), pdf.string(), "-"}));
  // The raw string needs its own delimiter, because the pattern contains a parenthesis followed by
  // a quote, which would end a plain one.
  static const std::regex mot(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::string ligne;
  std::smatch s;
  while (std::getline(lignes, ligne))
    if (std::regex_search(ligne, s, mot))
      m[s[5]] = {std::stod(s[1]), std::stod(s[2]), std::stod(s[3]), std::stod(s[4])};
  return m;
}

TEST(LargeurPdfReelle, ZoneDUnLienSurUnePageTournee) {
  EXIGER_PROGRAMMES();
  DossierTemporaire d;
  DocumentPdf doc;
  PagePdf tournee = page_texte("Cible");
  // Replaces the default text with one word at (100, 700) that lies inside the link's area, 95 to
  // 145 by 690 to 725. Wherever the page transformation takes the word, the area has to go with
  // it.
  tournee.textes = {{100, 700, 20, "Ici"}};
  tournee.liens.push_back({95, 690, 145, 725, 0, "/Fit", {}});
  // The 400-point page sets the width, so the second page is scaled as well as turned. Turned by
  // 90 degrees, an A4 page shows its long side, 841.89 points, across.
  doc.pages = {page_texte("Etroite", 400, 600), tournee};
  const auto source = ecrire_pdf(doc, d / "tour.pdf");
  auto sorties = organiser_pdf(tests::HorsTache(), {source},
                               json{{"pages", {page(0), page(1, 90)}}, {"memeLargeur", true}},
                               nullptr, programmes_pdf_systeme());
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  const fs::path sortie = sorties.valeur()[0];
  const auto b = boites(sortie);
  ASSERT_EQ(b.size(), 2u);
  // pdftotext measures y from the top and /Rect from the bottom, so the box height is needed to
  // convert one into the other.
  const double hauteur = b[1][3].get<double>();
  // The same page is number 2 for pdftotext and index 1 for annotations_page. If the word is
  // missing, at() throws and the test fails.
  const auto ici = mots(sortie, 2).at("Ici");
  auto infos = lire_json_qpdf(hors_tache, sortie).valeur();
  const auto annots = annotations_page(infos, 1);
  ASSERT_EQ(annots.size(), 1u);
  const json rect = (*valeur_objet(infos.objets, annots[0]))["/Rect"];
  // The word's centre, in the page's coordinates (y upwards), lies inside the link's area.
  const double cx = (ici.x0 + ici.x1) / 2, cy = hauteur - (ici.y0 + ici.y1) / 2;
  EXPECT_GT(cx, rect[0].get<double>());
  EXPECT_LT(cx, rect[2].get<double>());
  EXPECT_GT(cy, rect[1].get<double>());
  EXPECT_LT(cy, rect[3].get<double>());
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(OrganisationPdfReelle, DocumentsHostiles) {
  EXIGER_PROGRAMMES();
  DossierTemporaire d;
  const auto source = trois_pages(d, "clair.pdf");
  const auto protege = d / "protege.pdf";
  // The document can't be opened without its password, which organiser_pdf isn't given.
  ASSERT_EQ(executer({"qpdf", "--encrypt", "secret", "secret", "256", "--", source.string(),
                      protege.string()}),
            0);
  DocumentPdf menteur;
  menteur.pages = {page_texte("Seule")};
  // The page tree announces 50 pages but holds one.
  menteur.compte_annonce = 50;
  const auto faux = ecrire_pdf(menteur, d / "menteur.pdf");
  for (const auto& f : {protege, faux}) {
    auto r = organiser_pdf(tests::HorsTache(), {f}, json{{"pages", {page(0)}}}, nullptr,
                           programmes_pdf_systeme());
    ASSERT_FALSE(r.ok()) << f;
    // Said about the user's document, never about its work copy.
    EXPECT_FALSE(contient(afficher_erreur(r.erreur()), "vireol-")) << afficher_erreur(r.erreur());
    if (f == protege)
      EXPECT_EQ(afficher_erreur(r.erreur()), "protege.pdf est protégé par un mot de passe");
    else
      EXPECT_TRUE(r.erreur().est_echec()) << afficher_erreur(r.erreur());
  }
  // A refusal leaves no partial result beside the inputs.
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"clair.pdf", "menteur.pdf", "protege.pdf"}));
  EXPECT_TRUE(ateliers_restants().empty());
}

}  // namespace
}  // namespace vireol::tests
