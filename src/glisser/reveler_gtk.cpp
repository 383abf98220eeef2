/*
 * Asks the session's file manager to select a path and, when no such service can be reached, opens
 * the parent folder instead. The public function turns the path into a URI, makes one blocking
 * D-Bus call and sorts the outcome three ways: accepted, no service, or a failure handed back as
 * an error. Only the second leads to the fallback, which launches the desktop's default folder
 * handler with a rebuilt environment.
 */
#include "glisser/reveler_gtk.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "nommage/droits.hpp"
#include "plateforme/environnement.hpp"

namespace vireol {

namespace {

// Bounds how long the calling thread blocks on ShowItems. A call that runs out of time is not
// among the cases of sans_service, so it comes back as an error and opens no folder.
constexpr int delai_appel_ms = 5000;

Erreur erreur_gio(const GError* e) { return Erreur::io(e ? e->message : "erreur inconnue"); }

bool sans_service(const GError* e) {
  return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED);
}

// The folder is opened with the environment the program was started with.
ResultatV<size_t> ouvrir_dossier(const std::string& dossier) {
  g_autoptr(GError) e = nullptr;
  g_autofree gchar* uri = g_filename_to_uri(dossier.c_str(), nullptr, &e);
  if (!uri) return echec(erreur_gio(e));
  g_autoptr(GAppLaunchContext) contexte = g_app_launch_context_new();
  const auto& origine = environnement_origine();
  std::set<std::string> gardes;
  for (const auto& v : origine) {
    auto egal = v.find('=');
    if (egal == std::string::npos) continue;
    gardes.insert(v.substr(0, egal));
    g_app_launch_context_setenv(contexte, v.substr(0, egal).c_str(), v.c_str() + egal + 1);
  }
  // Setting the original values is not enough: variables added since the start must be unset by
  // name. An empty original list skips this, since nothing would be in `gardes` and every variable
  // would go.
  if (!origine.empty()) {
    g_auto(GStrv) actuel = g_get_environ();
    for (gchar** p = actuel; *p; ++p) {
      std::string v(*p);
      std::string nom = v.substr(0, v.find('='));
      if (!gardes.count(nom)) g_app_launch_context_unsetenv(contexte, nom.c_str());
    }
  }
  // The file manager started here gets the user's umask, not Vireol's own: it is set in the
  // child before the program runs.
  g_autoptr(GFile) fichier = g_file_new_for_uri(uri);
  g_autoptr(GAppInfo) appli = g_file_query_default_handler(fichier, nullptr, &e);
  if (!appli) return echec(erreur_gio(e));
  GList uris{uri, nullptr, nullptr};
  const bool lance =
      G_IS_DESKTOP_APP_INFO(appli)
          ? g_desktop_app_info_launch_uris_as_manager(
                G_DESKTOP_APP_INFO(appli), &uris, contexte, G_SPAWN_SEARCH_PATH,
                [](gpointer masque) { ::umask(static_cast<mode_t>(GPOINTER_TO_UINT(masque))); },
                GUINT_TO_POINTER(masque_utilisateur()), nullptr, nullptr, &e)
          : g_app_info_launch_uris(appli, &uris, contexte, &e);
  if (!lance) return echec(erreur_gio(e));
  return size_t{1};
}

}  // namespace

ResultatV<size_t> selectionner_dans_explorateur_gio(const std::string& chemin) {
  const std::string dossier = std::filesystem::path(chemin).parent_path().string();
  // A bare name such as "photo.png" has no parent to open: the result is 0 and no call is made.
  if (dossier.empty()) return size_t{0};
  g_autoptr(GError) e = nullptr;
  g_autofree gchar* uri = g_filename_to_uri(chemin.c_str(), nullptr, &e);
  if (!uri) return echec(erreur_gio(e));
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!bus) return echec(erreur_gio(e));
  // The "^as" format reads a C array up to its null entry, so the list must end with one.
  const gchar* uris[] = {uri, nullptr};
  g_autoptr(GVariant) reponse = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, delai_appel_ms, nullptr, &e);
  if (reponse) return size_t{1};
  if (sans_service(e)) return ouvrir_dossier(dossier);
  return echec(erreur_gio(e));
}

}  // namespace vireol
