// The PDF tool windows in the real shell, on real PDFs: the merge window puts two documents
// in the chosen order and writes the merged file; the organise window shows a card per page
// with its thumbnail, and writes the pages as the user left them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include <unistd.h>

#include "application/application.hpp"
#include "binaires/executer.hpp"
#include "commandes/mesures.hpp"
#include "commun/fixtures.hpp"
#include "commun/pdf_test.hpp"
#include "commun/script_page.hpp"

namespace vireol {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json js(Fenetre* f, const std::string& corps) { return tests::script_page(f, corps); }

// With VIREOL_CAPTURES set, a picture of the whole screen in that folder.
void capturer(const std::string& nom) {
  // Without the variable this returns at once, so ordinary runs skip the one-second wait too.
  const char* dossier = std::getenv("VIREOL_CAPTURES");
  if (!dossier) return;
  // Let the page paint first.
  tests::tourner_pendant(std::chrono::seconds(1));
  tests::executer({"import", "-window", "root", (fs::path(dossier) / (nom + ".png")).string()});
}

// pdftotext writes the pages in document order, so the position of a phrase in the result tells
// which page comes first.
std::string texte(const fs::path& pdf) {
  tests::DossierTemporaire d;
  const auto sortie = d / "t.txt";
  tests::executer({"pdftotext", pdf.string(), sortie.string()});
  return tests::lire_fichier(sortie);
}

// The files are given as a then b and swapped in the window, so a merge that ignored the list's
// order would be caught.
TEST(OutilsPdfXvfb, FusionDansLOrdreChoisi) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  if (!tests::programme_present("qpdf") || !tests::programme_present("pdftotext"))
    GTEST_SKIP() << "qpdf or Poppler missing";
  tests::DossierTemporaire d;
  tests::DocumentPdf premier, second;
  // One page each, with wording of its own, so that the merged text shows where each document
  // went.
  premier.pages = {tests::page_texte("Premier document")};
  second.pages = {tests::page_texte("Second document")};
  const auto a = tests::ecrire_pdf(premier, d / "a.pdf");
  const auto b = tests::ecrire_pdf(second, d / "b.pdf");
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& programme = *creee.valeur();
  TablesCommandes tables;
  installer_gestionnaire(programme, tables);

  int code = programme.executer([&](Application& app) {
    Fenetre* roue = app.fenetre("roue");
    ASSERT_NE(roue, nullptr);
    tests::attendre_page(roue,
                         "document.readyState === 'complete' && typeof __VIREOL__ === 'object'");
    json r = js(roue, "return await __VIREOL__.invoke('ouvrir_outil', " +
                          json{{"id", "mergePDF"}, {"fichiers", {a.string(), b.string()}}}.dump() +
                          ");");
    ASSERT_TRUE(r.is_string()) << r.dump();
    Fenetre* f = app.fenetre(r.get<std::string>());
    ASSERT_NE(f, nullptr);
    tests::attendre_page(f, "!!document.querySelector('.ui-liste-ligne')");
    EXPECT_EQ(
        js(f, "return [...document.querySelectorAll('.ui-liste-nom')].map((e) => e.textContent);"),
        (json{"a.pdf", "b.pdf"}));
    // The button is found by its accessible label, which names the row it moves up; the list must
    // then read b, a.
    js(f, "document.querySelector('[aria-label=\"Monter b.pdf\"]').click(); return 0;");
    EXPECT_EQ(
        js(f, "return [...document.querySelectorAll('.ui-liste-nom')].map((e) => e.textContent);"),
        (json{"b.pdf", "a.pdf"}));
    capturer("fusion-pdf");
    js(f, "document.querySelector('.ui-bouton-principal').click(); return 0;");
    // The window closes once the merged file is in place.
    const std::string label = r.get<std::string>();
    (void)tests::attendre_en_tournant([&] { return app.fenetre(label) == nullptr; },
                                      std::chrono::seconds(20));
    // Reached when the window has closed or after 20 seconds, as the result of the wait is
    // dropped; the checks on the file after the loop decide the outcome.
    app.quitter(0);
  });
  EXPECT_EQ(code, 0);
  // The output takes its name from the first document in the list after the move, hence b and not
  // a.
  const auto sortie = d / "b Fusionné.pdf";
  ASSERT_TRUE(fs::exists(sortie));
  const std::string t = texte(sortie);
  EXPECT_LT(t.find("Second document"), t.find("Premier document")) << t;
}

// The "rot:" values of every page, as pdfinfo prints them.
std::vector<std::string> rotations(const fs::path& pdf) {
  // Given a page range, pdfinfo prints its details page by page; 99 is the last page asked for, so
  // later pages would not be listed. From a line such as "Page    2 rot:  90", the code skips the
  // four characters of "rot:" and the spaces, and keeps "90".
  auto capture = lancer_binaire(hors_tache, "pdfinfo", {"-f", "1", "-l", "99", pdf.string()},
                                Portee{.lectures = {pdf}});
  std::vector<std::string> r;
  // A failed run gives an empty list, which cannot equal the three values the test expects.
  if (!capture.ok()) return r;
  std::istringstream lignes(capture.valeur().sortie_standard);
  for (std::string l; std::getline(lignes, l);)
    if (auto p = l.find("rot:"); p != std::string::npos)
      r.push_back(l.substr(l.find_first_not_of(' ', p + 4)));
  return r;
}

// Edits a three-page document through the cards, then checks the result twice: by the cards'
// labels while the window is open, and by the text and rotation of the written file once the loop
// has ended.
TEST(OutilsPdfXvfb, OrganiserMontreLesPagesEtLesEnregistre) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  if (!tests::programme_present("qpdf") || !tests::programme_present("pdftoppm"))
    GTEST_SKIP() << "qpdf or Poppler missing";
  tests::DossierTemporaire d;
  tests::DocumentPdf doc;
  doc.pages = {tests::page_texte("Page un"), tests::page_texte("Page deux"),
               tests::page_texte("Page trois")};
  const auto pdf = tests::ecrire_pdf(doc, d / "trois.pdf");
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& programme = *creee.valeur();
  TablesCommandes tables;
  remplir_mesures_bloquantes(tables.mesures);
  installer_gestionnaire(programme, tables);

  int code = programme.executer([&](Application& app) {
    Fenetre* roue = app.fenetre("roue");
    ASSERT_NE(roue, nullptr);
    tests::attendre_page(roue,
                         "document.readyState === 'complete' && typeof __VIREOL__ === 'object'");
    json r = js(roue, "return await __VIREOL__.invoke('ouvrir_outil', " +
                          json{{"id", "organizePDF"}, {"fichiers", {pdf.string()}}}.dump() + ");");
    ASSERT_TRUE(r.is_string()) << r.dump();
    Fenetre* f = app.fenetre(r.get<std::string>());
    ASSERT_NE(f, nullptr);
    // Three cards, each picture loaded from the thumbnails.
    const std::string images = "[...document.querySelectorAll('.org-carte img.org-feuille')]";
    // complete is also true for a picture that failed to load, so the natural width must be above
    // zero as well.
    tests::attendre_page(f, images + ".length === 3 && " + images +
                                ".every((i) => i.complete && i.naturalWidth > 0)");
    // The part of the address before the first colon is its scheme: the thumbnails come as local
    // files through the shell, not as data embedded in the page.
    EXPECT_EQ(js(f, "return " + images +
                        ".map((i) => [i.src.split(':')[0], i.naturalWidth, i.naturalHeight]);"),
              (json{{"fichier", 331, 468}, {"fichier", 331, 468}, {"fichier", 331, 468}}));
    EXPECT_EQ(js(f, "return document.querySelector('.org-entete > :first-child').textContent;"),
              "3 pages");
    // Turn the first, duplicate the second, delete the third, then move the copy first.
    auto cliquer = [&](int carte, const std::string& classe) {
      // The index is the card's place at the moment of the click, so every duplication or deletion
      // shifts what later indexes mean.
      js(f, "document.querySelectorAll('.org-carte')[" + std::to_string(carte) +
                "].querySelector('." + classe + "').click(); return 0;");
    };
    // From 1, 2, 3: turning card 0 gives 1 (90°), 2, 3; duplicating card 1 gives 1 (90°), 2, 2, 3;
    // the original third page is now at index 3, and deleting it leaves 1 (90°), 2, 2.
    cliquer(0, "org-pivoter");
    cliquer(1, "org-dupliquer");
    cliquer(3, "org-supprimer");
    // Alt+Left moves the card one place, so two presses take the copy from index 2 to 0. Both
    // events go to the element found at the start, and they bubble so that a listener on a parent
    // receives them too.
    js(f,
       "const c = document.querySelectorAll('.org-carte')[2]; c.focus();"
       "c.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowLeft', altKey: true, bubbles: "
       "true}));"
       "c.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowLeft', altKey: true, bubbles: "
       "true})); return 0;");
    // Each label gives the present place, then the page of origin: 2, 1, 2, with the turn still
    // attached to page 1 after the moves.
    EXPECT_EQ(js(f,
                 "return [...document.querySelectorAll('.org-carte')].map((c) => "
                 "c.getAttribute('aria-label'));"),
              (json{"Page 1, page 2 d'origine", "Page 2, page 1 d'origine, pivotée de 90°",
                    "Page 3, page 2 d'origine"}));
    capturer("organiser-pdf");
    js(f, "document.querySelector('.ui-bouton-principal').click(); return 0;");
    const std::string label = r.get<std::string>();
    (void)tests::attendre_en_tournant([&] { return app.fenetre(label) == nullptr; },
                                      std::chrono::seconds(20));
    app.quitter(0);
  });
  EXPECT_EQ(code, 0);
  const auto sortie = d / "trois Organisé.pdf";
  ASSERT_TRUE(fs::exists(sortie));
  const std::string t = texte(sortie);
  // The second search starts one character past the first match, otherwise it would find the same
  // "Page deux" again.
  const auto deux = t.find("Page deux"), un = t.find("Page un"),
             encore = t.find("Page deux", deux + 1);
  // npos is larger than any position, so a missing first "Page deux" or "Page un" already breaks
  // the chain of comparisons; only the last term needs its own test against npos.
  EXPECT_TRUE(deux < un && un < encore && encore != std::string::npos) << t;
  EXPECT_EQ(t.find("Page trois"), std::string::npos) << t;
  // The rotation follows page 1 to second place, and neither copy of page 2 picks it up.
  EXPECT_EQ(rotations(sortie), (std::vector<std::string>{"0", "90", "0"}));
  // The thumbnails stay for the window's sake; the test takes its own away.
  const std::string prefixe = "vireol-vignettes-" + std::to_string(::getpid()) + "-";
  // The process number limits the removal to this run's folders, and the dash after it keeps 12
  // from also matching 123.
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
    if (e.path().filename().string().starts_with(prefixe)) fs::remove_all(e.path());
}

}  // namespace
}  // namespace vireol
