// The shelf window in a real shell under Xvfb: placed at the right edge of the monitor under
// the pointer, snapped to the nearer edge once the button is up, held while it is down.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "actions/etagere_gtk.hpp"
#include "application/application.hpp"
#include "commandes/etagere.hpp"
#include "commandes/propositions.hpp"
#include "commun/fixtures.hpp"
#include "commun/script_page.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;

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

// Turns the loop until `condition` holds or 5 s pass.
template <typename C>
bool attendre(C condition) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition() && std::chrono::steady_clock::now() < limite)
    g_main_context_iteration(nullptr, FALSE);
  return condition();
}

TEST(EtagereXvfb, PlaceEtAimantage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  tests::DossierTemporaire d;
  const fs::path a = d.ecrire("a.txt", "a");
  const fs::path b = d.ecrire("b.txt", "bb");
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  installer_gestionnaire(app);
  remplir_action_etagere(app);
  vider_etagere();

  int code = app.executer([&](Application& x) {
    Display* ecran = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const auto pointeur = [&](int px, int py) {
      XTestFakeMotionEvent(ecran, -1, px, py, 0);
      XSync(ecran, False);
    };
    const auto bouton = [&](bool bas) {
      XTestFakeButtonEvent(ecran, 1, bas, 0);
      XSync(ecran, False);
    };
    auto m = x.moniteur_en(0, 0);
    ASSERT_TRUE(m.has_value());
    pointeur(200, 300);
    pendant_boucle([&] {
      auto r = appliquer_action("float", {a, d / "absent"}, actions_fichiers());
      EXPECT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    });
    Fenetre* f = x.fenetre("etagere");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->visible());
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(f->widget())), "Étagère");
    EXPECT_TRUE(attendre([&] { return f->position().x == m->x + m->largeur - 132 - 12; }))
        << f->position().x;
    EXPECT_GE(f->position().y, m->y + 12);

    // A second float shows the same window where it is, with both items.
    pendant_boucle([&] { EXPECT_TRUE(appliquer_action("float", {b}, actions_fichiers()).ok()); });
    EXPECT_EQ(x.fenetre("etagere"), f);
    EXPECT_EQ(elements_etagere().size(), 2u);
    EXPECT_TRUE(attendre([&] {
      return tests::script_page(f, "return document.querySelectorAll('.tuile:not(.pile)').length;") == 2;
    }));

    // Moved to the left half with the button up: snapped to the left edge.
    f->deplacer(300, 200);
    EXPECT_TRUE(attendre([&] { return f->position().x == m->x + 12; })) << f->position().x;
    EXPECT_EQ(f->position().y, 200);

    // Held: it stays until the button is released.
    bouton(true);
    f->deplacer(1000, 250);
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    while (std::chrono::steady_clock::now() < fin) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(f->position().x, 1000);
    bouton(false);
    EXPECT_TRUE(attendre([&] { return f->position().x == m->x + m->largeur - 132 - 12; }));
    x.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vireol
