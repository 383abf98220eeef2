// The tray on the desktop's indicator (StatusNotifier, with the library's own fallback). An
// indicator shows its menu on every click and reports no click of its own: the settings are
// reached through "Réglages".
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "application/plateau_gtk.hpp"
#include "plateforme/instance.hpp"

namespace vireol {

namespace {

// The icon as a PNG file in the private runtime folder, where the indicator reads it.
std::optional<std::filesystem::path> ecrire_image(const ImageRgba& image) {
  auto dossier = plateforme::systeme_instance().dossier_prive();
  if (!dossier) return std::nullopt;
  auto final = dossier.valeur() / "vireol-plateau.png";
  auto provisoire = dossier.valeur() / ("vireol-plateau-" + std::to_string(::getpid()) + ".tmp");
  g_autoptr(GBytes) octets = g_bytes_new(image.pixels.data(), image.pixels.size());
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(octets, GDK_COLORSPACE_RGB, TRUE, 8,
                                                          int(image.largeur), int(image.hauteur),
                                                          int(image.largeur * 4));
  if (!pixbuf) return std::nullopt;  // the pixels do not fill the given size
  bool ok = gdk_pixbuf_save(pixbuf, provisoire.c_str(), "png", nullptr, nullptr);
  std::error_code ec;
  if (ok) std::filesystem::rename(provisoire, final, ec);
  if (!ok || ec) {
    std::filesystem::remove(provisoire, ec);
    return std::nullopt;
  }
  return final;
}

}  // namespace

// The indicator library (0.5.92) watches the StatusNotifier watcher's name and fetches the
// session bus as two separate asynchronous steps; its name-appeared callback then builds the
// watcher's proxy from its OWN connection field, which only the second step fills. Both steps
// finish on GIO's worker threads within a millisecond or so of each other, and on a busy machine
// the watcher's owner is sometimes known first: the field is still empty, the proxy is never
// made ("g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION (connection)' failed"), and the item
// stays exported but unregistered for good (no icon, no "Quitter"). Nothing on our side can order
// the two steps (obtaining the bus beforehand leaves both on the worker threads), so the item is
// checked instead: when the watcher has an owner and the item is still not connected a few
// seconds later, a new indicator is made with the same id, icon, title and menu.
struct PlateauGtk::Gtk {
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> elements;  // by id, the update item included
  AppIndicator* indicateur = nullptr;
  std::string id_icone;
  std::optional<std::filesystem::path> image;  // the icon's file, for a rebuilt indicator
  std::string titre;
  guint veille = 0;        // our own watch on the watcher's name
  guint verification = 0;  // the pending check of the item's registration
  int reconstructions = 0;

  static constexpr guint delai_verification_s = 3;
  static constexpr int reconstructions_max = 3;

  AppIndicator* nouvel_indicateur() const {
    AppIndicator* i =
        app_indicator_new(id_icone.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!i) return nullptr;
    if (image) {
      app_indicator_set_icon_theme_path(i, image->parent_path().c_str());
      app_indicator_set_icon_full(i, image->stem().c_str(), titre.c_str());
    }
    app_indicator_set_title(i, titre.c_str());
    app_indicator_set_menu(i, GTK_MENU(menu));
    app_indicator_set_status(i, APP_INDICATOR_STATUS_ACTIVE);
    return i;
  }

  void armer_verification() {
    if (verification) g_source_remove(verification);
    verification = g_timeout_add_seconds(delai_verification_s, &Gtk::verifier, this);
  }

  static gboolean verifier(gpointer d) {
    auto* g = static_cast<Gtk*>(d);
    g->verification = 0;
    gboolean connecte = FALSE;
    g_object_get(g->indicateur, "connected", &connecte, nullptr);
    if (connecte || g->reconstructions >= reconstructions_max) return G_SOURCE_REMOVE;
    AppIndicator* nouveau = g->nouvel_indicateur();
    if (!nouveau) return G_SOURCE_REMOVE;
    ++g->reconstructions;
    // The stuck indicator may still be referenced by the library's pending callbacks: it is
    // disposed once (which withdraws its objects from the bus) and our reference is kept, so
    // that it is never disposed a second time.
    g_object_run_dispose(G_OBJECT(g->indicateur));
    g->indicateur = nouveau;
    g->armer_verification();
    return G_SOURCE_REMOVE;
  }

  // The check runs only while the watcher has an owner: without one the library shows its own
  // fallback icon, and a watcher that appears later is met by the library's own watch.
  void veiller() {
    veille = g_bus_watch_name(
        G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer d) {
          static_cast<Gtk*>(d)->armer_verification();
        },
        [](GDBusConnection*, const gchar*, gpointer d) {
          auto* g = static_cast<Gtk*>(d);
          if (g->verification) g_source_remove(g->verification);
          g->verification = 0;
        },
        this, nullptr);
  }

  ~Gtk() {
    if (veille) g_bus_unwatch_name(veille);
    if (verification) g_source_remove(verification);
  }
};

PlateauGtk::PlateauGtk(Application& app) : app_(app), gtk_(std::make_unique<Gtk>()) {}
PlateauGtk::~PlateauGtk() = default;

ResultatPlateau PlateauGtk::sur_boucle(const std::function<ResultatPlateau()>& f) {
  ResultatPlateau r = echec(std::string("boucle d'événements arrêtée"));
  app_.sur_boucle_attendre([&] { r = f(); });
  return r;
}

ResultatPlateau PlateauGtk::creer_menu(const std::vector<EntreePlateau>& entrees,
                                       const EntreePlateau& maj) {
  return sur_boucle([&]() -> ResultatPlateau {
    if (gtk_->menu) return echec(std::string("le menu du plateau existe déjà"));
    gtk_->menu = gtk_menu_new();
    g_object_ref_sink(gtk_->menu);
    auto creer = [this](const EntreePlateau& e) {
      GtkWidget* w = nullptr;
      switch (e.genre) {
        case GenreEntree::Separateur:
          return gtk_separator_menu_item_new();
        case GenreEntree::Coche:
          w = gtk_check_menu_item_new_with_label(e.texte.c_str());
          break;
        case GenreEntree::Simple:
          w = gtk_menu_item_new_with_label(e.texte.c_str());
          break;
      }
      using Contexte = std::pair<PlateauGtk*, std::string>;
      auto activer = +[](GtkMenuItem*, gpointer d) {
        auto* c = static_cast<Contexte*>(d);
        if (c->first->rappels_.menu) c->first->rappels_.menu(c->second);
      };
      g_signal_connect_data(
          w, "activate", G_CALLBACK(activer), new Contexte(this, e.id),
          [](gpointer d, GClosure*) { delete static_cast<Contexte*>(d); }, GConnectFlags(0));
      gtk_->elements[e.id] = w;
      return w;
    };
    for (const auto& e : entrees) {
      GtkWidget* w = creer(e);
      gtk_widget_show(w);
      gtk_menu_shell_append(GTK_MENU_SHELL(gtk_->menu), w);
    }
    GtkWidget* w = creer(maj);
    g_object_ref_sink(w);  // kept while out of the menu
    gtk_widget_show(w);
    return {};
  });
}

ResultatPlateau PlateauGtk::construire_icone(const ConfigIcone& config, RappelsPlateau rappels) {
  return sur_boucle([&]() -> ResultatPlateau {
    if (!gtk_->menu) return echec(std::string("le menu du plateau n'existe pas"));
    if (gtk_->indicateur) return echec("l'icône " + config.id + " existe déjà");
    rappels_ = std::move(rappels);
    gtk_->id_icone = config.id;
    gtk_->titre = config.infobulle;
    if (config.image) gtk_->image = ecrire_image(*config.image);
    gtk_->indicateur = gtk_->nouvel_indicateur();
    if (!gtk_->indicateur) return echec(std::string("icône de la zone de notification refusée"));
    gtk_->veiller();
    return {};
  });
}

ResultatPlateau PlateauGtk::definir_infobulle(std::string_view id, const std::string& texte) {
  return sur_boucle([&]() -> ResultatPlateau {
    if (!gtk_->indicateur || id != gtk_->id_icone)
      return echec("icône introuvable : " + std::string(id));
    gtk_->titre = texte;
    app_indicator_set_title(gtk_->indicateur, texte.c_str());
    return {};
  });
}

ResultatPlateau PlateauGtk::changer_texte(std::string_view id, const std::string& texte) {
  return sur_boucle([&]() -> ResultatPlateau {
    auto it = gtk_->elements.find(id);
    if (it == gtk_->elements.end()) return echec("élément de menu introuvable : " + std::string(id));
    gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), texte.c_str());
    return {};
  });
}

ResultatPlateau PlateauGtk::inserer(std::string_view id, std::size_t position) {
  return sur_boucle([&]() -> ResultatPlateau {
    auto it = gtk_->elements.find(id);
    if (it == gtk_->elements.end()) return echec("élément de menu introuvable : " + std::string(id));
    if (gtk_widget_get_parent(it->second)) return echec("élément déjà dans le menu : " + std::string(id));
    gtk_menu_shell_insert(GTK_MENU_SHELL(gtk_->menu), it->second, int(position));
    return {};
  });
}

ResultatPlateau PlateauGtk::retirer(std::string_view id) {
  return sur_boucle([&]() -> ResultatPlateau {
    auto it = gtk_->elements.find(id);
    if (it == gtk_->elements.end() || gtk_widget_get_parent(it->second) != gtk_->menu)
      return echec("élément absent du menu : " + std::string(id));
    gtk_container_remove(GTK_CONTAINER(gtk_->menu), it->second);
    return {};
  });
}

}  // namespace vireol
