#include "actions/partage_gtk.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <thread>

#include "actions/deplacer.hpp"
#include "actions/presse_papiers.hpp"
#include "commandes/propositions.hpp"
#include "commun/utf8.hpp"
#include "coquille/coquille.hpp"
#include "plateforme/environnement.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

constexpr const char* portail_nom = "org.freedesktop.portal.Desktop";
constexpr const char* portail_objet = "/org/freedesktop/portal/desktop";
constexpr const char* portail_email = "org.freedesktop.portal.Email";

GDBusConnection* bus_session() {
  GError* erreur = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erreur);
  if (erreur) g_error_free(erreur);
  return bus;
}

}  // namespace

bool portail_email_present() {
  GDBusConnection* bus = bus_session();
  if (!bus) return false;
  GError* erreur = nullptr;
  GVariant* r = g_dbus_connection_call_sync(
      bus, portail_nom, portail_objet, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", portail_email, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &erreur);
  g_object_unref(bus);
  if (erreur) g_error_free(erreur);
  if (!r) return false;
  g_variant_unref(r);
  return true;
}

ResultatVide composer_par_portail(const std::string& sujet, const std::vector<fs::path>& fichiers) {
  GDBusConnection* bus = bus_session();
  if (!bus) return echec(Erreur::io("bus de session indisponible"));
  GUnixFDList* descripteurs = g_unix_fd_list_new();
  GVariantBuilder pieces;
  g_variant_builder_init(&pieces, G_VARIANT_TYPE("ah"));
  for (const auto& f : fichiers) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const Erreur e = Erreur::io(utf8_avec_remplacement(f.string()) + " : " +
                                  afficher_erreur(erreur_systeme(errno)));
      g_variant_builder_clear(&pieces);
      g_object_unref(descripteurs);
      g_object_unref(bus);
      return echec(e);
    }
    GError* erreur = nullptr;
    const gint index = g_unix_fd_list_append(descripteurs, fd, &erreur);  // takes a copy
    ::close(fd);
    if (index < 0) {
      const Erreur e = Erreur::io(erreur ? erreur->message : "descripteur refusé");
      if (erreur) g_error_free(erreur);
      g_variant_builder_clear(&pieces);
      g_object_unref(descripteurs);
      g_object_unref(bus);
      return echec(e);
    }
    g_variant_builder_add(&pieces, "h", index);
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "subject", g_variant_new_string(sujet.c_str()));
  g_variant_builder_add(&options, "{sv}", "attachment_fds", g_variant_builder_end(&pieces));
  GError* erreur = nullptr;
  GVariant* r = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, portail_nom, portail_objet, portail_email, "ComposeEmail",
      g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
      descripteurs, nullptr, nullptr, &erreur);
  g_object_unref(descripteurs);
  g_object_unref(bus);
  if (!r) {
    std::string texte = erreur ? erreur->message : "échec du portail";
    if (erreur) g_error_free(erreur);
    return echec(Erreur::io("message : " + texte));
  }
  g_variant_unref(r);
  return {};
}

PortsPartage ports_partage_systeme() {
  PortsPartage p;
  p.portail_present = portail_email_present;
  p.portail = composer_par_portail;
  p.xdg_email = [](const std::vector<std::string>& arguments) {
    return lancer_xdg_email(arguments, environnement_origine());
  };
  return p;
}

void remplir_action_partager(Application& app) {
  PortsPartage ports = ports_partage_systeme();
  const Emetteur emetteur = app.emetteur();
  ports.annoncer = [emetteur](const nlohmann::ordered_json& charge) {
    if (emetteur.tous) (void)emetteur.tous("vireol://action", charge);
  };
  actions_fichiers().partager_fichiers = [ports](const std::vector<fs::path>& f) {
    return partager_fichiers(f, ports);
  };
}

}  // namespace vireol
