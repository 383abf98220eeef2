R='/work/wt/reglages/'
p=R+'src/coquille/coquille.hpp'
s=open(p).read()
a='''  // Called on the main loop after each change of the window's position or size.
  void sur_configuration(std::function<void()> rappel);
'''
b='''  // Called on the main loop after each change of the window's position or size.
  void sur_configuration(std::function<void()> rappel);
  // Drags files out of the window (text/uri-list, copy) with a PNG drag image; `fin` is called
  // once the drag ends, or with a text when it cannot start. Main thread.
  void glisser_fichiers(std::vector<std::string> chemins, std::string png,
                        std::function<void(Resultat<void, std::string>)> fin);
  // The page receives the files dragged over it as "coquille://depot" events {type, chemins}
  // ("enter", "over", "drop", "leave") instead of the engine's own drop handling.
  void recevoir_depots();
'''
assert a in s; s=s.replace(a,b)
a='''  std::vector<std::function<void()>> configurations_;'''
b='''  std::vector<std::function<void()>> configurations_;
  std::vector<std::string> glisses_;  // the URIs of the drag out in progress
  std::function<void(Resultat<void, std::string>)> fin_glisser_;
  bool depot_dedans_ = false;
  bool depot_lache_ = false;'''
assert a in s; s=s.replace(a,b)
open(p,'w').write(s)

p=R+'src/coquille/coquille.cpp'
s=open(p).read()
a='''void Fenetre::evaluer('''
b='''namespace {

std::string uri_de(const std::string& chemin) {
  gchar* u = g_filename_to_uri(chemin.c_str(), nullptr, nullptr);
  std::string r = u ? u : "";
  g_free(u);
  return r;
}

nlohmann::ordered_json chemins_de(GtkSelectionData* donnees) {
  nlohmann::ordered_json liste = nlohmann::ordered_json::array();
  gchar** uris = donnees ? gtk_selection_data_get_uris(donnees) : nullptr;
  for (gchar** u = uris; u && *u; ++u) {
    gchar* chemin = g_filename_from_uri(*u, nullptr, nullptr);
    if (!chemin) continue;
    gchar* texte = g_filename_display_name(chemin);
    liste.push_back(texte);
    g_free(texte);
    g_free(chemin);
  }
  g_strfreev(uris);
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
  for (const auto& c : chemins) {
    if (auto u = uri_de(c); !u.empty()) glisses_.push_back(u);
  }
  if (glisses_.empty()) {
    fin(echec(std::string("aucun fichier à glisser")));
    return;
  }
  static bool relie = false;
  (void)relie;
  if (!g_object_get_data(G_OBJECT(fenetre_), "vireol-glisser")) {
    g_object_set_data(G_OBJECT(fenetre_), "vireol-glisser", this);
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
                       if (fin) fin(Rien{});
                     }),
                     this);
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
  if (!png.empty()) {
    GdkPixbufLoader* lecteur = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (lecteur && gdk_pixbuf_loader_write(lecteur, reinterpret_cast<const guchar*>(png.data()),
                                           png.size(), nullptr) &&
        gdk_pixbuf_loader_close(lecteur, nullptr)) {
      if (GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(lecteur)) {
        const int e = std::max(1, gtk_widget_get_scale_factor(fenetre_));
        GdkPixbuf* reduite = gdk_pixbuf_scale_simple(image, gdk_pixbuf_get_width(image) / e,
                                                     gdk_pixbuf_get_height(image) / e,
                                                     GDK_INTERP_BILINEAR);
        gtk_drag_set_icon_pixbuf(ctx, reduite ? reduite : image, 0, 0);
        if (reduite) g_object_unref(reduite);
      }
    }
    if (lecteur) g_object_unref(lecteur);
  }
}

void Fenetre::recevoir_depots() {
  GtkWidget* vue = GTK_WIDGET(vue_);
  GtkTargetList* cibles = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(cibles, 0);
  gtk_drag_dest_set(vue, GtkDestDefaults(0), nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_set_target_list(vue, cibles);
  gtk_target_list_unref(cibles);
  static const auto envoyer = [](Fenetre* fen, const char* type, nlohmann::ordered_json chemins) {
    fen->app_.emettre_vers(fen->label(), "coquille://depot",
                           nlohmann::ordered_json{{"type", type}, {"chemins", std::move(chemins)}});
  };
  const auto demander = [](GtkWidget* w, GdkDragContext* ctx, guint temps) {
    gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), temps);
  };
  (void)demander;
  // The engine's own handlers run after these and are stopped: the page gets paths instead.
  g_signal_connect(vue, "drag-motion",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint temps,
                                  gpointer d) -> gboolean {
                     auto* fen = static_cast<Fenetre*>(d);
                     if (!fen->depot_dedans_) {
                       fen->depot_dedans_ = true;
                       fen->depot_lache_ = false;
                       gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), temps);
                     } else {
                       envoyer(fen, "over", nlohmann::ordered_json::array());
                     }
                     gdk_drag_status(ctx, GDK_ACTION_COPY, temps);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(vue, "drag-leave",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext*, guint, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     g_signal_stop_emission_by_name(w, "drag-leave");
                     if (fen->depot_lache_) return;  // a drop: its data still comes
                     fen->depot_dedans_ = false;
                     envoyer(fen, "leave", nlohmann::ordered_json::array());
                   }),
                   this);
  g_signal_connect(vue, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint temps,
                                  gpointer d) -> gboolean {
                     auto* fen = static_cast<Fenetre*>(d);
                     fen->depot_lache_ = true;
                     gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), temps);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(vue, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint,
                                  GtkSelectionData* donnees, guint, guint temps, gpointer d) {
                     auto* fen = static_cast<Fenetre*>(d);
                     g_signal_stop_emission_by_name(w, "drag-data-received");
                     if (fen->depot_lache_) {
                       fen->depot_lache_ = false;
                       fen->depot_dedans_ = false;
                       auto chemins = chemins_de(donnees);
                       gtk_drag_finish(ctx, !chemins.empty(), FALSE, temps);
                       envoyer(fen, "drop", std::move(chemins));
                     } else {
                       envoyer(fen, "enter", chemins_de(donnees));
                     }
                   }),
                   this);
}

void Fenetre::evaluer('''
assert a in s; s=s.replace(a,b,1)
open(p,'w').write(s)

p=R+'src/application/commandes_coquille.cpp'
s=open(p).read()
a='''}  // namespace

bool executer_commande_coquille('''
b='''// "plugin:drag|start_drag" {fichiers, image (PNG data URL), mode "copy"}: resolves when the
// drag ends, rejects with a text.
bool commande_glisser(Application& app, const std::string& nom, const Invocation& inv) {
  if (nom != "start_drag") return false;
  Fenetre* f = app.fenetre(inv.fenetre);
  const auto& a = inv.args;
  std::vector<std::string> chemins;
  if (a.is_object() && a.contains("fichiers") && a["fichiers"].is_array())
    for (const auto& c : a["fichiers"])
      if (c.is_string()) chemins.push_back(c.get<std::string>());
  if (!f || chemins.empty()) {
    inv.reponse.rejet(f ? "aucun fichier à glisser" : "fenêtre introuvable : " + inv.fenetre);
    return true;
  }
  std::string png;
  if (a.contains("image") && a["image"].is_string()) {
    const std::string url = a["image"].get<std::string>();
    const std::string entete = "data:image/png;base64,";
    if (url.rfind(entete, 0) == 0) {
      gsize n = 0;
      guchar* octets = g_base64_decode(url.c_str() + entete.size(), &n);
      png.assign(reinterpret_cast<const char*>(octets), n);
      g_free(octets);
    }
  }
  auto reponse = inv.reponse;
  f->glisser_fichiers(std::move(chemins), std::move(png), [reponse](Resultat<void, std::string> r) {
    if (r.ok())
      reponse.ok(nullptr);
    else
      reponse.rejet(r.erreur());
  });
  return true;
}

}  // namespace

bool executer_commande_coquille('''
assert a in s; s=s.replace(a,b,1)
a='''  if (p.groupe == "event") return commande_evenement(app, p.commande, inv);'''
b='''  if (p.groupe == "event") return commande_evenement(app, p.commande, inv);
  if (p.groupe == "drag") return commande_glisser(app, p.commande, inv);'''
assert a in s; s=s.replace(a,b,1)
open(p,'w').write(s)
