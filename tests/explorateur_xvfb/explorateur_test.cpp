// The file manager's side of the wheel: the clipboard read as the wheel thread reads it, the
// reveal of an output on a private session bus, and both in the running program.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "application/fenetres_x11.hpp"
#include "commun/fixtures.hpp"
#include "glisser/reveler_gtk.hpp"
#include "glisser/selection.hpp"
#include "glisser/selection_x11.hpp"
#include "proprietaire_x11.hpp"

extern char** environ;

namespace vireol {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using L = std::vector<std::string>;
using tests::DossierTemporaire;

// The desktop of the tests: private data and configuration folders, where a recording program
// is the default handler of folders. Set before any GIO call.
struct Bureau {
  DossierTemporaire dossier;
  // Declared after dossier because its initialiser uses it; members are built in declaration
  // order.
  fs::path ouvertures = dossier / "ouvertures";
  Bureau() {
    auto donnees = dossier / "donnees", config = dossier / "config";
    fs::create_directories(donnees / "applications");
    fs::create_directories(config);
    // The script appends one line per argument. The desktop entry passes a single %u, so the
    // number of lines in the file is the number of times a folder was opened.
    auto enregistreur = dossier.ecrire(
        "enregistreur", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + ouvertures.string() + "'\n");
    fs::permissions(enregistreur, fs::perms::owner_all);
    std::ofstream(donnees / "applications" / "enregistreur.desktop")
        << "[Desktop Entry]\nType=Application\nName=Enregistreur\nExec=" << enregistreur.string()
        << " %u\nMimeType=inode/directory;\n";
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\ninode/directory=enregistreur.desktop\n";
    ::setenv("XDG_DATA_HOME", donnees.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
};
Bureau& bureau() {
  static Bureau b;
  return b;
}
// Forces bureau() to run while globals are initialised, before main and so before any test. GLib
// remembers the XDG folders from its first lookup, so variables set later could be ignored.
const bool bureau_pret = (bureau(), true);

using tests::attendre;

std::string uri(const std::string& chemin) {
  char* u = g_filename_to_uri(chemin.c_str(), nullptr, nullptr);
  // A path that cannot become a URI, such as a relative one, gives an empty string.
  std::string r = u ? u : "";
  g_free(u);
  return r;
}

// ---------------------------------------------------------------------------------------------
// The clipboard
// ---------------------------------------------------------------------------------------------

TEST(SelectionX11, FichiersDuPressePapiers) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  DossierTemporaire d;
  const std::string a = d.ecrire("a b.wav", "x").string();
  const std::string b = d.ecrire("é.png", "x").string();
  const std::string parti = (d / "parti.wav").string();
  struct Cas {
    const char* nom;
    std::map<std::string, std::string> cibles;
    L attendu;
  };
  const std::string gnome = CIBLE_FICHIERS_COPIES, liste = CIBLE_LISTE_URI;
  // Each case pairs the targets offered with the files expected. The first target starts with a
  // line "copy" or "cut" and is preferred when both are offered; with an unknown first line such
  // as "x", the URI list is used instead. Web addresses and files that no longer exist are
  // dropped, and the order of the remaining files is kept: "cut" with b then a gives b, a.
  const Cas cas[] = {
      {"les deux cibles", {{gnome, "copy\n" + uri(a)}, {liste, uri(b) + "\r\n"}}, L{a}},
      {"liste seule", {{liste, uri(a) + "\r\n" + uri(b) + "\r\n"}}, L{a, b}},
      {"coupés", {{gnome, "cut\n" + uri(b) + "\n" + uri(a)}}, L{b, a}},
      {"adresse web à côté", {{gnome, "copy\nhttps://exemple.org/a.wav\n" + uri(a)}}, L{a}},
      {"fichier disparu", {{gnome, "copy\n" + uri(parti) + "\n" + uri(b)}}, L{b}},
      {"texte seulement", {{"UTF8_STRING", a}}, L{}},
      {"première ligne inconnue", {{gnome, "x\n" + uri(a)}, {liste, uri(b)}}, L{b}},
  };
  for (const auto& c : cas) {
    // One owner per case: it goes out of scope at the end of the turn, so the next case starts
    // from a free clipboard and the check after the loop finds no owner.
    essai::ProprietairePressePapiers proprietaire(c.cibles);
    ASSERT_TRUE(proprietaire.pret());
    auto lus = selection_presse_papiers_x11();
    ASSERT_TRUE(lus.ok()) << c.nom;
    EXPECT_EQ(lus.valeur(), c.attendu) << c.nom;
  }
  // Nobody owns the clipboard.
  auto vide = selection_presse_papiers_x11();
  ASSERT_TRUE(vide.ok());
  EXPECT_EQ(vide.valeur(), L{});
  {
    // An owner that never answers: an empty list once the time-out has passed.
    essai::ProprietairePressePapiers muet({{gnome, "copy\n" + uri(a)}}, true);
    ASSERT_TRUE(muet.pret());
    // The short time-out keeps the test quick. Silence counts as an empty selection, not as an
    // error.
    auto lus = selection_presse_papiers_x11(200ms);
    ASSERT_TRUE(lus.ok());
    EXPECT_EQ(lus.valeur(), L{});
  }
}

TEST(SelectionX11, LongueListeEnPlusieursMorceaux) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  DossierTemporaire d;
  L fichiers;
  std::string texte = "copy";
  for (int i = 0; i < 3000; ++i) {
    fichiers.push_back(d.ecrire("fichier numéro " + std::to_string(i) + ".txt", "").string());
    texte += "\n" + uri(fichiers.back());
  }
  // Guards the premise of the test: the text has to be long enough to need several pieces. Even
  // the shortest line takes 38 bytes, newline included, since the space and the accent are
  // percent-encoded, so 3000 lines exceed 114000 bytes.
  ASSERT_GT(texte.size(), 100000u);
  essai::ProprietairePressePapiers proprietaire({{CIBLE_FICHIERS_COPIES, texte}});
  ASSERT_TRUE(proprietaire.pret());
  auto lus = selection_presse_papiers_x11();
  ASSERT_TRUE(lus.ok());
  EXPECT_EQ(lus.valeur(), fichiers);
}

// ---------------------------------------------------------------------------------------------
// The reveal
// ---------------------------------------------------------------------------------------------

// A file manager on the session bus that records the items it is asked to show.
class FauxGestionnaire {
 public:
  FauxGestionnaire() {
    // The thread starts in the body and not in the initialiser list: fil_ is declared first, so
    // starting it there would let tourner() use the mutex and the condition before they exist.
    fil_ = std::thread([this] { tourner(); });
    std::unique_lock v(verrou_);
    // Waits for success or failure alike. Once the constructor returns, boucle_ is set and, if
    // pret() is true, the bus name is held, so a test may make its calls at once.
    pret_cv_.wait(v, [this] { return etat_ != 0; });
  }
  ~FauxGestionnaire() {
    g_main_loop_quit(boucle_);
    // The thread still uses the members after its loop ends, to unregister the object and close
    // the connection, so it has to finish before they are destroyed.
    fil_.join();
  }
  bool pret() const { return etat_ == 1; }
  std::vector<L> appels() {
    // Returns a copy under the lock, because the bus thread may append a call while the test is
    // reading.
    std::lock_guard v(verrou_);
    return appels_;
  }

 private:
  static void appel(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                    const gchar* methode, GVariant* parametres, GDBusMethodInvocation* invocation,
                    gpointer donnees) {
    auto* self = static_cast<FauxGestionnaire*>(donnees);
    if (g_strcmp0(methode, "ShowItems") == 0) {
      GVariantIter* iter = nullptr;
      const gchar* demarrage = nullptr;
      // The iterator is allocated here and must be freed, whereas the "&s" strings point into
      // parametres and live no longer than it does. Storing them in an L copies them.
      g_variant_get(parametres, "(as&s)", &iter, &demarrage);
      L uris;
      const gchar* u = nullptr;
      while (g_variant_iter_next(iter, "&s", &u)) uris.push_back(u);
      g_variant_iter_free(iter);
      std::lock_guard v(self->verrou_);
      // Recorded before the reply is sent, so a caller that waits for the answer can find its call
      // in appels() as soon as it returns.
      self->appels_.push_back(uris);
    }
    // Any method gets an empty reply; without one the caller would wait until its own time-out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void tourner() {
    GMainContext* contexte = g_main_context_new();
    // Makes this private context the thread's default before the connection and the object are
    // created, so that method calls are dispatched by the loop below. Otherwise they would go to
    // the global context, which this thread does not run.
    g_main_context_push_thread_default(contexte);
    boucle_ = g_main_loop_new(contexte, FALSE);
    // Stays at -1 unless every step below succeeds. A missing bus or a name already taken thus
    // ends in pret() being false, and not in a constructor that waits forever.
    int etat = -1;
    GDBusConnection* bus = nullptr;
    guint objet = 0;
    // Opens a connection of its own instead of the one g_bus_get_sync shares across the process.
    // It can then be closed at the end, which makes the bus release the name: the tests that
    // follow rely on no file manager being left there.
    gchar* adresse = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (adresse)
      bus = g_dbus_connection_new_for_address_sync(
          adresse,
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
    g_free(adresse);
    if (bus) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.FileManager1'>"
          "<method name='ShowItems'><arg type='as' direction='in'/>"
          "<arg type='s' direction='in'/></method></interface></node>",
          nullptr);
      static const GDBusInterfaceVTable table{appel, nullptr, nullptr, {}};
      // The object is registered before the name is requested, so no client can reach the name and
      // find nothing behind it.
      objet = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                                info->interfaces[0], &table, this, nullptr,
                                                nullptr);
      // The registration keeps its own reference to the interface description, so this one can be
      // dropped now.
      g_dbus_node_info_unref(info);
      // Flag 4 asks the bus not to queue the request: if another program owns the name, the call
      // answers at once instead of leaving this connection in line for it.
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (r) {
        guint32 code = 0;
        g_variant_get(r, "(u)", &code);
        g_variant_unref(r);
        // Code 1 means that this connection is now the primary owner; any other answer counts as a
        // failure.
        if (code == 1 && objet) etat = 1;
      }
    }
    {
      // Written under the lock: a change made between the constructor's check and its sleep could
      // otherwise go unnoticed, and the notification would be lost.
      std::lock_guard v(verrou_);
      etat_ = etat;
    }
    pret_cv_.notify_all();
    g_main_loop_run(boucle_);
    if (bus) {
      if (objet) g_dbus_connection_unregister_object(bus, objet);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(boucle_);
    g_main_context_pop_thread_default(contexte);
    g_main_context_unref(contexte);
  }

  std::thread fil_;
  GMainLoop* boucle_ = nullptr;
  std::mutex verrou_;
  std::condition_variable pret_cv_;
  // 0 while the thread is starting, 1 once the name is held, -1 after a failure. It is written
  // once, before the constructor returns, which is why pret() reads it without the lock.
  int etat_ = 0;
  std::vector<L> appels_;
};

bool bus_present() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

TEST(Revelation, AuGestionnaireDeFichiers) {
  if (!bus_present()) GTEST_SKIP() << "pas de bus de session (lancer sous dbus-run-session)";
  DossierTemporaire d;
  const std::string accents = (d / "a b é.mp3").string();
  // The byte FF is legal in a Linux file name but is not UTF-8. It has to reach the file manager
  // as %FF, neither rejected nor replaced.
  const std::string octet = (d / "x\xff.mp3").string();
  {
    FauxGestionnaire faux;
    ASSERT_TRUE(faux.pret());
    for (const auto& chemin : {accents, octet}) {
      auto n = selectionner_dans_explorateur_gio(chemin);
      ASSERT_TRUE(n.ok()) << afficher_erreur(n.erreur());
      EXPECT_EQ(n.valeur(), 1u);
    }
    const std::string dossier = uri(d.chemin().string());
    EXPECT_EQ(faux.appels(), (std::vector<L>{L{dossier + "/a%20b%20%C3%A9.mp3"},
                                             L{dossier + "/x%FF.mp3"}}));
  }
  // No file manager on the bus: the folder opens once in the default handler, never the file.
  fs::remove(bureau().ouvertures);
  auto n = selectionner_dans_explorateur_gio(accents);
  ASSERT_TRUE(n.ok()) << afficher_erreur(n.erreur());
  EXPECT_EQ(n.valeur(), 1u);
  // Counts newlines, hence openings; a file not created yet counts as 0. The handler is a separate
  // process, so its record may appear after the call has returned.
  auto lignes = [] {
    auto texte = fs::exists(bureau().ouvertures) ? tests::lire_fichier(bureau().ouvertures) : "";
    return std::count(texte.begin(), texte.end(), '\n');
  };
  ASSERT_TRUE(attendre([&] { return lignes() >= 1; }, 10s));
  // No second opening in the moments after the first.
  EXPECT_FALSE(attendre([&] { return lignes() > 1; }, 300ms));
  // The handler gets the folder as a path or as a URI, as its desktop entry asks.
  const std::string ouvert = tests::lire_fichier(bureau().ouvertures);
  EXPECT_TRUE(ouvert == d.chemin().string() + "\n" || ouvert == uri(d.chemin().string()) + "\n")
      << ouvert;
  // A path without a folder shows nothing.
  EXPECT_EQ(selectionner_dans_explorateur_gio("sortie.mp3").valeur_ou(9), 0u);
}

// ---------------------------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------------------------

class Programme {
 public:
  explicit Programme(const fs::path& maison, const L& arguments = {}) {
    L env;
    for (char** e = environ; *e; ++e) {
      std::string s(*e);
      static const char* remplaces[] = {"HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=",
                                        "XDG_CACHE_HOME=", "XDG_STATE_HOME=", "VIREOL_"};
      // Drops the inherited variables that are set again below, since a name present twice could
      // be read with the old value. "VIREOL_" has no equals sign and so removes the whole family,
      // including settings from the developer's own session.
      if (std::none_of(std::begin(remplaces), std::end(remplaces),
                       [&](const char* p) { return s.rfind(p, 0) == 0; }))
        env.push_back(s);
    }
    fs::create_directories(maison / "run");
    // The runtime folder is meant to be private to its owner, so its mode is set explicitly
    // instead of being left to the umask.
    fs::permissions(maison / "run", fs::perms::owner_all);
    env.push_back("HOME=" + maison.string());
    env.push_back("XDG_CONFIG_HOME=" + (maison / "config").string());
    env.push_back("XDG_RUNTIME_DIR=" + (maison / "run").string());
    env.push_back("XDG_CACHE_HOME=" + (maison / "cache").string());
    env.push_back("XDG_STATE_HOME=" + (maison / "state").string());
    env.push_back("VIREOL_ACCEPTER_INJECTE=1");
    env.push_back("VIREOL_JOURNAL=" + (maison / "journal.txt").string());
    journal_ = maison / "journal.txt";
    L args{VIREOL_PROGRAMME};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> envp, argv;
    // These pointers refer to the strings' own storage, so env and args must not change until the
    // spawn is done. Both arrays end with a null pointer, as posix_spawn requires.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Two instances can share the same home folder, and the file is truncated when opened. Naming
    // it by the number of arguments separates them: erreurs-0 for the program itself, erreurs-2
    // for "--roue" and its file.
    erreurs_ = maison / ("erreurs-" + std::to_string(arguments.size()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, erreurs_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Programme() {
    // Nothing to stop when the spawn failed or when fin() has already collected the process.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Polls for up to 20 s so the program can end by itself. After that it is killed, and a
    // blocking wait collects it so that no zombie remains.
    if (!attendre([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 20s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Waits for its end (a hand-over ends at once).
  int fin() {
    int statut = 0;
    ::waitpid(pid_, &statut, 0);
    // The process has been collected and its number may be reused, so the destructor must not
    // signal it.
    pid_ = -1;
    // Death by a signal gives -1, which no normal exit status can equal.
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
  }
  std::string erreurs() const {
    // Joins the captured error output and the program's journal, for the messages of failed
    // assertions.
    return tests::lire_fichier(erreurs_) + "\n" +
           (fs::exists(journal_) ? tests::lire_fichier(journal_) : "");
  }

 private:
  pid_t pid_ = -1;
  fs::path erreurs_, journal_;
};

// The wheel's window and the layers over it are 300 by 300.
bool roue_visible() {
  auto f = tests::fenetres_nommees("Vireol");
  // The tuple is width, height and visibility, so this looks for a shown window of the wheel's
  // size.
  return std::count(f.begin(), f.end(), std::tuple<int, int, bool>{300, 300, true}) > 0;
}
bool fenetres_pretes() {
  auto f = tests::fenetres_nommees("Vireol");
  // The same size but hidden: at startup the windows exist before the wheel is first shown.
  return std::count(f.begin(), f.end(), std::tuple<int, int, bool>{300, 300, false}) > 0;
}

// The keyboard thread grabs its shortcut once it listens to the keys, and Enter while the
// keyboard mode holds the wheel (after the wheel's state says so).
bool raccourci_pris() { return essai::saisie_ailleurs({"Control_L", "Alt_L", "w"}); }
bool mode_clavier_actif() { return essai::saisie_ailleurs({"Return"}); }

std::string fenetres() {
  std::string r;
  for (auto [l, h, v] : tests::fenetres_nommees("Vireol"))
    r += std::to_string(l) + "x" + std::to_string(h) + (v ? " visible\n" : "\n");
  return r;
}

// The keyboard mode from the shortcut, on the files of the clipboard, then Enter, Enter: the
// first conversion; its output is then shown in the file manager. A later `--roue <file>` opens
// the keyboard mode on that file alone.
TEST(ProgrammeExplorateur, RaccourciEntreeEntree) {
  if (!std::getenv("DISPLAY") || !bus_present()) GTEST_SKIP() << "sous xvfb-run et dbus-run-session";
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
  DossierTemporaire d;
  auto son = d / "son.wav", voix = d / "voix.wav";
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.5", son.string()}), 0);
  fs::copy_file(son, voix);
  // Takes the bus name before the program starts, so that its reveal finds this manager.
  FauxGestionnaire faux;
  ASSERT_TRUE(faux.pret());
  auto proprietaire = std::make_unique<essai::ProprietairePressePapiers>(
      std::map<std::string, std::string>{{CIBLE_FICHIERS_COPIES, "copy\n" + uri(son.string())}});
  ASSERT_TRUE(proprietaire->pret());

  Programme vireol(d / "maison");
  ASSERT_TRUE(attendre(fenetres_pretes, 60s)) << vireol.erreurs();
  // Keys typed before the shortcut is grabbed would be lost, so the windows alone are not enough.
  // The same goes for Enter further down, which waits for the keyboard mode as well as for the
  // visible wheel.
  ASSERT_TRUE(attendre(raccourci_pris, 30s)) << vireol.erreurs();
  essai::frapper({"Control_L", "Alt_L", "w"});
  ASSERT_TRUE(attendre(roue_visible, 10s)) << vireol.erreurs() << fenetres();
  ASSERT_TRUE(attendre(mode_clavier_actif, 10s)) << vireol.erreurs();
  essai::frapper({"Return"});
  essai::frapper({"Return"});
  auto mp3 = d / "son.mp3";
  ASSERT_TRUE(attendre([&] { return fs::exists(mp3); }, 60s)) << vireol.erreurs();
  // The reveal comes after the output appears on disk, so it needs a wait of its own.
  EXPECT_TRUE(attendre([&] { return !faux.appels().empty(); }, 10s));
  EXPECT_EQ(faux.appels().at(0), L{uri(mp3.string())});

  // Two files on the clipboard; a request that names one keeps to it.
  proprietaire.reset();
  // The old owner was released first: assigning directly would build the new one while the old one
  // still held the clipboard.
  proprietaire = std::make_unique<essai::ProprietairePressePapiers>(std::map<std::string, std::string>{
      {CIBLE_FICHIERS_COPIES, "copy\n" + uri(son.string()) + "\n" + uri(voix.string())}});
  // Without this wait, the checks below could be satisfied by the first wheel still on screen, and
  // the keys would go to it.
  ASSERT_TRUE(attendre([] { return !roue_visible() && !mode_clavier_actif(); }, 10s));
  // Uses the same home, hence the same runtime folder, as the running program. This second process
  // passes its request on and exits with 0, and the wheel opens in the first.
  Programme remise(d / "maison", {"--roue", voix.string()});
  EXPECT_EQ(remise.fin(), 0);
  ASSERT_TRUE(attendre(roue_visible, 10s)) << vireol.erreurs();
  ASSERT_TRUE(attendre(mode_clavier_actif, 10s)) << vireol.erreurs();
  essai::frapper({"Return"});
  essai::frapper({"Return"});
  ASSERT_TRUE(attendre([&] { return fs::exists(d / "voix.mp3"); }, 60s)) << vireol.erreurs();
  ASSERT_TRUE(attendre([&] { return faux.appels().size() >= 2; }, 10s));
  EXPECT_EQ(faux.appels().at(1), L{uri((d / "voix.mp3").string())});
  // son.wav is also on the clipboard; a second output from it, or a third reveal, would mean that
  // the request did not keep to the file it named.
  EXPECT_FALSE(fs::exists(d / "son 2.mp3"));
  EXPECT_EQ(faux.appels().size(), 2u);
}

}  // namespace
}  // namespace vireol
