// The PDF tool windows in the real shell, on real PDFs: the merge window puts two documents
// in the chosen order and writes the merged file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "application/application.hpp"
#include "commun/fixtures.hpp"
#include "commun/pdf_test.hpp"
#include "commun/script_page.hpp"

namespace vireol {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json js(Fenetre* f, const std::string& corps) { return tests::script_page(f, corps); }

void attendre(Fenetre* f, const std::string& condition) {
  for (int i = 0; i < 600 && js(f, "return " + condition + ";") != true; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

// With VIREOL_CAPTURES set, a picture of the whole screen in that folder.
void capturer(const std::string& nom) {
  const char* dossier = std::getenv("VIREOL_CAPTURES");
  if (!dossier) return;
  // Let the page paint first.
  for (int i = 0; i < 40; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  tests::executer({"import", "-window", "root", (fs::path(dossier) / (nom + ".png")).string()});
}

std::string texte(const fs::path& pdf) {
  tests::DossierTemporaire d;
  const auto sortie = d / "t.txt";
  tests::executer({"pdftotext", pdf.string(), sortie.string()});
  return tests::lire_fichier(sortie);
}

TEST(OutilsPdfXvfb, FusionDansLOrdreChoisi) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  if (!tests::programme_present("qpdf") || !tests::programme_present("pdftotext"))
    GTEST_SKIP() << "qpdf or Poppler missing";
  tests::DossierTemporaire d;
  tests::DocumentPdf premier, second;
  premier.pages = {tests::page_texte("Premier document")};
  second.pages = {tests::page_texte("Second document")};
  const auto a = tests::ecrire_pdf(premier, d / "a.pdf");
  const auto b = tests::ecrire_pdf(second, d / "b.pdf");
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  installer_gestionnaire(app);

  int code = app.executer([&](Application& app) {
    Fenetre* roue = app.fenetre("roue");
    ASSERT_NE(roue, nullptr);
    attendre(roue, "document.readyState === 'complete' && typeof __VIREOL__ === 'object'");
    json r = js(roue, "return await __VIREOL__.invoke('ouvrir_outil', " +
                          json{{"id", "mergePDF"}, {"fichiers", {a.string(), b.string()}}}.dump() + ");");
    ASSERT_TRUE(r.is_string()) << r.dump();
    Fenetre* f = app.fenetre(r.get<std::string>());
    ASSERT_NE(f, nullptr);
    attendre(f, "!!document.querySelector('.ui-liste-ligne')");
    EXPECT_EQ(js(f, "return [...document.querySelectorAll('.ui-liste-nom')].map((e) => e.textContent);"),
              (json{"a.pdf", "b.pdf"}));
    js(f, "document.querySelector('[aria-label=\"Monter b.pdf\"]').click(); return 0;");
    EXPECT_EQ(js(f, "return [...document.querySelectorAll('.ui-liste-nom')].map((e) => e.textContent);"),
              (json{"b.pdf", "a.pdf"}));
    capturer("fusion-pdf");
    js(f, "document.querySelector('.ui-bouton-principal').click(); return 0;");
    // The window closes once the merged file is in place.
    const std::string label = r.get<std::string>();
    for (int i = 0; i < 800 && app.fenetre(label) != nullptr; ++i) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    app.quitter(0);
  });
  EXPECT_EQ(code, 0);
  const auto sortie = d / "b Fusionné.pdf";
  ASSERT_TRUE(fs::exists(sortie));
  const std::string t = texte(sortie);
  EXPECT_LT(t.find("Second document"), t.find("Premier document")) << t;
}

}  // namespace
}  // namespace vireol
