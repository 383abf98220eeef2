// The share through the desktop portal, on a private session bus with a fake portal that
// records the subject and reads the attached descriptors.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "actions/partage_gtk.hpp"
#include "commun/fixtures.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;

// GDBus checks incoming calls against this description, so a ComposeEmail call with another
// signature is rejected before it reaches appel. The descriptors travel inside the a{sv} options,
// not as an argument of their own.
constexpr const char* interface_xml =
    "<node><interface name='org.freedesktop.portal.Email'>"
    "<method name='ComposeEmail'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

// The portal runs on its own thread, fil. It fills sujet, contenus and ecriture_refusee under m,
// and the test reads them under the same lock; pret and arret are atomic because both threads poll
// them without it.
struct FauxPortail {
  std::mutex m;
  std::string sujet;
  std::vector<std::string> contenus;
  int ecriture_refusee = 0;  // attachments that could be written through
  std::atomic<bool> arret{false};
  std::atomic<bool> pret{false};
  std::thread fil;

  static void appel(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant* parametres, GDBusMethodInvocation* invocation, gpointer donnees) {
    auto* f = static_cast<FauxPortail*>(donnees);
    const gchar* parent = nullptr;
    GVariant* options = nullptr;
    // "&s" borrows the string from parametres, while "@a{sv}" returns a new reference, released at
    // the end of the method.
    g_variant_get(parametres, "(&s@a{sv})", &parent, &options);
    std::lock_guard verrou(f->m);
    // s points into options, so it is copied before options is released. A call without a subject
    // leaves the previous one in place.
    if (const gchar* s = nullptr; g_variant_lookup(options, "subject", "&s", &s)) f->sujet = s;
    GUnixFDList* liste = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
    if (GVariant* pieces = g_variant_lookup_value(options, "attachment_fds", G_VARIANT_TYPE("ah"))) {
      for (gsize i = 0; i < g_variant_n_children(pieces); ++i) {
        gint32 index = 0;
        g_variant_get_child(pieces, i, "h", &index);
        // An "h" value is only an index into the message's descriptor list. g_unix_fd_list_get
        // returns a duplicate, which this method must close.
        const int fd = liste ? g_unix_fd_list_get(liste, index, nullptr) : -1;
        std::string contenu;
        char tampon[256];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, tampon, sizeof tampon)) > 0;) contenu.append(tampon, size_t(n));
        // On a read-only descriptor write fails and the count stays at 0.
        if (fd >= 0 && ::write(fd, "x", 1) == 1) ++f->ecriture_refusee;
        if (fd >= 0) ::close(fd);
        // An attachment whose descriptor can't be fetched still adds an empty string, so contenus
        // keeps one entry per attachment, in call order.
        f->contenus.push_back(contenu);
      }
      g_variant_unref(pieces);
    }
    g_variant_unref(options);
    // The reply goes out after the fields are filled, so a caller that has its answer can already
    // check them.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_1/vireol"));
  }
  static GVariant* propriete(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GError**, gpointer) {
    return g_variant_new_uint32(3);
  }

  void demarrer(const std::string& adresse) {
    fil = std::thread([this, adresse] {
      GMainContext* contexte = g_main_context_new();
      // GDBus delivers an object's calls to the context that is the thread's default at
      // registration, so this must come before register_object; the loop below then runs appel on
      // this thread.
      g_main_context_push_thread_default(contexte);
      GDBusConnection* c = g_dbus_connection_new_for_address_sync(
          adresse.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      GDBusNodeInfo* noeud = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
      static const GDBusInterfaceVTable table = {appel, propriete, nullptr, {}};
      // The object is registered before the name is requested, so whoever sees the name finds the
      // object behind it.
      g_dbus_connection_register_object(c, "/org/freedesktop/portal/desktop", noeud->interfaces[0],
                                        &table, this, nullptr, nullptr);
      GVariant* r = g_dbus_connection_call_sync(
          c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (r) g_variant_unref(r);
      pret = true;
      while (!arret) g_main_context_iteration(contexte, FALSE), g_usleep(1000);
      g_dbus_node_info_unref(noeud);
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
      g_main_context_pop_thread_default(contexte);
      g_main_context_unref(contexte);
    });
    (void)tests::attendre([this] { return pret.load(); });
  }
  // May be called twice, as the test does before the destructor: once joined, the thread is no
  // longer joinable.
  void arreter() {
    arret = true;
    if (fil.joinable()) fil.join();
  }
  // A failed assertion leaves the test early: its thread ends, instead of the whole program.
  ~FauxPortail() { arreter(); }
};

TEST(PartagePortail, LeSujetEtLesDescripteurs) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // This also points the session bus address in the environment at the private bus, so it must
  // precede any bus access by the tested code.
  g_test_dbus_up(bus);
  tests::DossierTemporaire d;
  const fs::path photo = d.ecrire("photo, été.jpg", "octets de la photo");
  const fs::path doc = d.ecrire("l'avis.txt", "texte");

  EXPECT_FALSE(portail_email_present());  // nothing owns the portal's name yet

  FauxPortail faux;
  faux.demarrer(g_test_dbus_get_bus_address(bus));
  EXPECT_TRUE(portail_email_present());
  auto r = composer_par_portail("2 éléments", {photo, doc});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  {
    std::lock_guard verrou(faux.m);
    EXPECT_EQ(faux.sujet, "2 éléments");
    EXPECT_EQ(faux.contenus, (std::vector<std::string>{"octets de la photo", "texte"}));
    EXPECT_EQ(faux.ecriture_refusee, 0);  // read-only descriptors
  }

  // Through the action: names with "," and "'" go by the portal; a folder is refused first.
  PortsPartage ports = ports_partage_systeme();
  // Runs the work inline, so it has finished when lancer returns.
  ports.lancer = [](std::function<void()> f) { f(); };
  std::vector<nlohmann::ordered_json> annonces;
  ports.annoncer = [&](const nlohmann::ordered_json& c) { annonces.push_back(c); };
  ASSERT_TRUE(partager_fichiers({photo}, ports).ok());
  EXPECT_TRUE(annonces.empty());
  {
    std::lock_guard verrou(faux.m);
    EXPECT_EQ(faux.sujet, "photo, été.jpg");
  }
  fs::create_directories(d / "dossier");
  // One folder is enough to refuse the whole list, even beside a valid photo.
  EXPECT_FALSE(partager_fichiers({photo, d / "dossier"}, ports).ok());

  // The portal closes its connection while the bus is still running.
  faux.arreter();
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
}  // namespace vireol
