#include "coquille/coquille.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "commun/journal.hpp"
#include "coquille/schemas.hpp"
#include "coquille_commun/pont.hpp"
#include "binaires/annulation.hpp"
#include "nommage/dossier_processus.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/processus.hpp"

namespace vireol {

// The application that the schemes of the process's default web context serve (they are
// registered once per process): the latest made, none once it is gone.
Application* Application::instance_ = nullptr;

namespace {

constexpr const char* ORIGINE_PAGES = "app://localhost/";

// Sets an environment variable for one step of the start and puts back what was there, so
// that the processes started later (the web engine's, the user's programs) never see it.
class VariablePassagere {
 public:
  VariablePassagere(const char* nom, const char* valeur) : nom_(nom) {
    if (const char* v = g_getenv(nom)) avant_ = v;
    g_setenv(nom, valeur, TRUE);
  }
  ~VariablePassagere() {
    if (avant_)
      g_setenv(nom_, avant_->c_str(), TRUE);
    else
      g_unsetenv(nom_);
  }
  VariablePassagere(const VariablePassagere&) = delete;
  VariablePassagere& operator=(const VariablePassagere&) = delete;

 private:
  const char* nom_;
  std::optional<std::string> avant_;
};

bool commence_par(const char* texte, const char* prefixe) {
  return texte && g_str_has_prefix(texte, prefixe);
}

void poster_sur_boucle(std::function<void()> f) {
  auto* boite = new std::function<void()>(std::move(f));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      boite, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

// Only the program's own pages are shown: any other navigation, and every new window, is refused.
gboolean decider_navigation(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto* requete = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(requete);
  if (commence_par(uri, ORIGINE_PAGES) || g_strcmp0(uri, "about:blank") == 0) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

struct ContexteMessage {
  Application* app;
  Fenetre* fenetre;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Windows

Fenetre::Fenetre(Application& app, ConfigFenetre config) : app_(app), config_(std::move(config)) {}

Fenetre::~Fenetre() {
  annuler_sortie_depot();
  if (minuterie_chargement_) g_source_remove(minuterie_chargement_);
  if (composition_) g_signal_handler_disconnect(gdk_screen_get_default(), composition_);
}

bool ecran_composite() {
  GdkScreen* ecran = gdk_screen_get_default();
  return ecran && gdk_screen_is_composited(ecran);
}

void Fenetre::suivre_composition() {
  executer_script(std::string("document.documentElement.classList.toggle(\"opaque\", ") +
                  (ecran_composite() ? "false" : "true") + ");");
  for (const auto& rappel : compositions_) rappel();
}

namespace {

// Events that carry a page's whole state rather than a step (a job's progress, its end).
bool evenement_d_etat(std::string_view nom) {
  for (std::string_view etat : {"roue://etat", "roue://fond", "pastille://debut", "pastille://fin",
                                "vireol://reglages", "vireol://pause", "maj://etat"})
    if (nom == etat) return true;
  return false;
}

}  // namespace

// An event sent before the page has loaded would reach the empty document that precedes it,
// or a page whose listeners are not there yet, and be lost: it waits for the page.
void Fenetre::envoyer_evenement(const std::string& nom, const std::string& script) {
  if (evenement_d_etat(nom)) {
    std::erase_if(etats_envoyes_, [&nom](const auto& e) { return e.first == nom; });
    etats_envoyes_.emplace_back(nom, script);
  }
  if (chargee_)
    executer_script(script);
  else
    evenements_en_attente_.emplace_back(nom, script);
}

// The events that waited are delivered first, then the callbacks run: what they ask of the page
// comes after what was sent to it before. A page loaded anew after its web process ended first
// gets back the states its last document had been sent (the wheel shown, the settings): without
// them a window waiting out of sight for its page's paint would wait for good.
void Fenetre::devenir_chargee() {
  chargee_ = true;
  auto attente = std::move(evenements_en_attente_);
  evenements_en_attente_.clear();
  if (a_rejouer_) {
    a_rejouer_ = false;
    // A state that waited is newer than the one sent before: that one is left out.
    for (const auto& [nom, script] : etats_envoyes_)
      if (std::none_of(attente.begin(), attente.end(), [&](const auto& e) { return e.first == nom; }))
        executer_script(script);
  }
  for (const auto& [nom, script] : attente) executer_script(script);
  auto rappels = std::move(chargements_);
  chargements_.clear();
  for (auto& rappel : rappels) rappel();
}

void Fenetre::sur_chargement(std::function<void()> rappel) {
  if (chargee_)
    rappel();
  else
    chargements_.push_back(std::move(rappel));
}

void Fenetre::apres_premier_chargement(std::function<void()> rappel) {
  if (premier_chargement_fini_)
    rappel();
  else
    apres_premier_chargement_.push_back(std::move(rappel));
}

void Fenetre::sur_composition(std::function<void()> rappel) {
  compositions_.push_back(std::move(rappel));
}

void Fenetre::montrer() {
  gtk_widget_show_all(fenetre_);
}
void Fenetre::cacher() { gtk_widget_hide(fenetre_); }
void Fenetre::restaurer() { gtk_window_deiconify(GTK_WINDOW(fenetre_)); }
void Fenetre::focus() {
  gtk_window_present_with_time(GTK_WINDOW(fenetre_), gtk_get_current_event_time());
}
void Fenetre::fermer() { gtk_widget_destroy(fenetre_); }
void Fenetre::deplacer(int x, int y) { gtk_window_move(GTK_WINDOW(fenetre_), x, y); }

void Fenetre::commencer_deplacement() {
  GdkSeat* siege = gdk_display_get_default_seat(gtk_widget_get_display(fenetre_));
  GdkDevice* pointeur = siege ? gdk_seat_get_pointer(siege) : nullptr;
  if (!pointeur) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointeur, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(fenetre_), 1, x, y, gtk_get_current_event_time());
}

PositionEcran Fenetre::position() const {
  PositionEcran p;
  gtk_window_get_position(GTK_WINDOW(fenetre_), &p.x, &p.y);
  return p;
}

TailleFenetre Fenetre::taille() const {
  TailleFenetre t;
  gtk_window_get_size(GTK_WINDOW(fenetre_), &t.largeur, &t.hauteur);
  return t;
}

void Fenetre::definir_taille(int largeur, int hauteur) {
  if (!config_.redimensionnable) gtk_widget_set_size_request(fenetre_, largeur, hauteur);
  gtk_window_resize(GTK_WINDOW(fenetre_), largeur, hauteur);
}

int Fenetre::facteur_echelle() const { return gtk_widget_get_scale_factor(fenetre_); }
bool Fenetre::visible() const { return gtk_widget_get_visible(fenetre_); }

unsigned long Fenetre::poignee_native() const {
  GdkWindow* g = gtk_widget_get_window(fenetre_);
  if (!g || !GDK_IS_X11_WINDOW(g)) return 0;
  return GDK_WINDOW_XID(g);
}

std::optional<Moniteur> Fenetre::moniteur() const {
  GdkWindow* g = gtk_widget_get_window(fenetre_);
  if (!g) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(fenetre_), g);
  if (!m) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  return Moniteur{r.x, r.y, r.width, r.height, gdk_monitor_get_scale_factor(m)};
}

void Fenetre::sur_configuration(std::function<void()> rappel) {
  configurations_.push_back(std::move(rappel));
}

namespace {

std::string uri_de(const std::string& chemin) {
  g_autofree gchar* u = g_filename_to_uri(chemin.c_str(), nullptr, nullptr);
  return u ? u : "";
}

nlohmann::ordered_json chemins_de(GtkSelectionData* donnees) {
  nlohmann::ordered_json liste = nlohmann::ordered_json::array();
  g_auto(GStrv) uris = donnees ? gtk_selection_data_get_uris(donnees) : nullptr;
  for (gchar** u = uris; u && *u; ++u) {
    g_autofree gchar* chemin = g_filename_from_uri(*u, nullptr, nullptr);
    if (!chemin) continue;
    g_autofree gchar* texte = g_filename_display_name(chemin);
    liste.push_back(texte);
  }
  return liste;
}

}  // namespace

void Fenetre::glisser_fichiers(std::vector<std::string> chemins, std::string png,
                               std::function<void(Resultat<void, std::string>)> fin) {
  if (fin_glisser_) {
    fin(echec(std::string("un glisser est déjà en cours")));
    return;
  }
  glisses_.clear();
  for (const auto& c : chemins)
    if (auto u = uri_de(c); !u.empty()) glisses_.push_back(u);
  if (glisses_.empty()) {
    fin(echec(std::string("aucun fichier à glisser")));
    return;
  }
  GtkTargetList* cibles = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(cibles, 0);
  fin_glisser_ = std::move(fin);
  GdkDragContext* ctx = gtk_drag_begin_with_coordinates(fenetre_, cibles, GDK_ACTION_COPY, 1,
                                                         nullptr, -1, -1);
  gtk_target_list_unref(cibles);
  if (!ctx) {
    auto f = std::move(fin_glisser_);
    fin_glisser_ = nullptr;
    f(echec(std::string("le glisser n'a pas pu commencer")));
    return;
  }
  // The image is drawn at twice its size: shown at 72 × 72 logical pixels, centred on the
  // pointer.
  if (png.empty()) return;
  g_autoptr(GdkPixbufLoader) lecteur = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!lecteur) return;
  if (gdk_pixbuf_loader_write(lecteur, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(lecteur, nullptr)) {
    if (GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(lecteur)) {
      const int e = std::max(1, gtk_widget_get_scale_factor(fenetre_));
      const int cote = 72 * e;
      g_autoptr(GdkPixbuf) reduite =
          gdk_pixbuf_scale_simple(image, cote, cote, GDK_INTERP_BILINEAR);
      if (reduite) gtk_drag_set_icon_pixbuf(ctx, reduite, cote / 2, cote / 2);
    }
  } else {
    gdk_pixbuf_loader_close(lecteur, nullptr);
  }
}

void Fenetre::envoyer_depot(const char* type, nlohmann::ordered_json chemins) {
  app_.emettre_vers(label(), EVENEMENT_DEPOT,
                    nlohmann::ordered_json{{"type", type}, {"chemins", std::move(chemins)}});
}

// The drag source of glisser_fichiers (the window itself) and the drop destination of the page.
// WebKit gives pages no paths: files dragged over the view are taken here as text/uri-list and
// reach the page as "coquille://depot" {type, chemins}: "enter" with the paths, "over", "drop"
// with the paths, "leave". The view's own handlers never see those drags.
void Fenetre::brancher_glisser_deposer() {
  brancher_glisser_sortant();
  GtkWidget* vue = GTK_WIDGET(vue_);
  if (!config_.depot_fichiers) {
    // Files dropped there reach the window beneath (the wheel's own drop layer).
    gtk_drag_dest_unset(vue);
    return;
  }
  GtkTargetList* cibles = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(cibles, 0);
  gtk_drag_dest_set(vue, GtkDestDefaults(0), nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_set_target_list(vue, cibles);
  gtk_target_list_unref(cibles);
  brancher_survol_depot();
  brancher_lacher_depot();
}

// The window as the source of glisser_fichiers: it hands out the URIs, then reports the end.
void Fenetre::brancher_glisser_sortant() {
  g_signal_connect(fenetre_, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* donnees, guint,
                                  guint, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     std::vector<gchar*> uris;
                     for (auto& u : fen->glisses_) uris.push_back(u.data());
                     uris.push_back(nullptr);
                     gtk_selection_data_set_uris(donnees, uris.data());
                   }),
                   this);
  g_signal_connect(fenetre_, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     auto fin = std::move(fen->fin_glisser_);
                     fen->fin_glisser_ = nullptr;
                     fen->glisses_.clear();
                     if (fin) fin(Rien{});
                   }),
                   this);
}

// Files over the view: their paths are asked for on entering ("enter" once they come), every
// later motion is an "over", and leaving is a "leave".
void Fenetre::brancher_survol_depot() {
  GtkWidget* vue = GTK_WIDGET(vue_);
  g_signal_connect(vue, "drag-motion",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint temps,
                                  gpointer d) -> gboolean {
                     auto* fen = static_cast<Fenetre*>(d);
                     GdkAtom cible = gtk_drag_dest_find_target(w, ctx, nullptr);
                     if (cible == GDK_NONE) {
                       gdk_drag_status(ctx, GdkDragAction(0), temps);
                       return TRUE;
                     }
                     fen->annuler_sortie_depot();
                     if (fen->depot_ == Depot::Dehors) {
                       fen->depot_ = Depot::Entree;
                       gtk_drag_get_data(w, ctx, cible, temps);
                     } else if (fen->depot_ == Depot::Dedans) {
                       fen->envoyer_depot("over", nlohmann::ordered_json::array());
                     }
                     gdk_drag_status(ctx, GDK_ACTION_COPY, temps);
                     return TRUE;
                   }),
                   this);
  // GTK leaves before a drop too: the leave waits for the loop to turn, and a drop cancels it.
  g_signal_connect(vue, "drag-leave", G_CALLBACK(+[](GtkWidget* w, GdkDragContext*, guint, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     g_signal_stop_emission_by_name(w, "drag-leave");
                     if (fen->depot_ == Depot::Dehors || fen->sortie_depot_) return;
                     fen->sortie_depot_ = g_idle_add(
                         [](gpointer donnees) -> gboolean {
                           auto* f = static_cast<Fenetre*>(donnees);
                           f->sortie_depot_ = 0;
                           if (f->depot_ == Depot::Lache) return G_SOURCE_REMOVE;
                           f->depot_ = Depot::Dehors;
                           f->envoyer_depot("leave", nlohmann::ordered_json::array());
                           return G_SOURCE_REMOVE;
                         },
                         fen);
                   }),
                   this);
}

// Files dropped on the view: their paths are asked for, then sent as a "drop"; the paths of an
// entering drag arrive by the same signal and are sent as an "enter".
void Fenetre::brancher_lacher_depot() {
  GtkWidget* vue = GTK_WIDGET(vue_);
  g_signal_connect(vue, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint temps,
                                  gpointer d) -> gboolean {
                     auto* fen = static_cast<Fenetre*>(d);
                     fen->annuler_sortie_depot();
                     GdkAtom cible = gtk_drag_dest_find_target(w, ctx, nullptr);
                     if (cible == GDK_NONE) {
                       fen->depot_ = Depot::Dehors;
                       gtk_drag_finish(ctx, FALSE, FALSE, temps);
                       return TRUE;
                     }
                     fen->depot_ = Depot::Lache;
                     gtk_drag_get_data(w, ctx, cible, temps);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(vue, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint,
                                  GtkSelectionData* donnees, guint, guint temps, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     g_signal_stop_emission_by_name(w, "drag-data-received");
                     if (fen->depot_ == Depot::Lache) {
                       fen->depot_ = Depot::Dehors;
                       auto chemins = chemins_de(donnees);
                       gtk_drag_finish(ctx, !chemins.empty(), FALSE, temps);
                       fen->envoyer_depot("drop", std::move(chemins));
                     } else if (fen->depot_ == Depot::Entree) {
                       fen->depot_ = Depot::Dedans;
                       fen->envoyer_depot("enter", chemins_de(donnees));
                     }
                   }),
                   this);
}

void Fenetre::annuler_sortie_depot() {
  if (sortie_depot_) g_source_remove(sortie_depot_);
  sortie_depot_ = 0;
}

void Fenetre::evaluer(const std::string& corps,
                      std::function<void(Resultat<std::string, std::string>)> rappel) {
  auto* boite = new std::function<void(Resultat<std::string, std::string>)>(std::move(rappel));
  webkit_web_view_call_async_javascript_function(
      vue_, corps.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer d) {
        std::unique_ptr<std::function<void(Resultat<std::string, std::string>)>> r(
            static_cast<std::function<void(Resultat<std::string, std::string>)>*>(d));
        GError* err = nullptr;
        g_autoptr(JSCValue) v = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), res, &err);
        if (!v) {
          std::string texte = err ? err->message : "échec du script";
          g_clear_error(&err);
          (*r)(echec(texte));
          return;
        }
        g_autofree char* json = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
        (*r)(std::string(json ? json : "null"));
      },
      boite);
}

void Fenetre::executer_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(vue_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Application

Application::Application(ContexteApplication contexte)
    : contexte_(std::move(contexte)),
      pool_(std::make_unique<PoolBloquant>()),
      fil_principal_(std::this_thread::get_id()) {}

Application::~Application() {
  finir_attentes();
  while (!fenetres_.empty()) fenetres_.begin()->second->fermer();
  pool_.reset();
  // What was posted to the loop for this application and has not run yet never will: a loop
  // turned later (another application's, in the same process) must not call into this one.
  vivante_.reset();
  instance_ = nullptr;
}

Resultat<std::unique_ptr<Application>, std::string> Application::creer(ContexteApplication contexte) {
  if (instance_) return echec(std::string("la coquille est déjà créée"));
  if (!contexte.pages) return echec(std::string("aucune page embarquée"));
  // Programs started for the user get the environment as it was before these changes.
  noter_environnement_origine();
  // The web engine's remote inspector would serve the pages, and their bridge to every command,
  // to any local user: never for this process's engine, whatever the session sets.
  for (const char* v : {"WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_PIPE"})
    g_unsetenv(v);
  g_setenv("GDK_BACKEND", "x11", TRUE);
  // The engine's media stack opens only the schemes that it is told of: the file scheme is
  // added before the first web process starts.
  const char* protocoles = g_getenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS");
  std::string liste = protocoles && *protocoles ? std::string(protocoles) + ",fichier" : "fichier";
  g_setenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", liste.c_str(), TRUE);
  // ...and reads it through the program's own source element (gstreamer/ beside the program,
  // else the build tree's).
  std::string dossier_gst;
  if (char* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    char* dossier = g_path_get_dirname(exe);
    dossier_gst = std::string(dossier) + "/gstreamer";
    g_free(dossier);
    g_free(exe);
  }
  if (dossier_gst.empty() || !g_file_test((dossier_gst + "/libgstvireolfichier.so").c_str(),
                                          G_FILE_TEST_IS_REGULAR))
    dossier_gst = VIREOL_DOSSIER_GSTREAMER_CONSTRUCTION;
  const char* chemin_gst = g_getenv("GST_PLUGIN_PATH");
  if (chemin_gst && *chemin_gst) dossier_gst += std::string(":") + chemin_gst;
  g_setenv("GST_PLUGIN_PATH", dossier_gst.c_str(), TRUE);
  {
    // Nothing here draws with GL (the web views' hardware acceleration is off): GTK's GL
    // set-up would only load the GL driver, and its code generator, into this process.
    VariablePassagere sans_gl("GDK_GL", "disable");
    if (!gtk_init_check(nullptr, nullptr)) return echec(std::string("affichage indisponible"));
  }
  if (const auto& icone = contexte.icone_fenetre) {
    GBytes* octets = g_bytes_new(icone->pixels.data(), icone->pixels.size());
    GdkPixbuf* image = gdk_pixbuf_new_from_bytes(octets, GDK_COLORSPACE_RGB, TRUE, 8,
                                                 int(icone->largeur), int(icone->hauteur),
                                                 int(icone->largeur * 4));
    g_bytes_unref(octets);
    if (image) {  // none when the pixels do not fill the given size
      gtk_window_set_default_icon(image);
      g_object_unref(image);
    }
  }
  std::unique_ptr<Application> app(new Application(std::move(contexte)));
  instance_ = app.get();
  {
    // Likewise the EGL display that the web engine opens in this process when its context is
    // made: with no EGL vendor to load it goes without, as this process never composites.
    // The web process, started later with the environment put back, keeps its own.
    VariablePassagere sans_egl("__EGL_VENDOR_LIBRARY_DIRS", "/nonexistent");
    enregistrer_schemas(*app);
  }
  return app;
}

void Application::definir_gestionnaire(GestionnaireCommandes gestionnaire) {
  gestionnaire_ = std::move(gestionnaire);
}

void Application::definir_resolveur_chemins(ResolveurChemins resolveur) {
  resolveur_chemins_ = std::move(resolveur);
}

std::string Application::chemin_servi(WebKitWebView* vue, std::string chemin) const {
  if (!resolveur_chemins_ || !vue) return chemin;
  for (const auto& [label, f] : fenetres_)
    if (f->vue() == vue) return resolveur_chemins_(label, std::move(chemin));
  return chemin;
}

int Application::executer(std::function<void(Application&)> preparer) {
  for (const auto& config : contexte_.fenetres) {
    auto r = creer_fenetre(config);
    if (!r.ok()) g_printerr("%s\n", r.erreur().c_str());
  }
  {
    std::lock_guard verrou(attentes_verrou_);
    boucle_finie_ = false;
  }
  if (preparer) preparer(*this);
  gtk_main();
  finir_attentes();
  return code_sortie_;
}

void Application::quitter(int code) {
  sur_boucle([this, code] {
    code_sortie_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

Resultat<Fenetre*, std::string> Application::creer_fenetre(const ConfigFenetre& config) {
  if (fenetres_.count(config.label))
    return echec("une fenêtre porte déjà le label " + config.label);
  // The window whose web process this one's page will share, and one whose first page load is
  // still under way (in that same process).
  Fenetre* voisine = fenetre_voisine();
  Fenetre* en_cours = nullptr;
  for (const auto& [label, autre] : fenetres_)
    if (autre->vue_ && !autre->premier_chargement_fini_) en_cours = autre.get();
  std::unique_ptr<Fenetre> f(new Fenetre(*this, config));
  Fenetre* fp = f.get();
  fp->construire_fenetre();
  fp->construire_pont();
  fp->construire_vue(voisine ? voisine->vue_ : nullptr);
  fp->suivre_fenetre();
  if (g_getenv("VIREOL_BANC_PRET")) fp->annoncer_au_banc();
  fp->attendre_page_prete();
  fp->surveiller_chargement();
  fp->charger_page(en_cours);
  fenetres_.emplace(config.label, std::move(f));
  return fp;
}

// Every window's page runs in the web process of a window already open: the pages are all the
// program's own, and a process per window would cost its memory and start-up again.
Fenetre* Application::fenetre_voisine() const {
  Fenetre* voisine = nullptr;
  for (const auto& [label, autre] : fenetres_)
    if (autre->vue_) voisine = autre.get();
  return voisine;
}

// The top-level window as configured (size, decorations, stacking, focus, transparency).
void Fenetre::construire_fenetre() {
  fenetre_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* w = GTK_WINDOW(fenetre_);
  gtk_window_set_title(w, config_.titre.c_str());
  int l = int(config_.largeur + 0.5), h = int(config_.hauteur + 0.5);
  gtk_window_set_default_size(w, l, h);
  gtk_window_set_resizable(w, config_.redimensionnable);
  if (!config_.redimensionnable) gtk_widget_set_size_request(fenetre_, l, h);
  if (config_.largeur_min || config_.hauteur_min) {
    GdkGeometry g{};
    g.min_width = int(config_.largeur_min.value_or(0) + 0.5);
    g.min_height = int(config_.hauteur_min.value_or(0) + 0.5);
    gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(w, config_.decorations);
  gtk_window_set_keep_above(w, config_.toujours_dessus);
  gtk_window_set_skip_taskbar_hint(w, config_.sans_barre_des_taches);
  gtk_window_set_skip_pager_hint(w, config_.sans_barre_des_taches);
  gtk_window_set_accept_focus(w, config_.focusable);
  gtk_window_set_focus_on_map(w, config_.focusable && config_.focus_a_la_creation);
  if (config_.transparent) rendre_transparente();
}

void Fenetre::rendre_transparente() {
  GdkScreen* ecran = gtk_widget_get_screen(fenetre_);
  if (config_.canal_alpha)
    if (GdkVisual* v = gdk_screen_get_rgba_visual(ecran)) gtk_widget_set_visual(fenetre_, v);
  gtk_widget_set_app_paintable(fenetre_, TRUE);
  // Without a compositor nothing is transparent on screen: the page then draws itself opaque
  // (the class "opaque" on its root), from its load on and at every change.
  composition_ = g_signal_connect(ecran, "composited-changed",
                                  G_CALLBACK(+[](GdkScreen*, gpointer d) {
                                    static_cast<Fenetre*>(d)->suivre_composition();
                                  }),
                                  this);
}

// The bridge: the global at document start, and the message handler with replies.
void Fenetre::construire_pont() {
  contenu_ = webkit_user_content_manager_new();
  auto script = script_pont(config_.label);
  auto* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(contenu_, us);
  webkit_user_script_unref(us);
  g_signal_connect(
      contenu_, "script-message-with-reply-received::vireol",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* valeur, WebKitScriptMessageReply* reponse,
                     gpointer d) -> gboolean {
        auto* fen = static_cast<Fenetre*>(d);
        char* json = jsc_value_to_json(valeur, 0);
        std::string texte = json ? json : "null";
        g_free(json);
        const char* uri = webkit_web_view_get_uri(fen->vue_);
        bool locale = commence_par(uri, ORIGINE_PAGES);
        webkit_script_message_reply_ref(reponse);
        std::shared_ptr<WebKitScriptMessageReply> r(reponse, webkit_script_message_reply_unref);
        auto* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(valeur)));
        std::shared_ptr<JSCContext> c(ctx, g_object_unref);
        fen->app_.recevoir_message(*fen, texte, locale, [r, c](const nlohmann::ordered_json& env) {
          auto s = env.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
          JSCValue* v = jsc_value_new_from_json(c.get(), s.c_str());
          webkit_script_message_reply_return_value(r.get(), v);
          g_object_unref(v);
        });
        return TRUE;
      }),
      this);
  webkit_user_content_manager_register_script_message_handler_with_reply(contenu_, "vireol",
                                                                         nullptr);
}

// The web view over the bridge, in the web process of `voisine` (none for the first window),
// with its navigation policy and its drags, put in the window.
void Fenetre::construire_vue(WebKitWebView* voisine) {
  // Without accelerated compositing, neither this process nor the web process starts an OpenGL
  // driver for the page itself; WebGL 2 canvases (the retouch preview) still work in the web
  // process.
  WebKitSettings* reglages = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  vue_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contenu_,
                                      "related-view", voisine, "settings", reglages, nullptr));
  g_object_unref(contenu_);  // the view holds it
  g_object_unref(reglages);  // the view holds them
  webkit_settings_set_enable_developer_extras(reglages, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(reglages, FALSE);
  if (config_.transparent) {
    GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(vue_, &transparent);
  }
  g_signal_connect(vue_, "decide-policy", G_CALLBACK(decider_navigation), nullptr);
  brancher_glisser_deposer();
  gtk_container_add(GTK_CONTAINER(fenetre_), GTK_WIDGET(vue_));
}

// The window's moves and resizes (to the sur_configuration callbacks), and its end.
void Fenetre::suivre_fenetre() {
  g_signal_connect(fenetre_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer d) -> gboolean {
                     auto* fen = static_cast<Fenetre*>(d);
                     if (fen->configurations_.empty()) return FALSE;
                     PositionEcran p = fen->position();
                     TailleFenetre t = fen->taille();
                     if (p.x == fen->config_x_ && p.y == fen->config_y_ &&
                         t.largeur == fen->config_l_ && t.hauteur == fen->config_h_)
                       return FALSE;
                     fen->config_x_ = p.x;
                     fen->config_y_ = p.y;
                     fen->config_l_ = t.largeur;
                     fen->config_h_ = t.hauteur;
                     for (const auto& rappel : fen->configurations_) rappel();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(fenetre_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     // A run it was waiting for stops (its outputs and temporaries removed):
                     // nobody would see it end.
                     annuler_taches_fenetre(fen->label());
                     // The frame grabs and thumbnails it showed go with it.
                     liberer_fenetre(fen->label());
                     fen->app_.oublier(fen->label());
                   }),
                   this);
}

// For the benchmark (VIREOL_BANC_PRET set): "vireol: montrée <label>" on the error output when
// the window is mapped, "vireol: chargée <label>" when its page has loaded.
void Fenetre::annoncer_au_banc() {
  g_signal_connect(fenetre_, "map-event",
                   G_CALLBACK(+[](GtkWidget* fenetre, GdkEvent*, gpointer d) -> gboolean {
                     // Not a window shown out of sight to paint it first (the wheel's and the
                     // badge's: they say it once they come to their place).
                     if (g_object_get_data(G_OBJECT(fenetre), "vireol-hors-vue")) return FALSE;
                     std::fprintf(stderr, "vireol: montrée %s\n",
                                  static_cast<Fenetre*>(d)->label().c_str());
                     std::fflush(stderr);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(vue_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent etape, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     if (etape != WEBKIT_LOAD_FINISHED || !fen->veille_.chargement_a_jour()) return;
                     std::fprintf(stderr, "vireol: chargée %s\n", fen->label().c_str());
                     std::fflush(stderr);
                   }),
                   this);
}

// Once the page has loaded: a transparent window follows the compositing, and the window is
// loaded at once, or, when sur_chargement callbacks wait, once its page says it is ready.
void Fenetre::attendre_page_prete() {
  g_signal_connect(vue_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent etape, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     if (etape != WEBKIT_LOAD_FINISHED || !fen->veille_.chargement_a_jour()) return;
                     if (fen->config().transparent) fen->suivre_composition();
                     // A page loaded anew gets its states back once it listens.
                     if (fen->chargements_.empty() && !fen->a_rejouer_) {
                       fen->devenir_chargee();
                       return;
                     }
                     // Loaded, and its modules run: a page marks itself ready (data-pret) once
                     // it listens to its events; one that does not is taken as ready after 5 s.
                     // (Only windows that live as long as the program wait for their page.)
                     fen->evaluer(R"(const fin = Date.now() + 5000;
                                   while (document.documentElement.dataset.pret !== "oui" && Date.now() < fin)
                                     await new Promise((r) => setTimeout(r, 10));
                                   return true;)",
                                [fen, garde = fen->garde()](Resultat<std::string, std::string>) {
                                  if (garde.expired()) return;
                                  fen->devenir_chargee();
                                });
                   }),
                   this);
}

// Every step of the page's load goes to the watch (VeilleChargement): the ask, the engine's
// start, commit and end, and each resource of the page asked for, received or failed. A load
// that stays still past the watch's wait is asked again: reloaded once committed (the engine
// then asks for the document again in the same process), loaded anew otherwise (a reload of a
// load never committed would reload the empty page before it).
void Fenetre::surveiller_chargement() {
  g_signal_connect(vue_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent etape, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     switch (etape) {
                       case WEBKIT_LOAD_STARTED:
                         fen->avancement_ = Avancement::Commence;
                         fen->suivre_chargement(EtapeChargement::Commencee);
                         break;
                       case WEBKIT_LOAD_COMMITTED:
                         fen->avancement_ = Avancement::Engage;
                         fen->suivre_chargement(EtapeChargement::Engagee);
                         break;
                       case WEBKIT_LOAD_FINISHED: {
                         const bool a_jour = fen->veille_.chargement_a_jour();
                         fen->suivre_chargement(EtapeChargement::Finie);
                         if (!a_jour) break;
                         fen->premier_chargement_fini_ = true;
                         auto suites = std::move(fen->apres_premier_chargement_);
                         fen->apres_premier_chargement_.clear();
                         for (auto& suite : suites) suite();
                         break;
                       }
                       default:
                         fen->suivre_chargement(EtapeChargement::Avancee);
                     }
                   }),
                   this);
  // The web process ended (by the watch, or a crash): the page is loaded anew, in a new one.
  // Every window whose page ran there gets the signal. Until its page has loaded again, what
  // is sent to it waits.
  g_signal_connect(vue_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason raison, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     journal("page " + fen->label() + " : processus web " +
                             (raison == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? "arrêté" : "perdu") +
                             ", page demandée à nouveau");
                     fen->chargee_ = false;
                     fen->a_rejouer_ = true;
                     fen->demander_page();
                   }),
                   this);
  // A resource's own signals may come after its window is gone: they reach the window through
  // its guard.
  struct Suivi {
    Fenetre* fenetre;
    std::weak_ptr<void> garde;
  };
  static constexpr auto avancer = +[](WebKitWebResource*, gpointer d) {
    auto* s = static_cast<Suivi*>(d);
    if (!s->garde.expired()) s->fenetre->suivre_chargement(EtapeChargement::Avancee);
  };
  g_signal_connect(
      vue_, "resource-load-started",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* ressource, WebKitURIRequest*, gpointer d) {
        auto* fen = static_cast<Fenetre*>(d);
        fen->suivre_chargement(EtapeChargement::Avancee);
        if (!fen->veille_.active()) return;
        const auto liberer = +[](gpointer s, GClosure*) { delete static_cast<Suivi*>(s); };
        g_signal_connect_data(ressource, "finished", G_CALLBACK(avancer),
                              new Suivi{fen, fen->garde()}, liberer, GConnectFlags(0));
        g_signal_connect_data(ressource, "failed",
                              G_CALLBACK(+[](WebKitWebResource* r, GError*, gpointer s) { avancer(r, s); }),
                              new Suivi{fen, fen->garde()}, liberer, GConnectFlags(0));
      }),
      this);
}

void Fenetre::suivre_chargement(EtapeChargement etape) { armer_veille(veille_.apres(etape)); }

void Fenetre::armer_veille(std::optional<VeilleChargement::Duree> attente) {
  if (minuterie_chargement_) g_source_remove(minuterie_chargement_);
  minuterie_chargement_ = 0;
  if (!attente) return;
  travail_web_ms_ = plateforme::temps_processeur_descendants("WebKit");
  minuterie_chargement_ = g_timeout_add(
      guint(attente->count()),
      [](gpointer d) -> gboolean {
        auto* fen = static_cast<Fenetre*>(d);
        fen->minuterie_chargement_ = 0;
        const auto secondes = std::chrono::duration_cast<std::chrono::seconds>(fen->veille_.delai());
        const char* ou = fen->avancement_ == Avancement::Engage      ? "engagé"
                         : fen->avancement_ == Avancement::Commence  ? "commencé, pas engagé"
                         : fen->avancement_ == Avancement::EnAttente ? "pas encore demandé"
                                                                     : "pas commencé";
        // A process at work for a tenth of a second or more during the wait is launching or
        // loading, slowly; a stalled load leaves them idle.
        const uint64_t travail = plateforme::temps_processeur_descendants("WebKit") - fen->travail_web_ms_;
        const auto expiration = fen->veille_.expiree(travail >= 100);
        if (expiration.relance == Relance::Patienter) {
          journal("page " + fen->label() + " : chargement immobile depuis " + std::to_string(secondes.count()) +
                  " s (" + ou + "), processus web au travail (" + std::to_string(travail) + " ms), attendu encore");
          fen->armer_veille(expiration.attente);
          return G_SOURCE_REMOVE;
        }
        journal("page " + fen->label() + " : chargement immobile depuis " +
                std::to_string(secondes.count()) + " s (" + ou + "), " +
                (expiration.relance == Relance::Recharger    ? "rechargée"
                 : expiration.relance == Relance::Redemarrer ? "rechargée dans un nouveau processus web"
                                                             : "demandée à nouveau"));
        switch (expiration.relance) {
          case Relance::Recharger:
            webkit_web_view_reload(fen->vue_);
            break;
          case Relance::Redemarrer:
            // Each page of that process is asked for again once it has ended (above); this one
            // at once too, in case its process had not started.
            webkit_web_view_terminate_web_process(fen->vue_);
            fen->demander_page();
            break;
          case Relance::Demander:
            fen->demander_page();
            break;
          case Relance::Patienter:
            break;
        }
        fen->armer_veille(expiration.attente);
        return G_SOURCE_REMOVE;
      },
      this);
}

// Loads the page, then realises the window (shown at once when configured visible). The page of
// a window whose web process is still loading the first page of `apres` is asked for once that
// load has finished: the two start-up pages asked for at once in the web process they share are
// what left one committed and still and the other never started (see VeilleChargement); one after
// the other, that was not seen again. The watch runs from now on, so a page whose turn does not
// come (`apres` stuck or closed) is asked for all the same.
void Fenetre::charger_page(Fenetre* apres) {
  if (apres) {
    apres->apres_premier_chargement([this, garde = garde()] {
      if (!garde.expired() && avancement_ == Avancement::EnAttente) demander_page();
    });
    avancement_ = Avancement::EnAttente;
    suivre_chargement(EtapeChargement::Demandee);
  } else {
    demander_page();
  }
  gtk_widget_show(GTK_WIDGET(vue_));
  gtk_widget_realize(fenetre_);
  if (config_.visible) gtk_widget_show_all(fenetre_);
}

void Fenetre::demander_page() {
  auto uri = std::string(ORIGINE_PAGES) + config_.page;
  // Counted before the engine hears of it: the load it replaces may end within the call.
  // Watched from the ask: a web process that never starts the load is a stuck load too.
  suivre_chargement(EtapeChargement::Demandee);
  avancement_ = Avancement::Demande;
  webkit_web_view_load_uri(vue_, uri.c_str());
}

void Application::oublier(const std::string& label) {
  auto it = fenetres_.find(label);
  if (it == fenetres_.end()) return;
  auto f = std::move(it->second);
  fenetres_.erase(it);
  // Callbacks guarded by the window stop now: the object outlives the application that made
  // it when the application is being destroyed.
  f->garde_.reset();
  // Destroyed after the signal returns: the window's handlers may still hold it.
  poster_sur_boucle([f = std::shared_ptr<Fenetre>(std::move(f))] {});
}

Fenetre* Application::fenetre(const std::string& label) const {
  auto it = fenetres_.find(label);
  return it == fenetres_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Application::labels() const {
  std::vector<std::string> r;
  for (const auto& [l, f] : fenetres_) r.push_back(l);
  return r;
}

std::optional<Moniteur> Application::moniteur_en(int x, int y) const {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y);
  if (!m) return std::nullopt;
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  return Moniteur{g.x, g.y, g.width, g.height, gdk_monitor_get_scale_factor(m)};
}

std::optional<PositionEcran> Application::position_pointeur() const {
  GdkDisplay* d = gdk_display_get_default();
  GdkSeat* siege = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointeur = siege ? gdk_seat_get_pointer(siege) : nullptr;
  if (!pointeur) return std::nullopt;
  PositionEcran p;
  gdk_device_get_position(pointeur, nullptr, &p.x, &p.y);
  return p;
}

bool Application::bouton_physique_enfonce() const {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(d);
  unsigned char carte[32] = {};
  const int n = XGetPointerMapping(x, carte, 32);
  const unsigned logique = n >= 1 ? carte[0] : 1;
  if (logique < 1 || logique > 5) return false;
  Window racine = 0, enfant = 0;
  int rx = 0, ry = 0, fx = 0, fy = 0;
  unsigned int masque = 0;
  if (!XQueryPointer(x, DefaultRootWindow(x), &racine, &enfant, &rx, &ry, &fx, &fy, &masque))
    return false;
  return (masque & (Button1Mask << (logique - 1))) != 0;
}

void Application::recevoir_message(Fenetre& fenetre, const std::string& json, bool origine_locale,
                                   RepondeurUnique::Livrer livrer) {
  RepondeurUnique reponse(std::move(livrer), posteur());
  auto message = lire_message_page(json);
  if (!message.ok()) {
    reponse.rejet(message.erreur());
    return;
  }
  auto& m = message.valeur();
  if (!gestionnaire_) {
    reponse.rejet("Command " + m.commande + " not found");
    return;
  }
  gestionnaire_(Invocation{std::move(m.commande), std::move(m.args), fenetre.label(),
                           origine_locale, std::move(reponse)});
}

void Application::envoyer_aux_pages(const std::string& nom, const std::string& script,
                                    const std::string* seul_label) {
  auto envoyer = [this, nom, script, seul = seul_label ? std::optional<std::string>(*seul_label)
                                                       : std::nullopt] {
    for (const auto& [label, f] : fenetres_)
      if (!seul || *seul == label) f->envoyer_evenement(nom, script);
  };
  if (sur_fil_principal())
    envoyer();
  else
    sur_boucle(std::move(envoyer));
}

bool Application::emettre(const std::string& nom, const nlohmann::ordered_json& charge) {
  if (!nom_evenement_valide(nom)) return false;
  envoyer_aux_pages(nom, script_evenement(nom, charge), nullptr);
  ecouteurs_.emettre(nom, charge.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return true;
}

bool Application::emettre_vers(const std::string& label, const std::string& nom,
                               const nlohmann::ordered_json& charge) {
  if (!nom_evenement_valide(nom)) return false;
  envoyer_aux_pages(nom, script_evenement(nom, charge), &label);
  return true;
}

bool Application::emettre_depuis_page(const std::string& nom, const nlohmann::ordered_json& charge) {
  if (!nom_evenement_valide(nom)) return false;
  envoyer_aux_pages(nom, script_evenement(nom, charge), nullptr);
  return true;
}

std::uint64_t Application::ecouter(std::string nom, EcouteursEvenements::Rappel rappel) {
  return ecouteurs_.ecouter(std::move(nom), std::move(rappel));
}

Emetteur Application::emetteur() {
  return {[this](const std::string& nom, const nlohmann::ordered_json& c) { return emettre(nom, c); },
          [this](const std::string& label, const std::string& nom, const nlohmann::ordered_json& c) {
            return emettre_vers(label, nom, c);
          }};
}

void Application::sur_boucle(std::function<void()> f) {
  poster_sur_boucle([vivante = std::weak_ptr<void>(vivante_), f = std::move(f)] {
    if (!vivante.expired()) f();
  });
}

// A wait of `sur_boucle_attendre`: the closure runs on the loop, or is dropped once the loop has
// ended; whichever comes first decides.
struct Application::AttenteBoucle {
  enum class Etat { Posee, EnCours, Faite, Abandonnee };
  std::mutex m;
  std::condition_variable cv;
  Etat etat = Etat::Posee;
  std::function<void()> f;
  std::exception_ptr erreur;
};

void Application::sur_boucle_attendre(std::function<void()> f) {
  if (sur_fil_principal()) {
    f();
    return;
  }
  auto attente = std::make_shared<AttenteBoucle>();
  attente->f = std::move(f);
  {
    std::lock_guard verrou(attentes_verrou_);
    if (boucle_finie_) return;
    attentes_.push_back(attente);
  }
  poster_sur_boucle([attente] {
    {
      std::lock_guard verrou(attente->m);
      if (attente->etat != AttenteBoucle::Etat::Posee) return;
      attente->etat = AttenteBoucle::Etat::EnCours;
    }
    std::exception_ptr erreur;
    try {
      attente->f();
    } catch (...) {
      erreur = std::current_exception();
    }
    std::lock_guard verrou(attente->m);
    attente->erreur = erreur;
    attente->etat = AttenteBoucle::Etat::Faite;
    attente->cv.notify_all();
  });
  std::unique_lock verrou(attente->m);
  attente->cv.wait(verrou, [&] {
    return attente->etat == AttenteBoucle::Etat::Faite ||
           attente->etat == AttenteBoucle::Etat::Abandonnee;
  });
  auto erreur = attente->erreur;
  verrou.unlock();
  {
    std::lock_guard liste(attentes_verrou_);
    std::erase(attentes_, attente);
  }
  if (erreur) std::rethrow_exception(erreur);
}

// On the main thread, once the loop has returned: the waits still posted are let go without
// their closure, and later ones return at once.
void Application::finir_attentes() {
  std::vector<std::shared_ptr<AttenteBoucle>> restantes;
  {
    std::lock_guard verrou(attentes_verrou_);
    boucle_finie_ = true;
    restantes = attentes_;
  }
  for (const auto& attente : restantes) {
    std::lock_guard verrou(attente->m);
    if (attente->etat != AttenteBoucle::Etat::Posee) continue;
    attente->etat = AttenteBoucle::Etat::Abandonnee;
    attente->cv.notify_all();
  }
}

PosteurBoucle Application::posteur() {
  return [](std::function<void()> f) { poster_sur_boucle(std::move(f)); };
}

}  // namespace vireol
