// vireol-plancher: the web engine alone, set up as the program sets it up, for the benchmark's
// comparison. Two hidden windows (one with an RGBA visual) hold a web view each, in one web
// process, without hardware acceleration, and load a one-line page. Nothing else: no tray, no
// keyboard hook, no page of the program. With VIREOL_BANC_PRET set, "vireol: prêt" is written
// on the error output once both pages have loaded; SIGTERM and SIGINT end it.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <initializer_list>
#include <malloc.h>

namespace {

int restantes = 2;

void chargement(WebKitWebView*, WebKitLoadEvent etape, gpointer) {
  if (etape != WEBKIT_LOAD_FINISHED || --restantes != 0) return;
  if (g_getenv("VIREOL_BANC_PRET")) {
    std::fputs("vireol: prêt\n", stderr);
    std::fflush(stderr);
  }
  malloc_trim(0);
}

gboolean quitter(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// Sets a variable for the length of a scope, then puts the previous state back.
class Passagere {
 public:
  Passagere(const char* nom, const char* valeur) : nom_(nom) {
    const char* avant = g_getenv(nom);
    avant_ = avant ? g_strdup(avant) : nullptr;
    g_setenv(nom, valeur, TRUE);
  }
  ~Passagere() {
    if (avant_) g_setenv(nom_, avant_, TRUE);
    else g_unsetenv(nom_);
    g_free(avant_);
  }
  Passagere(const Passagere&) = delete;
  Passagere& operator=(const Passagere&) = delete;

 private:
  const char* nom_;
  char* avant_;
};

}  // namespace

int main(int argc, char** argv) {
  g_setenv("GDK_BACKEND", "x11", TRUE);
  {
    Passagere sans_gl("GDK_GL", "disable");
    if (!gtk_init_check(&argc, &argv)) {
      std::fputs("affichage indisponible\n", stderr);
      return 1;
    }
  }
  {
    Passagere sans_egl("__EGL_VENDOR_LIBRARY_DIRS", "/nonexistent");
    WebKitWebContext* contexte = webkit_web_context_get_default();
    webkit_web_context_set_cache_model(contexte, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  WebKitWebView* voisine = nullptr;
  for (bool transparente : {true, false}) {
    GtkWidget* fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(fenetre), 200, 200);
    if (transparente) {
      if (GdkVisual* v = gdk_screen_get_rgba_visual(gtk_widget_get_screen(fenetre)))
        gtk_widget_set_visual(fenetre, v);
      gtk_widget_set_app_paintable(fenetre, TRUE);
    }
    WebKitSettings* reglages = webkit_settings_new_with_settings(
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    auto* vue = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", voisine,
                                             "settings", reglages, nullptr));
    g_object_unref(reglages);
    voisine = vue;
    gtk_container_add(GTK_CONTAINER(fenetre), GTK_WIDGET(vue));
    gtk_widget_realize(fenetre);
    g_signal_connect(vue, "load-changed", G_CALLBACK(chargement), nullptr);
    webkit_web_view_load_html(vue, "<!doctype html><p>Vireol</p>", "about:blank");
  }
  for (int s : {SIGTERM, SIGINT}) g_unix_signal_add(s, quitter, nullptr);
  gtk_main();
  return 0;
}
