// copy and copyPath through the program's action table on the real GTK clipboard, read back
// from another process with xclip, as a file manager would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "actions/presse_papiers.hpp"
#include "actions/presse_papiers_gtk.hpp"
#include "application/application.hpp"
#include "commandes/propositions.hpp"
#include "commun/fixtures.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;

// xclip's output for the clipboard in target `cible`.
std::string xclip(const std::string& cible) {
  const char* argv[] = {"xclip", "-o", "-selection", "clipboard", "-t", cible.c_str(), nullptr};
  gchar* sortie = nullptr;
  gint statut = 0;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, &sortie, nullptr, &statut, nullptr))
    return "(xclip introuvable)";
  std::string texte = sortie ? sortie : "";
  g_free(sortie);
  return texte;
}

// Runs `travail` on another thread while the main loop serves the clipboard.
template <typename F>
void pendant_boucle(F travail) {
  std::atomic<bool> fini{false};
  std::thread fil([&] {
    travail();
    fini = true;
  });
  while (!fini) g_main_context_iteration(nullptr, FALSE);
  fil.join();
}

TEST(PressePapiersXvfb, CopierPuisCopierLesChemins) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  if (!tests::programme_present("xclip")) GTEST_SKIP() << "xclip absent";
  tests::DossierTemporaire d;
  const fs::path a = d.ecrire("un été.txt", "a");
  const fs::path b = d.ecrire("b#2.png", "b");
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  TableActions actions;
  remplir_actions_presse_papiers_terminal(app, actions);

  int code = app.executer([&](Application& x) {
    const std::string ua = uri_fichier(a), ub = uri_fichier(b);
    pendant_boucle([&] {
      auto r = appliquer_action("copy", {a, b}, actions);
      EXPECT_TRUE(r.ok()) << afficher_erreur(r.erreur());
      const std::string cibles = xclip("TARGETS");
      for (const char* t : {"text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING"})
        EXPECT_NE(cibles.find(t), std::string::npos) << t << " dans " << cibles;
      EXPECT_EQ(xclip("text/uri-list"), ua + "\r\n" + ub + "\r\n");
      EXPECT_EQ(xclip("x-special/gnome-copied-files"), "copy\n" + ua + "\n" + ub);
      EXPECT_EQ(xclip("UTF8_STRING"), a.string() + "\n" + b.string());

      // No file: refused, the clipboard as it was.
      r = appliquer_action("copy", {}, actions);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : aucun fichier à copier");
      EXPECT_EQ(xclip("text/uri-list"), ua + "\r\n" + ub + "\r\n");

      // copyPath replaces the files with text only.
      r = appliquer_action("copyPath", {b, a}, actions);
      EXPECT_TRUE(r.ok());
      EXPECT_EQ(xclip("UTF8_STRING"), b.string() + "\n" + a.string());
      EXPECT_EQ(xclip("TARGETS").find("text/uri-list"), std::string::npos);
    });
    // On the main thread the work runs inline.
    EXPECT_TRUE(appliquer_action("copyPath", {a}, actions).ok());
    pendant_boucle([&] { EXPECT_EQ(xclip("UTF8_STRING"), a.string()); });
    x.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vireol
