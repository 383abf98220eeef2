/*
 * Supplies the ports of the share action with GDBus calls to the desktop portal, and connects the
 * action to the application's events. One function probes the portal, another opens the files and
 * sends their descriptors with the compose request. Both block the thread that calls them: the
 * probe runs in the action's caller, the request in the worker that partager_fichiers starts.
 */
#include "actions/partage_gtk.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <thread>

#include "actions/deplacer.hpp"
#include "actions/presse_papiers.hpp"
#include "commandes/propositions.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/utf8.hpp"
#include "coquille/coquille.hpp"
#include "plateforme/environnement.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

constexpr const char* portail_nom = "org.freedesktop.portal.Desktop";
constexpr const char* portail_objet = "/org/freedesktop/portal/desktop";
constexpr const char* portail_email = "org.freedesktop.portal.Email";

// Returns a reference that the caller must release, or null without a session bus; the error text
// is dropped.
GDBusConnection* bus_session() {
  g_autoptr(GError) erreur = nullptr;
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erreur);
}

}  // namespace

bool portail_email_present() {
  g_autoptr(GDBusConnection) bus = bus_session();
  if (!bus) return false;
  g_autoptr(GError) erreur = nullptr;
  // Reading the version property serves as the probe, and its value is not looked at. An error or
  // 5 seconds without a reply counts as absent, which selects xdg-email.
  g_autoptr(GVariant) r = g_dbus_connection_call_sync(
      bus, portail_nom, portail_objet, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", portail_email, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &erreur);
  return r != nullptr;
}

ResultatVide composer_par_portail(const std::string& sujet, const std::vector<fs::path>& fichiers) {
  g_autoptr(GDBusConnection) bus = bus_session();
  if (!bus) return echec(Erreur::io("bus de session indisponible"));
  g_autoptr(GUnixFDList) descripteurs = g_unix_fd_list_new();
  g_auto(GVariantBuilder) pieces = G_VARIANT_BUILDER_INIT(G_VARIANT_TYPE("ah"));
  for (const auto& f : fichiers) {
    auto fd = ouvrir_fichier(f, O_RDONLY);
    if (!fd)
      return echec(Erreur::io(utf8_avec_remplacement(f.string()) + " : " +
                              afficher_erreur(erreur_systeme(fd.erreur()))));
    g_autoptr(GError) erreur = nullptr;
    const gint index = g_unix_fd_list_append(descripteurs, fd.valeur().get(), &erreur);  // a copy
    if (index < 0) return echec(Erreur::io(erreur ? erreur->message : "descripteur refusé"));
    // The message carries the position in the descriptor list, not the descriptor's own number:
    // the first file is 0, the second 1.
    g_variant_builder_add(&pieces, "h", index);
  }
  // Started after the last early return of the loop, as this builder has no automatic cleanup;
  // g_variant_new consumes it below.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "subject", g_variant_new_string(sujet.c_str()));
  g_variant_builder_add(&options, "{sv}", "attachment_fds", g_variant_builder_end(&pieces));
  g_autoptr(GError) erreur = nullptr;
  // The reply is the object path of a portal request, so success means the request was accepted,
  // not that a message was sent. The descriptor list travels beside the message, and -1 selects
  // GDBus's default timeout.
  g_autoptr(GVariant) r = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, portail_nom, portail_objet, portail_email, "ComposeEmail",
      g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
      descripteurs, nullptr, nullptr, &erreur);
  if (!r)
    return echec(Erreur::io("message : " + std::string(erreur ? erreur->message : "échec du portail")));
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

void remplir_action_partager(Application& app, TableActions& actions) {
  PortsPartage ports = ports_partage_systeme();
  // Copied into the closure, which may run on the worker thread, so that it holds no reference to
  // the application.
  const Emetteur emetteur = app.emetteur();
  ports.annoncer = [emetteur](const nlohmann::ordered_json& charge) {
    if (emetteur.tous) (void)emetteur.tous("vireol://action", charge);
  };
  actions.partager_fichiers = [ports](const std::vector<fs::path>& f) {
    return partager_fichiers(f, ports);
  };
}

}  // namespace vireol
