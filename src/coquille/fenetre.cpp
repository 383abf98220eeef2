// The shell's windows: the top-level window and its web view over the bridge, the events sent to
// its page, and the files dragged out of it or dropped on it.
#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "binaires/annulation.hpp"
#include "coquille/coquille.hpp"
#include "coquille/coquille_interne.hpp"
#include "coquille_commun/http.hpp"
#include "coquille_commun/pont.hpp"
#include "nommage/dossier_processus.hpp"

namespace vireol {

using coquille_interne::commence_par;
using coquille_interne::ORIGINE_PAGES;

namespace {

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

}  // namespace

Fenetre::Fenetre(Application& app, ConfigFenetre config) : app_(app), config_(std::move(config)) {}

Fenetre::~Fenetre() {
  annuler_sortie_depot();
  if (minuterie_chargement_) g_source_remove(minuterie_chargement_);
  if (releve_differe_) g_source_remove(releve_differe_);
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
  std::map<std::string, std::string> adresses;
  for (const auto& [texte, chemin] : app_.chemins_par_texte(config_.label))
    adresses.emplace(texte, url_fichier(chemin));
  auto script = script_pont(config_.label, adresses);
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

}  // namespace vireol
