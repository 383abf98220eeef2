// The tray on the desktop's indicator (StatusNotifier, with the library's own fallback). An
// indicator shows its menu on every click and reports no click of its own: the settings are
// reached through "Réglages".
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <map>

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

struct PlateauGtk::Gtk {
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> elements;  // by id, the update item included
  AppIndicator* indicateur = nullptr;
  std::string id_icone;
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
    gtk_->indicateur =
        app_indicator_new(config.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!gtk_->indicateur) return echec(std::string("icône de la zone de notification refusée"));
    gtk_->id_icone = config.id;
    if (config.image) {
      if (auto chemin = ecrire_image(*config.image)) {
        app_indicator_set_icon_theme_path(gtk_->indicateur, chemin->parent_path().c_str());
        app_indicator_set_icon_full(gtk_->indicateur, chemin->stem().c_str(),
                                    config.infobulle.c_str());
      }
    }
    app_indicator_set_title(gtk_->indicateur, config.infobulle.c_str());
    app_indicator_set_menu(gtk_->indicateur, GTK_MENU(gtk_->menu));
    app_indicator_set_status(gtk_->indicateur, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  });
}

ResultatPlateau PlateauGtk::definir_infobulle(std::string_view id, const std::string& texte) {
  return sur_boucle([&]() -> ResultatPlateau {
    if (!gtk_->indicateur || id != gtk_->id_icone)
      return echec("icône introuvable : " + std::string(id));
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
