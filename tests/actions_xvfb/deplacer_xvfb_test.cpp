// The move's real dialogs under an X server: their titles and buttons as GTK shows them, and
// Escape or closing them as a cancel (no event, nothing moved).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "actions/deplacer_gtk.hpp"
#include "commun/fixtures.hpp"
#include "commun/script_page.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;

// The shown toplevel window titled `titre`, after turning the loop until it appears.
GtkWindow* attendre_fenetre(const char* titre) {
  // Stays null when the wait ends without a match, so callers must test the result before using
  // it.
  GtkWindow* trouvee = nullptr;
  (void)tests::attendre_en_tournant([&] {
    GList* liste = gtk_window_list_toplevels();
    for (GList* l = liste; l; l = l->next) {
      GtkWindow* w = GTK_WINDOW(l->data);
      const char* t = gtk_window_get_title(w);
      if (t && std::string(t) == titre && gtk_widget_get_visible(GTK_WIDGET(w))) trouvee = w;
    }
    // Frees only the list's links; the windows still belong to GTK.
    g_list_free(liste);
    return trouvee != nullptr;
  });
  return trouvee;
}

// Walks the widget tree depth first, so the labels come out in the order in which the containers
// list their children.
void collecter_boutons(GtkWidget* w, std::vector<std::string>& textes) {
  if (GTK_IS_BUTTON(w)) {
    // The label is null for a button built around an icon or another widget, and such a button is
    // skipped.
    const char* t = gtk_button_get_label(GTK_BUTTON(w));
    if (t && gtk_widget_get_visible(w)) textes.push_back(t);
  }
  if (GTK_IS_CONTAINER(w)) {
    GList* enfants = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = enfants; l; l = l->next) collecter_boutons(GTK_WIDGET(l->data), textes);
    g_list_free(enfants);
  }
}

std::vector<std::string> boutons(GtkWindow* w) {
  std::vector<std::string> textes;
  collecter_boutons(GTK_WIDGET(w), textes);
  // GTK treats the title bar as an internal child that gtk_container_get_children leaves out, so
  // buttons placed in a header bar need this second walk.
  if (GtkWidget* entete = gtk_window_get_titlebar(w)) collecter_boutons(entete, textes);
  return textes;
}

bool contient(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Presses Escape in the window, as the user would.
void echap(GtkWindow* w) {
  GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free releases the event's window, so the event must own a reference of its own.
  e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(w))));
  e->key.keyval = GDK_KEY_Escape;
  // Key bindings look the key up by its hardware code.
  GdkKeymapKey* cles = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        GDK_KEY_Escape, &cles, &n) && n > 0)
    e->key.hardware_keycode = guint16(cles[0].keycode);
  g_free(cles);
  e->key.send_event = TRUE;
  e->key.time = GDK_CURRENT_TIME;
  GdkSeat* siege = gdk_display_get_default_seat(gdk_display_get_default());
  // GTK expects an input event to carry a device, and a newly made event has none.
  gdk_event_set_device(e, gdk_seat_get_keyboard(siege));
  // Hands the event straight to GTK without passing through the X server, so the window does not
  // need the keyboard focus.
  gtk_main_do_event(e);
  gdk_event_free(e);
}

TEST(DeplacerXvfb, DialoguesReelsEtAnnulation) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  tests::DossierTemporaire d;
  const fs::path a = d.ecrire("src/a.txt", "a");
  d.ecrire("dest/a.txt", "ancien");

  // The function given here passes work to the GTK thread: g_idle_add may be called from another
  // thread, and its callback runs in the main loop. The closure moves to the heap because the C
  // callback carries a single pointer; the unique_ptr frees it after its one run.
  PortsDeplacement ports = ports_deplacement_gtk([](std::function<void()> f) {
    auto* c = new std::function<void()>(std::move(f));
    g_idle_add(
        [](gpointer p) -> gboolean {
          std::unique_ptr<std::function<void()>> rappel(static_cast<std::function<void()>*>(p));
          (*rappel)();
          return G_SOURCE_REMOVE;
        },
        c);
  });
  std::vector<nlohmann::ordered_json> annonces;
  ports.annoncer = [&](const nlohmann::ordered_json& c) { annonces.push_back(c); };
  // Atomic because the worker thread sets it while the test thread polls it.
  std::atomic<bool> fini{false};
  // The work has to wait for the answer to a dialog, so it gets its own thread while this one
  // keeps turning the loop that shows the dialog. The flag is set only once the work has returned.
  ports.lancer = [&](std::function<void()> travail) {
    std::thread([&fini, travail = std::move(travail)] {
      travail();
      fini = true;
    }).detach();
  };

  // The picker: its title and buttons; Escape cancels.
  ASSERT_TRUE(deplacer_fichiers({a}, ports).ok());
  GtkWindow* selecteur = attendre_fenetre("Déplacer vers");
  ASSERT_NE(selecteur, nullptr);
  const auto b = boutons(selecteur);
  // Looks for these labels among the others, because the file chooser can have further buttons of
  // its own.
  EXPECT_TRUE(contient(b, "Déplacer ici")) << ::testing::PrintToString(b);
  EXPECT_TRUE(contient(b, "Annuler")) << ::testing::PrintToString(b);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(selecteur)),
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  // The folder is loaded after the window shows.
  gchar* depart = nullptr;
  (void)tests::attendre_en_tournant([&] {
    // Returns a new string, or null while no folder is loaded; the loop ends at the first non-null
    // one, which is freed below.
    depart = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(selecteur));
    return depart != nullptr;
  });
  // The picker opens in the folder of the file being moved.
  EXPECT_EQ(std::string(depart ? depart : ""), (d / "src").string());
  g_free(depart);
  echap(selecteur);
  while (!fini) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(annonces.empty());
  EXPECT_TRUE(fs::exists(a));

  // The conflict question, answered by closing the window: "Annuler".
  fini = false;
  // Answers without a picker and names a folder that already holds an a.txt, which leads straight
  // to the conflict question.
  ports.choisir_dossier = [&](const std::optional<fs::path>&) -> ResultatV<std::optional<fs::path>> {
    return std::optional<fs::path>(d / "dest");
  };
  ASSERT_TRUE(deplacer_fichiers({a}, ports).ok());
  // Titles are compared whole, so "Déplacer" cannot match the picker's "Déplacer vers".
  GtkWindow* question = attendre_fenetre("Déplacer");
  ASSERT_NE(question, nullptr);
  const auto q = boutons(question);
  // Here the full list and its order are fixed, unlike for the picker.
  EXPECT_EQ(q, (std::vector<std::string>{"Remplacer", "Garder les deux", "Annuler"}));
  gchar* texte = nullptr;
  // g_object_get returns a copy of the string, which the caller must free.
  g_object_get(question, "text", &texte, nullptr);
  EXPECT_EQ(std::string(texte ? texte : ""), texte_conflit("a.txt", "dest"));
  g_free(texte);
  // GDK_DELETE is the event a window gets when the user closes it, so no window manager is needed
  // to send it.
  GdkEvent* fermer = gdk_event_new(GDK_DELETE);
  fermer->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(question))));
  gtk_main_do_event(fermer);
  gdk_event_free(fermer);
  while (!fini) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(annonces.empty());
  // The two files hold different texts, so a replacement would show: the destination would read
  // "a" instead of "ancien".
  EXPECT_EQ(tests::lire_fichier(a), "a");
  EXPECT_EQ(tests::lire_fichier(d / "dest/a.txt"), "ancien");
}

}  // namespace
}  // namespace vireol
