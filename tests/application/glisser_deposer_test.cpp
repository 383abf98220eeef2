// Files dragged in and out of the program's windows in a real shell under Xvfb (XTEST): the
// shelf placed at the right edge of the monitor under the pointer, snapped to the nearer edge
// once the button is up and held while it is down, a tile dragged out onto another
// application's window and files dragged in from one; a picture dropped on audioToVideo's
// window becomes its background, and the video is made with it.
#include <gtest/gtest.h>
// After the tests' headers: Xlib defines None and Bool.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "actions/etagere.hpp"
#include "actions/etagere_gtk.hpp"
#include "application/application.hpp"
#include "commandes/etagere.hpp"
#include "commandes/mesures.hpp"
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

// Turns the loop until `condition` holds or the delay (30 s: a loaded machine) passes.
bool attendre(const std::function<bool()>& condition,
              std::chrono::milliseconds delai = std::chrono::seconds(30)) {
  return tests::attendre_en_tournant(condition, delai);
}

// The pointer and the first button through XTEST, the loop turning between steps so that the
// web process and the drags follow.
struct Souris {
  Display* ecran = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  int x = 0, y = 0;
  void tourner(int ms) { tests::tourner_pendant(std::chrono::milliseconds(ms)); }
  void aller(int nx, int ny) {
    x = nx;
    y = ny;
    XTestFakeMotionEvent(ecran, -1, x, y, 0);
    XSync(ecran, False);
    tourner(30);
  }
  // In steps of about 10 pixels.
  void glisser_vers(int nx, int ny) {
    const int pas = std::max(1, int(std::hypot(nx - x, ny - y) / 10));
    const int x0 = x, y0 = y;
    for (int i = 1; i <= pas; ++i) aller(x0 + (nx - x0) * i / pas, y0 + (ny - y0) * i / pas);
    tourner(200);
  }
  void bouton(bool bas) {
    XTestFakeButtonEvent(ecran, 1, bas, 0);
    XSync(ecran, False);
    tourner(150);
  }
};

GtkTargetList* cibles_uri() {
  GtkTargetList* l = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(l, 0);
  return l;
}

// A small window of another application at (x, y).
GtkWidget* petite_fenetre(int x, int y) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(w), 120, 120);
  gtk_window_move(GTK_WINDOW(w), x, y);
  gtk_widget_show_all(w);
  return w;
}

// Another application's window at (x, y) that drags `chemin` as a URI.
GtkWidget* source_glisser(int x, int y, const fs::path& chemin) {
  GtkWidget* source = petite_fenetre(x, y);
  GtkTargetList* l = cibles_uri();
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(source, l);
  gtk_target_list_unref(l);
  g_object_set_data_full(G_OBJECT(source), "chemin", g_strdup(chemin.c_str()), g_free);
  g_signal_connect(source, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext*, GtkSelectionData* s, guint, guint,
                                  gpointer) {
                     auto* c = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "chemin"));
                     gchar* u = g_filename_to_uri(c, nullptr, nullptr);
                     gchar* uris[2] = {};
                     uris[0] = u;
                     gtk_selection_data_set_uris(s, uris);
                     g_free(u);
                   }),
                   nullptr);
  return source;
}

// Sets up the shelf with `fichiers` and the pointer at (200, 300); the shelf's window.
Fenetre* ouvrir_etagere(Application& x, const TableActions& actions,
                        const std::vector<fs::path>& fichiers) {
  Souris().aller(200, 300);
  pendant_boucle([&] {
    auto r = appliquer_action("float", fichiers, actions);
    EXPECT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  });
  Fenetre* f = x.fenetre("etagere");
  if (!f) return nullptr;
  const size_t n = elements_etagere().size();
  EXPECT_TRUE(attendre([&] {
    return tests::script_page(f, "return document.querySelectorAll('.tuile:not(.pile)').length;") == n;
  }));
  return f;
}

TEST(GlisserDeposerXvfb, GlisserHorsEtDedans) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  tests::DossierTemporaire d;
  const fs::path a = d.ecrire("a.txt", "a");
  const fs::path c = d.ecrire("c d é.txt", "c");
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  TablesCommandes tables;
  remplir_action_etagere(app, tables.actions);
  installer_gestionnaire(app, tables);
  vider_etagere();

  int code = app.executer([&](Application& x) {
    Fenetre* f = ouvrir_etagere(x, tables.actions, {a});
    ASSERT_NE(f, nullptr);
    tests::script_page(f, R"js(window.__depots = [];
      await __VIREOL__.ecouter("coquille://depot", (e) => __depots.push(e)); return true;)js");

    // Out: the tile onto another application's window, which receives the file's URI.
    std::vector<std::string> recus;
    GtkWidget* cible = petite_fenetre(400, 400);
    GtkTargetList* l = cibles_uri();
    gtk_drag_dest_set(cible, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_set_target_list(cible, l);
    gtk_target_list_unref(l);
    g_signal_connect(cible, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* s,
                                    guint, guint, gpointer r) {
                       gchar** uris = gtk_selection_data_get_uris(s);
                       for (gchar** u = uris; u && *u; ++u)
                         static_cast<std::vector<std::string>*>(r)->push_back(*u);
                       g_strfreev(uris);
                     }),
                     &recus);
    auto boite = tests::script_page(f, R"js(const r = document.querySelector(".tuile:not(.pile)")
      .getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];)js");
    ASSERT_TRUE(boite.is_array()) << boite;
    const PositionEcran p = f->position();
    Souris s;
    s.aller(p.x + int(boite[0]), p.y + int(boite[1]));
    s.bouton(true);
    s.glisser_vers(s.x - 12, s.y + 6);
    EXPECT_TRUE(attendre([&] {
      return tests::script_page(f, "return document.querySelector('.glisse') !== null;") == true;
    }));
    s.glisser_vers(460, 460);
    s.bouton(false);
    EXPECT_TRUE(attendre([&] { return !recus.empty(); }));
    gchar* uri = g_filename_to_uri(a.c_str(), nullptr, nullptr);
    EXPECT_EQ(recus, (std::vector<std::string>{uri}));
    g_free(uri);
    // The drag ended: the tile is itself again, and the page ignored its own drag.
    EXPECT_TRUE(attendre([&] {
      return tests::script_page(f, "return document.querySelector('.glisse') === null;") == true;
    }));
    EXPECT_EQ(elements_etagere().size(), 1u);
    gtk_widget_destroy(cible);
    tests::script_page(f, "__depots.length = 0; return true;");

    // In: a file dragged from another application's window lands on the shelf.
    GtkWidget* source = source_glisser(300, 600, c);
    s.aller(360, 660);
    s.bouton(true);
    const PositionEcran q = f->position();
    const TailleFenetre t = f->taille();
    s.glisser_vers(q.x + t.largeur / 2, q.y + t.hauteur / 2);
    EXPECT_TRUE(attendre([&] {
      return tests::script_page(f, "return document.body.classList.contains('cible');") == true;
    }));
    s.bouton(false);
    EXPECT_TRUE(attendre([&] { return elements_etagere().size() == 2; }));
    EXPECT_EQ(elements_etagere()[1]["chemin"], c.string());
    EXPECT_TRUE(attendre([&] {
      return tests::script_page(f, "return document.querySelectorAll('.tuile:not(.pile)').length;") == 2;
    }));
    // Entered with the path, moved over, dropped with it; no leave on a drop.
    auto depots = tests::script_page(f, "return __depots;");
    ASSERT_TRUE(depots.is_array() && depots.size() >= 2) << depots;
    EXPECT_EQ(depots.front(), (nlohmann::json{{"type", "enter"}, {"chemins", {c.string()}}}));
    EXPECT_EQ(depots.back(), (nlohmann::json{{"type", "drop"}, {"chemins", {c.string()}}}));
    for (size_t i = 1; i + 1 < depots.size(); ++i)
      EXPECT_EQ(depots[i], (nlohmann::json{{"type", "over"}, {"chemins", nlohmann::json::array()}}));
    EXPECT_FALSE(tests::script_page(f, "return document.body.classList.contains('cible');"));
    gtk_widget_destroy(source);
    x.quitter(0);
  });
  etagere_arreter_surveillance();
  EXPECT_EQ(code, 0);
  vider_etagere();
}

TEST(GlisserDeposerXvfb, PlaceEtAimantage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  tests::DossierTemporaire d;
  const fs::path a = d.ecrire("a.txt", "a");
  const fs::path b = d.ecrire("b.txt", "bb");
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  TablesCommandes tables;
  remplir_action_etagere(app, tables.actions);
  installer_gestionnaire(app, tables);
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
      auto r = appliquer_action("float", {a, d / "absent"}, tables.actions);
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
    pendant_boucle([&] { EXPECT_TRUE(appliquer_action("float", {b}, tables.actions).ok()); });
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
    EXPECT_FALSE(attendre([&] { return f->position().x != 1000; }, std::chrono::milliseconds(700)))
        << f->position().x;
    bouton(false);
    EXPECT_TRUE(attendre([&] { return f->position().x == m->x + m->largeur - 132 - 12; }));

    // Half off the bottom: brought back 12 pixels above the bottom edge.
    f->deplacer(m->x + 12, m->y + m->hauteur - 40);
    EXPECT_TRUE(attendre([&] {
      return f->position().y == m->y + m->hauteur - f->taille().hauteur - 12;
    })) << f->position().y;

    // Emptied from the page: the window closes; the next float makes it again at the right edge.
    tests::script_page(f, "await __VIREOL__.invoke('etagere_vider', {}); return true;");
    EXPECT_TRUE(attendre([&] { return x.fenetre("etagere") == nullptr; }));
    EXPECT_TRUE(elements_etagere().empty());
    pointeur(200, 300);
    pendant_boucle([&] { EXPECT_TRUE(appliquer_action("float", {b}, tables.actions).ok()); });
    f = x.fenetre("etagere");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(attendre([&] { return f->position().x == m->x + m->largeur - 132 - 12; }));
    pendant_boucle([&] {
      auto r = appliquer_action("float", {d / "absent"}, tables.actions);
      EXPECT_TRUE(r.ok());
    });
    vider_etagere();
    pendant_boucle([&] {
      auto r = appliquer_action("float", {d / "absent"}, tables.actions);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : aucun fichier à garder");
    });
    x.quitter(0);
  });
  etagere_arreter_surveillance();
  EXPECT_EQ(code, 0);
}

// audioToVideo's window, opened as the wheel opens it: a PNG dragged from another application
// onto it becomes the background (a text file dropped first is passed over), and "Créer la
// vidéo" makes the video with it beside the sound.
TEST(GlisserDeposerXvfb, ImageDeposeeSurLeVisualiseur) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  tests::DossierTemporaire d;
  const fs::path son = d / "chanson.wav";
  const fs::path fond = d / "Fond Plage.PNG";
  const fs::path texte = d.ecrire("notes.txt", "x");
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=2", son.string()}), 0);
  ASSERT_EQ(tests::executer({"convert", "-size", "320x180", "gradient:#2060c0-#f0a030",
                             "png:" + fond.string()}), 0);
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  TablesCommandes tables;
  // The window draws the sound from the core's peaks and runs nothing on a sound it was not
  // measured: the measurements the program registers.
  remplir_mesures_bloquantes(tables.mesures);
  installer_gestionnaire(app, tables);
  int code = app.executer([&](Application& x) {
    Fenetre* roue = x.fenetre("roue");
    ASSERT_TRUE(attendre([&] { return tests::script_page(roue, "return typeof __VIREOL__;") == "object"; },
                         std::chrono::seconds(30)));
    auto label = tests::script_page(
        roue, "return await __VIREOL__.invoke('ouvrir_outil', {id: 'audioToVideo', fichiers: [" +
                  nlohmann::json(son.string()).dump() + "]});");
    ASSERT_TRUE(label.is_string()) << label;
    Fenetre* f = nullptr;
    ASSERT_TRUE(attendre([&] { return (f = x.fenetre(label.get<std::string>())) != nullptr; }));
    ASSERT_TRUE(attendre([&] {
      return tests::script_page(f, "return document.querySelector('[data-pret=oui]') !== null;") == true;
    }));
    const PositionEcran p = f->position();
    const TailleFenetre t = f->taille();
    Souris s;
    for (const fs::path& chemin : {texte, fond}) {
      GtkWidget* source = source_glisser(p.x + t.largeur + 40, p.y + 40, chemin);
      s.aller(p.x + t.largeur + 100, p.y + 100);
      s.bouton(true);
      s.glisser_vers(p.x + t.largeur / 2, p.y + t.hauteur / 2);
      s.bouton(false);
      s.tourner(300);
      gtk_widget_destroy(source);
    }
    EXPECT_TRUE(attendre([&] {
      return tests::script_page(f, "return document.querySelector('.h-choisir').textContent.trim();") ==
             "Fond Plage.PNG";
    })) << tests::script_page(f, "return document.querySelector('.h-choisir').textContent;");
    if (const char* capture = std::getenv("VIREOL_CAPTURE")) {
      tests::executer({"import", "-window", "root", capture});
    }
    // The video, made with that picture; the window closes once it is written.
    tests::script_page(f, "document.querySelector('.ui-bouton-principal').click(); return true;");
    const fs::path video = d / "chanson Visualiseur.mp4";
    EXPECT_TRUE(attendre([&] {
      std::error_code ec;
      return fs::file_size(video, ec) > 0 && !ec;
    }, std::chrono::seconds(90)));
    EXPECT_TRUE(attendre([&] { return x.fenetre(label.get<std::string>()) == nullptr; }));
    // A quarter down the frame: the picture's gradient (about #54709c there), not black.
    const fs::path pixel = d / "pixel.rgb";
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-ss", "1", "-i", video.string(), "-frames:v", "1",
                               "-vf", "format=rgb24,crop=1:1:iw/2:ih/4", "-f", "rawvideo", "-pix_fmt", "rgb24",
                               pixel.string()}), 0);
    const std::string rgb = tests::lire_fichier(pixel);
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_NEAR(uint8_t(rgb[0]), 0x54, 24);
    EXPECT_NEAR(uint8_t(rgb[2]), 0x9c, 24);
    x.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vireol
