// The program `vireol` as a process: how each launch ends, with a private HOME, configuration
// (the registry lives there) and runtime folder per test.
#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "fenetres_x11.hpp"
#include "application_config/reglages_construction.hpp"
#include "binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "commun/veille_affichage.hpp"
#include "instance/instance.hpp"
#include "menu/menu.hpp"
#include "plateforme/linux/registre_fichiers.hpp"

extern char** environ;

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::lire_fichier;
using V = std::vector<std::string>;
using namespace std::chrono_literals;

struct Banc {
  DossierTemporaire dossier;
  fs::path execution = dossier / "run";
  fs::path configuration = dossier / "config";
  bool affichage = false;
  std::string programme = VIREOL_PROGRAMME;
  // The instance event, while this test process is the running instance.
  mutable EtatInstance instance;

  Banc() { fs::create_directories(execution); fs::permissions(execution, fs::perms::owner_all); }

  fs::path demandes() const { return execution / "vireol" / NOM_DOSSIER_DEMANDES; }

  std::vector<std::string> environnement() const {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string s(*e);
      auto egal = s.find('=');
      if (egal != std::string::npos) env[s.substr(0, egal)] = s.substr(egal + 1);
    }
    env["HOME"] = dossier.chemin().string();
    env["XDG_CONFIG_HOME"] = configuration.string();
    env["XDG_RUNTIME_DIR"] = execution.string();
    env["XDG_CACHE_HOME"] = (dossier / "cache").string();
    env["XDG_DATA_HOME"] = (dossier / "data").string();
    if (!affichage) env.erase("DISPLAY");
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    std::vector<std::string> r;
    for (const auto& [k, v] : env) r.push_back(k + "=" + v);
    return r;
  }

  // Makes this test process the running instance of the banc's session.
  void devenir_proprietaire() const {
    const char* avant = std::getenv("XDG_RUNTIME_DIR");
    std::string garde = avant ? avant : "";
    ::setenv("XDG_RUNTIME_DIR", execution.c_str(), 1);
    ASSERT_FALSE(instance_unique(std::nullopt, instance));
    ASSERT_NE(instance.evenement.load(), nullptr);
    if (avant) ::setenv("XDG_RUNTIME_DIR", garde.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
  }
};

class Processus {
 public:
  // Its outputs go to the banc's files "sortie" and "erreurs", followed by `suffixe`.
  Processus(const Banc& banc, const V& arguments, const fs::path& dossier_courant = {},
            const V& en_plus = {}, const std::string& suffixe = {})
      : sortie_(banc.dossier / ("sortie" + suffixe)), erreurs_(banc.dossier / ("erreurs" + suffixe)) {
    auto env = banc.environnement();
    env.insert(env.begin(), en_plus.begin(), en_plus.end());  // the first of a name counts
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    V args{banc.programme};
    args.insert(args.end(), arguments.begin(), arguments.end());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, sortie_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, erreurs_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!dossier_courant.empty()) posix_spawn_file_actions_addchdir_np(&actions, dossier_courant.c_str());
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Processus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Its exit code, waiting at most `delai` (-1 when it still runs).
  int fin(std::chrono::seconds delai = 60s) {
    int code = -1;
    (void)tests::attendre(
        [&] {
          int statut = 0;
          if (pid_ <= 0) return true;
          if (::waitpid(pid_, &statut, WNOHANG) != pid_) return false;
          pid_ = -1;
          code = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
          return true;
        },
        delai);
    return code;
  }
  void signaler(int s) { if (pid_ > 0) ::kill(pid_, s); }
  pid_t pid() const { return pid_; }
  std::string sortie() const { return lire_fichier(sortie_); }
  std::string erreurs() const { return lire_fichier(erreurs_); }

 private:
  fs::path sortie_, erreurs_;
  pid_t pid_ = -1;
};

struct Issue {
  int code;
  std::string sortie, erreurs;
};

Issue lancer(const Banc& banc, const V& arguments, const fs::path& dossier_courant = {}) {
  Processus p(banc, arguments, dossier_courant);
  int code = p.fin();
  return {code, p.sortie(), p.erreurs()};
}

// Whether the context menu is registered in the banc's registry.
bool menu_inscrit(const Banc& banc) {
  auto registre = registre_fichiers(banc.configuration / "Vireol" / "registre");
  auto entrees = entrees_menu(VIREOL_PROGRAMME);
  auto cle = std::string(base_classes) + "\\" + entrees.front().cle;
  auto valeurs = registre.noms_valeurs(cle);
  return valeurs.ok() && !valeurs.valeur().empty();
}

const std::string ECHEC_AFFICHAGE = "Vireol n'a pas pu démarrer: affichage indisponible\n";

TEST(Programme, InterrupteursDuMenu) {
  Banc b;
  b.devenir_proprietaire();  // a running instance is never contacted by the switches
  auto i = lancer(b, {"--inscrire-menu", "--roue", "/tmp/a.png"});
  EXPECT_EQ(i.code, 0);
  EXPECT_EQ(i.sortie + i.erreurs, "");
  EXPECT_TRUE(menu_inscrit(b));
  EXPECT_FALSE(fs::exists(b.demandes()) && !fs::is_empty(b.demandes()));

  i = lancer(b, {"--desinscrire-menu"});
  EXPECT_EQ(i.code, 0);
  EXPECT_EQ(i.sortie + i.erreurs, "");
  EXPECT_FALSE(menu_inscrit(b));

  i = lancer(b, {"--desinscrire-menu", "--inscrire-menu"});
  EXPECT_EQ(i.code, 0);
  EXPECT_TRUE(menu_inscrit(b));
}

TEST(Programme, MenuEnEchec) {
  Banc b;
  // The configuration folder is a file: the registry cannot be written.
  b.configuration = b.dossier.ecrire("config", "pas un dossier");
  auto i = lancer(b, {"--inscrire-menu"});
  EXPECT_EQ(i.code, 1);
  EXPECT_EQ(i.sortie + i.erreurs, "");
}

TEST(Programme, EchecAuDemarrage) {
  // Without a display the shell cannot start: one line, code 101.
  Banc b;
  auto i = lancer(b, {});
  EXPECT_EQ(i.code, 101);
  EXPECT_EQ(i.erreurs, ECHEC_AFFICHAGE);
  EXPECT_EQ(i.sortie, "");
  EXPECT_FALSE(menu_inscrit(b));
}

// The command line answered without starting anything: no display is tried, no instance taken.
TEST(Programme, LigneDeCommande) {
  struct Cas {
    V arguments;
    int code;
    bool sur_sortie;
    std::string premiere;
  } cas[] = {
      {{"--help"}, 0, true, "Utilisation : vireol [--roue [CHEMIN…] | --menu GENRE ID [CHEMIN…]]"},
      {{"--version"}, 0, true, "vireol " + std::string(construction::VERSION)},
      {{"--menu", "convertir"}, 2, false, "vireol : --menu convertir : identifiant attendu"},
      {{"--menu", "convertir", "mp3", "--bavard"}, 2, false, "vireol : option inconnue : --bavard"},
      {{"--INSCRIRE-MENU"}, 2, false, "vireol : option inconnue : --INSCRIRE-MENU"},
      {{"son.wav"}, 2, false,
       "vireol : argument inattendu : « son.wav » (un chemin suit --roue ou --menu)"},
  };
  for (const auto& c : cas) {
    Banc b;
    auto i = lancer(b, c.arguments);
    EXPECT_EQ(i.code, c.code) << c.arguments[0];
    const std::string& ecrit = c.sur_sortie ? i.sortie : i.erreurs;
    EXPECT_EQ(ecrit.substr(0, ecrit.find('\n')), c.premiere);
    EXPECT_EQ(c.sur_sortie ? i.erreurs : i.sortie, "") << c.arguments[0];
    EXPECT_FALSE(fs::exists(b.execution / "vireol")) << c.arguments[0];
    EXPECT_FALSE(menu_inscrit(b));
  }
}

TEST(Programme, RemiseAUneInstanceEnCours) {
  Banc b;
  b.devenir_proprietaire();
  // A request is handed over: no window is tried (there is no display), code 0.
  // A relative path is made absolute from the caller's working folder.
  fs::create_directories(b.dossier / "ici");
  auto i = lancer(b, {"--menu", "outil", "compress", "a b.mp4"}, b.dossier / "ici");
  EXPECT_EQ(i.code, 0);
  EXPECT_EQ(i.sortie + i.erreurs, "");
  std::vector<fs::path> fichiers;
  for (const auto& e : fs::directory_iterator(b.demandes())) fichiers.push_back(e.path());
  ASSERT_EQ(fichiers.size(), 1u);
  EXPECT_EQ(fichiers[0].extension(), ".demande");
  const std::string chemin = (b.dossier / "ici" / "a b.mp4").string();
  EXPECT_EQ(lire_fichier(fichiers[0]), "vireol-demande 2\n6:--menu\n5:outil\n8:compress\n" +
                                           std::to_string(chemin.size()) + ":" + chemin + "\n");
  // Without a request there is nothing to do: one instance per user.
  i = lancer(b, {});
  EXPECT_EQ(i.code, 0);
  EXPECT_EQ(i.erreurs, "Vireol est déjà lancé.\n");
}

TEST(Programme, FumeeSousXvfb) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  Banc b;
  b.affichage = true;
  Processus vireol(b, {}, {}, {"VIREOL_BANC_FILS=1"});
  using F = std::tuple<int, int, bool>;
  auto presentes = [&] {
    auto f = tests::fenetres_nommees("Vireol");
    return std::count(f.begin(), f.end(), F{300, 300, false}) == 1 &&
           std::count(f.begin(), f.end(), F{260, 56, false}) == 1;
  };
  EXPECT_TRUE(tests::attendre(presentes, 60s)) << vireol.erreurs();

  // A later launch hands its request over and the running instance takes it.
  auto i = lancer(b, {"--roue", "/tmp/photo.png"});
  EXPECT_EQ(i.code, 0);
  auto restantes = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(b.demandes(), ec)) n += e.path().extension() == ".txt";
    return n;
  };
  (void)tests::attendre([&] { return restantes() == 0; }, 20s);
  EXPECT_EQ(restantes(), 0u);

  // SIGTERM: every thread the program started (the wheel, keyboard, second-launch watcher,
  // update and reservation threads among them) has ended before the process does.
  vireol.signaler(SIGTERM);
  EXPECT_EQ(vireol.fin(30s), 0);
  EXPECT_NE(vireol.erreurs().find("vireol: fils restants :\n"), std::string::npos)
      << vireol.erreurs();
}


// The arguments that Nemo gives the program for an action file of the user's data folder, the
// items `choisis` selected: Exec as GLib's key-file reader gives it, "%F" replaced by each path in
// double quotes ('"' and '\' escaped, Quote=double), "%%" by "%", the line split by
// g_shell_parse_argv.
V lancement_nemo(const fs::path& action, const V& choisis) {
  const std::string contenu = lire_fichier(action);
  g_autoptr(GKeyFile) fichier = g_key_file_new();
  if (!g_key_file_load_from_data(fichier, contenu.data(), contenu.size(), G_KEY_FILE_NONE, nullptr))
    return {};
  g_autofree char* brut = g_key_file_get_string(fichier, "Nemo Action", "Exec", nullptr);
  std::string exec = brut ? brut : "";
  for (size_t depuis = 0;;) {
    const size_t p = exec.find('%', depuis);
    if (p == std::string::npos || p + 1 >= exec.size()) break;
    std::string insere;
    if (exec[p + 1] == '%') {
      insere = "%";
    } else if (exec[p + 1] == 'F') {
      for (size_t k = 0; k < choisis.size(); ++k) {
        insere += k ? " \"" : "\"";
        for (char c : choisis[k]) insere += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        insere += '"';
      }
    } else {
      break;
    }
    exec.replace(p, 2, insere);
    depuis = p + insere.size();
  }
  int n = 0;
  char** mots = nullptr;
  if (!g_shell_parse_argv(exec.c_str(), &n, &mots, nullptr)) return {};
  V argv(mots, mots + n);
  g_strfreev(mots);
  return argv;
}

TEST(Programme, MenuNemoConvertirEnMp3) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
  Banc b;
  b.affichage = true;
  ASSERT_EQ(lancer(b, {"--inscrire-menu"}).code, 0);
  fs::path action;
  for (const auto& e : fs::directory_iterator(b.dossier / "data" / "nemo" / "actions"))
    if (lire_fichier(e.path()).find("\nName=Vireol › Convertir › MP3\n") != std::string::npos)
      action = e.path();
  ASSERT_FALSE(action.empty());

  // Two sounds selected together, one under a name a shell line would misread.
  const fs::path son = b.dossier / "sons" / "son.wav";
  const fs::path autre = b.dossier / "sons" / "l'été \"$HOME\" 50%F.wav";
  fs::create_directories(son.parent_path());
  for (const auto& f : {son, autre})
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.5", f.string()}), 0);

  Processus vireol(b, {});
  const V argv = lancement_nemo(action, {son.string(), autre.string()});
  ASSERT_EQ(argv, (V{VIREOL_PROGRAMME, "--menu", "convertir", "mp3", son.string(), autre.string()}));
  // The launch hands its request over once the running instance shows its two hidden windows.
  using F = std::tuple<int, int, bool>;
  auto prete = [] {
    auto f = tests::fenetres_nommees("Vireol");
    return std::count(f.begin(), f.end(), F{300, 300, false}) == 1 &&
           std::count(f.begin(), f.end(), F{260, 56, false}) == 1;
  };
  ASSERT_TRUE(tests::attendre(prete, 60s)) << vireol.erreurs();
  auto i = lancer(b, V(argv.begin() + 1, argv.end()));
  EXPECT_EQ(i.code, 0) << i.erreurs;
  const fs::path mp3 = b.dossier / "sons" / "son.mp3";
  const fs::path mp3_autre = b.dossier / "sons" / "l'été \"$HOME\" 50%F.mp3";
  (void)tests::attendre([&] { return fs::exists(mp3) && fs::exists(mp3_autre); }, 90s);
  EXPECT_TRUE(fs::exists(mp3)) << vireol.erreurs();
  EXPECT_TRUE(fs::exists(mp3_autre)) << vireol.erreurs();
  vireol.signaler(SIGTERM);
  EXPECT_EQ(vireol.fin(30s), 0);
}

// The two hidden windows of a running instance are there (its pages set up).
bool instance_prete() {
  using F = std::tuple<int, int, bool>;
  auto f = tests::fenetres_nommees("Vireol");
  return std::count(f.begin(), f.end(), F{300, 300, false}) == 1 &&
         std::count(f.begin(), f.end(), F{260, 56, false}) == 1;
}

using tests::attendre;

// The duration of a media file in seconds, as ffprobe reads it; -1 when it cannot.
double duree(const fs::path& fichier) {
  std::string commande_sortie;
  int tube[2];
  if (::pipe(tube) != 0) return -1;
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
  posix_spawn_file_actions_addclose(&actions, tube[0]);
  V args{"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", fichier.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int r = posix_spawnp(&pid, "ffprobe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(tube[1]);
  char tampon[256];
  ssize_t n;
  while ((n = ::read(tube[0], tampon, sizeof tampon)) > 0) commande_sortie.append(tampon, n);
  ::close(tube[0]);
  if (r != 0) return -1;
  ::waitpid(pid, nullptr, 0);
  try {
    return std::stod(commande_sortie);
  } catch (...) {
    return -1;
  }
}

// An instance started in one folder; a request made from another names "son.wav" there: the
// caller's file is the one converted.
TEST(Programme, LaDemandeViseLeFichierDeLAppelant) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  if (!tests::programme_present("ffmpeg") || !tests::programme_present("ffprobe"))
    GTEST_SKIP() << "ffmpeg absent";
  Banc b;
  b.affichage = true;
  const fs::path a = b.dossier / "A", autre = b.dossier / "B";
  for (const auto& [dossier, secondes] : {std::pair{a, "1"}, std::pair{autre, "3"}}) {
    fs::create_directories(dossier);
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                               std::string("sine=d=") + secondes, (dossier / "son.wav").string()}), 0);
  }
  Processus vireol(b, {}, a);
  ASSERT_TRUE(attendre(instance_prete, 60s)) << vireol.erreurs();
  auto i = lancer(b, {"--menu", "convertir", "mp3", "son.wav"}, autre);
  EXPECT_EQ(i.code, 0) << i.erreurs;
  ASSERT_TRUE(attendre([&] { return duree(autre / "son.mp3") > 0; }, 90s)) << vireol.erreurs();
  EXPECT_NEAR(duree(autre / "son.mp3"), 3.0, 0.2);
  EXPECT_FALSE(fs::exists(a / "son.mp3"));
  vireol.signaler(SIGTERM);
  EXPECT_EQ(vireol.fin(30s), 0);
}

// A request left in the folder before any instance runs (its launch handed it to a launcher that
// then became the instance, its signal lost with that launcher's pipe) is carried out by the
// next instance once it starts, with no other launch to wake it.
TEST(Programme, DemandeDejaDeposeeAuDemarrage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
  Banc b;
  b.affichage = true;
  const fs::path wav = b.dossier / "son.wav";
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", wav.string()}), 0);
  for (const fs::path& d : {b.execution / "vireol", b.demandes()}) {
    fs::create_directories(d);
    fs::permissions(d, fs::perms::owner_all);
  }
  const V arguments{"--menu", "convertir", "mp3", wav.string()};
  ASSERT_TRUE(ecrire_fichier_demande(b.demandes(), arguments).ok());
  Processus vireol(b, {}, b.dossier.chemin(), {"NO_AT_BRIDGE=1"});
  EXPECT_TRUE(attendre([&] { return fs::exists(b.dossier / "son.mp3"); }, 90s)) << vireol.erreurs();
  vireol.signaler(SIGTERM);
  EXPECT_EQ(vireol.fin(30s), 0);
}

// A name with a tab and a line feed, starting with "-", and one with a Latin-1 byte are handed
// over and converted all the same, each output beside its file under the same stem.
TEST(Programme, UnNomQuelconqueEstConverti) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
  Banc b;
  b.affichage = true;
  const fs::path dossier = b.dossier / "sons";
  fs::create_directories(dossier);
  Processus vireol(b, {});
  ASSERT_TRUE(attendre(instance_prete, 60s)) << vireol.erreurs();
  for (const std::string nom : {"-tab\tet\nligne", "caf\xE9"}) {
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.5", "-f",
                               "wav", (dossier / (nom + ".wav")).string()}), 0);
    auto i = lancer(b, {"--menu", "convertir", "mp3", nom + ".wav"}, dossier);
    EXPECT_EQ(i.code, 0) << i.erreurs;
    EXPECT_TRUE(attendre([&] { return fs::exists(dossier / (nom + ".mp3")); }, 90s))
        << testing::PrintToString(nom) << vireol.erreurs();
  }
  vireol.signaler(SIGTERM);
  EXPECT_EQ(vireol.fin(30s), 0);
}

// With a private folder that is not ours, nothing can be handed over: the launch says why,
// carries its request out itself and then ends, leaving no resident copy behind.
TEST(Programme, SansDossierPriveLaDemandeEstFaiteSurPlace) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
  Banc b;
  b.affichage = true;
  fs::create_directories(b.dossier / "ailleurs");
  fs::create_directory_symlink(b.dossier / "ailleurs", b.execution / "vireol");
  const fs::path journal = b.dossier / "journal";
  const fs::path son = b.dossier / "son.wav";
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.5", son.string()}), 0);
  Processus lancement(b, {"--menu", "convertir", "mp3", son.string()}, {},
                      {"VIREOL_JOURNAL=" + journal.string()});
  EXPECT_EQ(lancement.fin(120s), 0) << lancement.erreurs();
  EXPECT_TRUE(fs::exists(b.dossier / "son.mp3"));
  const std::string attendu = "Vireol : dossier privé " + (b.execution / "vireol").string() +
                              " refusé : c'est un lien symbolique ; pas de lancement unique : les"
                              " lancements suivants ne seront pas remis à celui-ci";
  const std::string erreurs = lancement.erreurs();
  EXPECT_EQ(erreurs.substr(0, erreurs.find('\n')), attendu);
  EXPECT_EQ(erreurs.find(attendu, 1), std::string::npos);  // said once
  EXPECT_NE(lire_fichier(journal).find(attendu), std::string::npos);
  EXPECT_TRUE(fs::is_empty(b.dossier / "ailleurs"));
}

// The web engine's remote inspector stays closed, whatever the environment asks.
TEST(Programme, InspecteurDistantFerme) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  // A free port: taken, read, let go.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
  socklen_t taille = sizeof adresse;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &taille);
  ::close(s);
  const int port = ntohs(adresse.sin_port);
  Banc b;
  b.affichage = true;
  Processus vireol(b, {}, {}, {"WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:" + std::to_string(port),
                               "WEBKIT_INSPECTOR_SERVER=127.0.0.1:" + std::to_string(port),
                               "VIREOL_BANC_PRET=1"});
  ASSERT_TRUE(attendre([&] { return vireol.erreurs().find("vireol: prêt\n") != std::string::npos; }, 60s))
      << vireol.erreurs();
  // Both pages have loaded, so the engine and its web process run: nothing listens on the port.
  int c = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(::connect(c, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
  ::close(c);
  vireol.signaler(SIGTERM);
  EXPECT_EQ(vireol.fin(30s), 0);
}

// The text of a file of /proc, empty when it cannot be read.
std::string lire_proc(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Installed into a prefix, the program runs from there: it starts, its web process loads the
// media element from the prefix and a conversion loads its module from there, not from the build
// folder.
TEST(Programme, InstalleIlTrouveTout) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  Banc installation;
  const fs::path prefixe = installation.dossier / "prefixe";
  installation.programme = VIREOL_CMAKE;
  auto i = lancer(installation, {"--install", VIREOL_CONSTRUCTION, "--prefix", prefixe.string()});
  ASSERT_EQ(i.code, 0) << i.sortie << i.erreurs;
  const fs::path dossier = prefixe / "libexec" / "vireol";
  EXPECT_TRUE(fs::is_symlink(prefixe / "bin" / "vireol"));
  EXPECT_EQ(fs::canonical(prefixe / "bin" / "vireol"), fs::canonical(dossier / "vireol"));
  for (const char* f : {"vireol-application", "modules/vireol-svg", "modules/vireol-analyse",
                        "modules/vireol-reconnaissance", "modules/libvireol_http.so",
                        "gstreamer/libgstvireolfichier.so"})
    EXPECT_TRUE(fs::is_regular_file(dossier / f)) << f;

  Banc b;
  b.affichage = true;
  b.programme = (prefixe / "bin" / "vireol").string();
  Processus vireol(b, {}, {}, {"VIREOL_BANC_PRET=1"});
  ASSERT_TRUE(attendre([&] { return vireol.erreurs().find("vireol: prêt\n") != std::string::npos; }, 60s))
      << vireol.erreurs();
  const fs::path image = b.dossier / "dessin.svg";
  {
    std::ofstream(image) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">)"
                            R"(<rect width="40" height="30" fill="teal"/></svg>)";
  }
  EXPECT_EQ(lancer(b, {"--menu", "convertir", "pdf", image.string()}).code, 0);
  EXPECT_TRUE(attendre([&] { return fs::exists(b.dossier / "dessin.pdf"); }, 90s)) << vireol.erreurs();

  // The program's process and its web processes, found by what they run and their variables.
  const std::string programme = fs::canonical(dossier / "vireol-application").string();
  const std::string element = "GST_PLUGIN_PATH=" + (dossier / "gstreamer").string();
  std::string cartes;
  bool element_du_prefixe = false;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::error_code ec;
    if (fs::read_symlink(e.path() / "exe", ec) == programme) cartes += lire_proc(e.path() / "maps");
    std::string env = lire_proc(e.path() / "environ");
    for (std::size_t debut = 0, fin; debut < env.size(); debut = fin + 1) {
      fin = env.find('\0', debut);
      if (fin == std::string::npos) fin = env.size();
      if (env.compare(debut, fin - debut, element) == 0 ||
          env.compare(debut, element.size() + 1, element + ":") == 0)
        element_du_prefixe = true;
    }
  }
  // The SVG renderer ran as a program of its own: librsvg never entered the program's process.
  EXPECT_FALSE(cartes.empty());
  EXPECT_EQ(cartes.find("librsvg"), std::string::npos);
  EXPECT_EQ(cartes.find(VIREOL_CONSTRUCTION), std::string::npos);
  EXPECT_TRUE(element_du_prefixe);
  vireol.signaler(SIGTERM);
  EXPECT_EQ(vireol.fin(30s), 0);
}


// A program of the desktop (a window manager, a compositor, a bus) for the time of a test,
// stopped by its id.
class Auxiliaire {
 public:
  explicit Auxiliaire(V arguments) {
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Auxiliaire(const Auxiliaire&) = delete;
  Auxiliaire& operator=(const Auxiliaire&) = delete;
  ~Auxiliaire() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool lance() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A D-Bus session of the test's own, with a StatusNotifier watcher that records the items
// registered with it. Its calls are answered while the test's main context turns.
class BusAvecVeilleur {
 public:
  explicit BusAvecVeilleur(const fs::path& dossier)
      : adresse_("unix:path=" + (dossier / "bus").string()),
        demon_(V{"dbus-daemon", "--session", "--nofork", "--address=" + adresse_}) {
    // The socket's file exists from the daemon's bind, a moment before it listens: a loaded
    // machine has been seen to refuse the first connection.
    attendre([&] {
      if (!fs::exists(dossier / "bus")) return false;
      connexion_ = g_dbus_connection_new_for_address_sync(
          adresse_.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      return connexion_ != nullptr;
    }, 30s);
    if (!connexion_) return;
    noeud_ = g_dbus_node_info_new_for_xml(R"(<node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
      <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
      <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
      <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
      <property name="ProtocolVersion" type="i" access="read"/>
      </interface></node>)", nullptr);
    static const GDBusInterfaceVTable table{
        [](GDBusConnection*, const gchar* envoyeur, const gchar*, const gchar*, const gchar* methode,
           GVariant* parametres, GDBusMethodInvocation* appel, gpointer d) {
          if (g_strcmp0(methode, "RegisterStatusNotifierItem") == 0) {
            const gchar* chemin = nullptr;
            g_variant_get(parametres, "(&s)", &chemin);
            static_cast<BusAvecVeilleur*>(d)->items_.push_back(std::string(envoyeur) + chemin);
          }
          g_dbus_method_invocation_return_value(appel, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* nom, GError**,
           gpointer) -> GVariant* {
          if (g_strcmp0(nom, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
          if (g_strcmp0(nom, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          return g_variant_new_strv(nullptr, 0);
        },
        nullptr, {}};
    objet_ = g_dbus_connection_register_object(connexion_, "/StatusNotifierWatcher",
                                               noeud_->interfaces[0], &table, this, nullptr, nullptr);
    nom_ = g_bus_own_name_on_connection(
        connexion_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer d) { static_cast<BusAvecVeilleur*>(d)->acquis_ = true; },
        nullptr, this, nullptr);
    attendre([&] { return tourner(), acquis_; }, 30s);
  }
  BusAvecVeilleur(const BusAvecVeilleur&) = delete;
  BusAvecVeilleur& operator=(const BusAvecVeilleur&) = delete;
  ~BusAvecVeilleur() {
    if (nom_) g_bus_unown_name(nom_);
    if (objet_) g_dbus_connection_unregister_object(connexion_, objet_);
    if (connexion_) {
      g_dbus_connection_close_sync(connexion_, nullptr, nullptr);
      g_object_unref(connexion_);
    }
    if (noeud_) g_dbus_node_info_unref(noeud_);
    tourner();
  }
  bool pret() const { return acquis_; }
  std::string variable() const { return "DBUS_SESSION_BUS_ADDRESS=" + adresse_; }
  // The items registered so far, as the sender's name followed by the item's path.
  const std::vector<std::string>& items() {
    tourner();
    return items_;
  }
  // The menu layout an item exports, printed (empty when it cannot be read).
  std::string menu(const std::string& item) {
    const auto [nom, menu] = menu_de(item);
    g_autoptr(GVariant) disposition = disposition_de(nom, menu);
    if (!disposition) return {};
    g_autofree gchar* texte = g_variant_print(disposition, FALSE);
    return texte;
  }
  // Chooses the item's menu entry labelled `libelle`, as a tray host does on a click: false when
  // no such entry is there or the item does not take the event.
  bool choisir(const std::string& item, const std::string& libelle) {
    const auto [nom, menu] = menu_de(item);
    g_autoptr(GVariant) disposition = disposition_de(nom, menu);
    if (!disposition) return false;
    g_autoptr(GVariant) racine = g_variant_get_child_value(disposition, 1);
    const auto id = id_entree(racine, libelle);
    if (!id) return false;
    g_autoptr(GVariant) reponse = g_dbus_connection_call_sync(
        connexion_, nom.c_str(), menu.c_str(), "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    return reponse != nullptr;
  }

 private:
  static void tourner() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  // The bus name of an item and the path of the menu it exports ("" when it cannot be read).
  std::pair<std::string, std::string> menu_de(const std::string& item) {
    const auto barre = item.find('/');
    const std::string nom = item.substr(0, barre), chemin = item.substr(barre);
    g_autoptr(GVariant) propriete = g_dbus_connection_call_sync(
        connexion_, nom.c_str(), chemin.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!propriete) return {nom, ""};
    g_autoptr(GVariant) valeur = nullptr;
    g_variant_get(propriete, "(v)", &valeur);
    if (!g_variant_is_of_type(valeur, G_VARIANT_TYPE_OBJECT_PATH)) return {nom, ""};
    return {nom, g_variant_get_string(valeur, nullptr)};
  }
  // The whole layout of that menu, (u(ia{sv}av)), or null.
  GVariant* disposition_de(const std::string& nom, const std::string& menu) {
    if (menu.empty()) return nullptr;
    return g_dbus_connection_call_sync(
        connexion_, nom.c_str(), menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
        G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  }
  // The id of the entry labelled `libelle` in a dbusmenu layout (ia{sv}av), at any depth.
  static std::optional<int32_t> id_entree(GVariant* entree, const std::string& libelle) {
    int32_t id = 0;
    g_autoptr(GVariant) proprietes = nullptr;
    g_autoptr(GVariant) enfants = nullptr;
    g_variant_get(entree, "(i@a{sv}@av)", &id, &proprietes, &enfants);
    const gchar* texte = nullptr;
    if (g_variant_lookup(proprietes, "label", "&s", &texte) && texte == libelle) return id;
    for (gsize i = 0; i < g_variant_n_children(enfants); ++i) {
      g_autoptr(GVariant) boite = g_variant_get_child_value(enfants, i);
      g_autoptr(GVariant) enfant = g_variant_get_variant(boite);
      if (auto trouve = id_entree(enfant, libelle)) return trouve;
    }
    return std::nullopt;
  }
  std::string adresse_;
  Auxiliaire demon_;
  GDBusConnection* connexion_ = nullptr;
  GDBusNodeInfo* noeud_ = nullptr;
  guint objet_ = 0, nom_ = 0;
  bool acquis_ = false;
  std::vector<std::string> items_;
};

// What the screen shows in a box: how many colours, and whether the wheel's accent (the
// hovered sector's orange) or the badge's light fill is among them.
struct Apercu {
  size_t couleurs = 0;
  bool accent = false;
  bool clair = false;
};

Apercu apercu(int x, int y, int largeur, int hauteur) {
  Apercu a;
  std::set<uint32_t> couleurs;
  for (uint32_t p : tests::pixels_ecran(x, y, largeur, hauteur)) {
    couleurs.insert(p);
    int r = int(p >> 16 & 0xff), g = int(p >> 8 & 0xff), b = int(p & 0xff);
    a.accent = a.accent || (r >= 0xf0 && g >= 0x40 && g <= 0x64 && b <= 0x20);
    a.clair = a.clair || (r >= 0xf0 && g >= 0xf0 && b >= 0xf0);
  }
  a.couleurs = couleurs.size();
  return a;
}

// The pointer's place for these tests: the wheel is centred on it, the badge 44 pixels below.
constexpr int pointeur_x = 640, pointeur_y = 500;

// A drawn wheel around the pointer: its disc (radius 126) in more than 200 colours (the labels,
// icons and petals' gradients), the first home sector hovered in its orange.
bool roue_dessinee() {
  Apercu a = apercu(pointeur_x - 126, pointeur_y - 126, 252, 252);
  return a.couleurs > 200 && a.accent;
}

// A drawn badge under the pointer: its pill's light fill with text in it (a black pill without
// text is a single colour).
bool pastille_dessinee() {
  Apercu a = apercu(pointeur_x - 110, pointeur_y + 44 + 10, 220, 36);
  return a.couleurs > 40 && a.clair;
}

std::string decrire(const Apercu& a) {
  return std::to_string(a.couleurs) + " couleurs" + (a.accent ? ", accent" : "") + (a.clair ? ", clair" : "");
}

// The first wheel and the first badge of a cold launch are drawn, under no window manager,
// openbox, and openbox with picom: `vireol --roue <file>` shows the home wheel with its
// labels; `vireol --menu convertir opus <file>` shows its badge with its text. Before the wheel's page
// listened, the state sent to it was lost and the window shown unpainted, for good. The display
// answers other clients all along (the wheel held the server as it grew, for seconds under picom).
TEST(Programme, PremiereRoueEtPremierePastilleDessinees) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  for (const char* p : {"ffmpeg", "openbox", "picom"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode == 0 ? "sans gestionnaire" : mode == 1 ? "openbox" : "openbox et picom");
    std::unique_ptr<Auxiliaire> gestionnaire, compositeur;
    if (mode >= 1) {
      gestionnaire = std::make_unique<Auxiliaire>(V{"openbox"});
      ASSERT_TRUE(attendre([] { return tests::selection_prise("WM_S0"); }, 30s));
    }
    if (mode == 2) {
      compositeur = std::make_unique<Auxiliaire>(V{"picom", "--config", "/dev/null"});
      ASSERT_TRUE(attendre([] { return tests::selection_prise("_NET_WM_CM_S0"); }, 30s));
    }
    tests::placer_pointeur(pointeur_x, pointeur_y);
    {
      Banc b;
      b.affichage = true;
      const fs::path wav = b.dossier / "son.wav";
      ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", wav.string()}), 0);
      tests::VeilleAffichage veille;
      Processus vireol(b, {"--roue", "son.wav"}, b.dossier.chemin(), {"NO_AT_BRIDGE=1"});
      EXPECT_TRUE(attendre(roue_dessinee, 20s))
          << decrire(apercu(pointeur_x - 126, pointeur_y - 126, 252, 252)) << "\n" << vireol.erreurs();
      // Its growth seen to its end.
      std::this_thread::sleep_for(500ms);
      EXPECT_LT(veille.arreter(), tests::lecture_ecran_max) << vireol.erreurs();
      EXPECT_LT(veille.pire_hors_attente(), tests::lecture_ecran_max_hors_attente) << vireol.erreurs();
      vireol.signaler(SIGTERM);
      EXPECT_EQ(vireol.fin(30s), 0);
    }
    {
      Banc b;
      b.affichage = true;
      // Ten minutes of sound: the conversion runs for seconds, its badge with it.
      const fs::path wav = b.dossier / "son.wav";
      ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=600:sample_rate=8000",
                                 wav.string()}),
                0);
      Processus vireol(b, {"--menu", "convertir", "opus", "son.wav"}, b.dossier.chemin(), {"NO_AT_BRIDGE=1"});
      // Watched often: the badge of a finished conversion goes after a few seconds.
      EXPECT_TRUE(attendre(pastille_dessinee, 20s)) << vireol.erreurs();
      EXPECT_TRUE(attendre([&] { return fs::exists(b.dossier / "son.opus"); }, 60s));
      vireol.signaler(SIGTERM);
      EXPECT_EQ(vireol.fin(30s), 0);
    }
  }
}

// A start with a request registers its tray item with the session's StatusNotifier watcher, as
// a plain start does, within a few seconds. The indicator library sometimes learns the watcher's
// owner before its own session bus has arrived ("g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION
// (connection)' failed") and then never registers the item; the last starts force that order by
// preloading a library that hands the indicator its bus half a second late.
TEST(Programme, PlateauInscritAuDemarrageAvecDemande) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  for (const char* p : {"ffmpeg", "dbus-daemon"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  for (int essai = 0; essai < 7; ++essai) {
    const bool tardif = essai >= 5;
    SCOPED_TRACE(tardif ? "bus de l'indicateur tardif" : "démarrage ordinaire");
    Banc b;
    b.affichage = true;
    BusAvecVeilleur bus(b.dossier.chemin());
    ASSERT_TRUE(bus.pret());
    const fs::path wav = b.dossier / "son.wav";
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", wav.string()}), 0);
    V env{bus.variable(), "NO_AT_BRIDGE=1"};
    if (tardif) {
      env.push_back(std::string("LD_PRELOAD=") + VIREOL_BUS_INDICATEUR_TARDIF);
      env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");  // a sanitized build
    }
    Processus vireol(b, {"--roue", "son.wav"}, b.dossier.chemin(), env);
    EXPECT_TRUE(attendre([&] { return !bus.items().empty(); }, 20s))
        << "tray item not registered\n" << vireol.erreurs();
    // The registered item is the one whose menu reaches "Quitter".
    if (!bus.items().empty()) {
      EXPECT_NE(bus.menu(bus.items().back()).find("Quitter"), std::string::npos);
    }
    vireol.signaler(SIGTERM);
    EXPECT_EQ(vireol.fin(30s), 0);
    // The late bus did put the library in the order that loses the registration.
    if (tardif) {
      EXPECT_NE(vireol.erreurs().find("G_IS_DBUS_CONNECTION"), std::string::npos);
    }
  }
}

// The live processes named `nom` (any name when empty) whose command line names `chemin`.
std::vector<pid_t> processus_nommant(const fs::path& chemin, const std::string& nom = {}) {
  std::vector<pid_t> liste;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string n = e.path().filename();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!nom.empty() && lire_fichier(e.path() / "comm") != nom + "\n") continue;
    if (lire_fichier(e.path() / "cmdline").find(chemin.string()) != std::string::npos)
      liste.push_back(std::stoi(n));
  }
  return liste;
}

// Quitting during a conversion ("Quitter Vireol" in the tray, SIGTERM, SIGINT) cancels it at
// once: the process ends with code 0 long before the conversion could (its FFmpeg reads the
// two-minute clip at its own pace, so it runs for two minutes at least), and leaves nothing: no
// output, no reserved name or temporary beside the clip, no work folder, no journal, no program.
TEST(Programme, QuitterAnnuleLaConversionEnCours) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  for (const char* p : {"ffmpeg", "dbus-daemon"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  for (const std::string facon : {"plateau", "SIGTERM", "SIGINT"}) {
    SCOPED_TRACE(facon);
    Banc b;
    b.affichage = true;
    BusAvecVeilleur bus(b.dossier.chemin());
    ASSERT_TRUE(bus.pret());
    // The conversion's FFmpeg reads its input at the clip's own rate.
    DossierTemporaire outils;
    tests::script(outils, "ffmpeg/ffmpeg", "exec ffmpeg -re \"$@\"");
    const fs::path clips = b.dossier / "clips", clip = clips / "long.mkv";
    fs::create_directories(clips);
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                               "testsrc2=size=160x120:rate=10", "-t", "120", "-c:v", "libx264",
                               "-preset", "ultrafast", clip.string()}),
              0);
    const fs::path etat = b.dossier / "etat";  // where the reservations are journalled
    const V env{bus.variable(), "NO_AT_BRIDGE=1", "VIREOL_BIN=" + outils.chemin().string(),
                "XDG_STATE_HOME=" + etat.string()};
    Processus vireol(b, {"--menu", "convertir", "webm", clip.string()}, b.dossier.chemin(), env);
    // Under way: FFmpeg writes in the run's folder beside the temporary name.
    ASSERT_TRUE(attendre(
        [&] {
          return !processus_nommant(clip, "ffmpeg").empty() &&
                 fs::exists(clips / "long.vireol-tmp.webm.vireol-travail");
        },
        60s))
        << vireol.erreurs();
    if (facon == "plateau") {
      ASSERT_TRUE(attendre([&] { return !bus.items().empty(); }, 20s)) << vireol.erreurs();
      ASSERT_TRUE(bus.choisir(bus.items().back(), "Quitter Vireol"));
    } else {
      vireol.signaler(facon == "SIGTERM" ? SIGTERM : SIGINT);
    }
    const pid_t pid = vireol.pid();
    int code = -1;
    EXPECT_TRUE(attendre([&] { return (code = vireol.fin(0s)) != -1; })) << vireol.erreurs();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(processus_nommant(clips), std::vector<pid_t>{});
    const auto entrees = [](const fs::path& dossier) {
      V noms;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dossier, ec)) noms.push_back(e.path().filename());
      std::sort(noms.begin(), noms.end());
      return noms;
    };
    EXPECT_EQ(entrees(clips), V{"long.mkv"});
    EXPECT_EQ(entrees(etat / "vireol"), V{});
    const std::string travail = "vireol-travail-" + std::to_string(pid) + "-";
    for (const auto& nom : entrees(fs::temp_directory_path()))
      EXPECT_FALSE(nom.starts_with(travail)) << nom;
  }
}

// A request handed over while the instance is still starting (a plain launch and a "--roue"
// launch at the same moment) shows the drawn wheel too.
TEST(Programme, DemandeRemisePendantLeDemarrage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
  tests::placer_pointeur(pointeur_x, pointeur_y);
  Banc b;
  b.affichage = true;
  const fs::path wav = b.dossier / "son.wav";
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", wav.string()}), 0);
  const fs::path journal = b.dossier / "journal";
  const V env{"NO_AT_BRIDGE=1", "VIREOL_JOURNAL=" + journal.string()};
  Processus instance(b, {}, b.dossier.chemin(), env);
  Processus demande(b, {"--roue", "son.wav"}, b.dossier.chemin(), env, "-demande");
  EXPECT_TRUE(attendre(roue_dessinee, 30s))
      << decrire(apercu(pointeur_x - 126, pointeur_y - 126, 252, 252)) << "\n"
      << instance.erreurs() << demande.erreurs() << "\n" << (fs::exists(journal) ? lire_fichier(journal) : "");
  demande.signaler(SIGTERM);
  instance.signaler(SIGTERM);
  demande.fin(30s);
  instance.fin(30s);
}

// Another application's window (a script of bench/ run with the system's Python), its lines
// read from a file; stopped by its id.
class AutreApplication {
 public:
  AutreApplication(const std::string& script, const V& arguments, const fs::path& lignes) : lignes_(lignes) {
    V tous{"/usr/bin/python3", std::string(VIREOL_RACINE) + "/bench/" + script};
    tous.insert(tous.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : tous) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, lignes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  AutreApplication(const AutreApplication&) = delete;
  AutreApplication& operator=(const AutreApplication&) = delete;
  ~AutreApplication() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool a_dit(const std::string& ligne) const { return lire_fichier(lignes_).find(ligne + "\n") != std::string::npos; }
  // Its lines so far.
  V lignes() const {
    V r;
    std::istringstream flux(lire_fichier(lignes_));
    for (std::string l; std::getline(flux, l);) r.push_back(l);
    return r;
  }

 private:
  fs::path lignes_;
  pid_t pid_ = -1;
};

// Another application's window that drags a file (bench/source_glisser.py): its lines "prête",
// "glisse", "fin".
class SourceGlisser : public AutreApplication {
 public:
  SourceGlisser(const fs::path& fichier, int x, int y, const fs::path& lignes)
      : AutreApplication("source_glisser.py", {fichier.string(), std::to_string(x), std::to_string(y)}, lignes) {}
};

int xdotool(const V& arguments) {
  V a{"xdotool"};
  a.insert(a.end(), arguments.begin(), arguments.end());
  return tests::executer(a);
}

// The home wheel around the pointer, drawn (more than 200 colours in its disc).
bool roue_montree() { return apercu(pointeur_x - 126, pointeur_y - 126, 252, 252).couleurs > 200; }
// No wheel around the pointer: the screen's single background colour there.
bool roue_cachee() { return apercu(pointeur_x - 126, pointeur_y - 126, 252, 252).couleurs <= 2; }

// A file dragged from another application: the wheel key opens the wheel, Esc closes it, the
// wheel key opens it again while the button is still held, and the file dropped on a sector of
// the conversions wheel (reached through the home wheel's "CONVERTIR", on the left) is
// converted. The source sends its file list when it enters the wheel's drop layer, and took the
// layer shown again for the one it had entered: the wheel opened again had no file, no drop.
TEST(Programme, RouvertureDansLeMemeGlisser) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  for (const char* p : {"ffmpeg", "xdotool"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  if (tests::executer({"/usr/bin/python3", "-c", "import gi; gi.require_version('Gtk', '3.0')"}) != 0)
    GTEST_SKIP() << "GTK de Python absent";
  Banc b;
  b.affichage = true;
  const fs::path wav = b.dossier / "son.wav";
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", wav.string()}), 0);
  const fs::path journal = b.dossier / "journal";
  Processus vireol(b, {}, b.dossier.chemin(),
                   {"NO_AT_BRIDGE=1", "VIREOL_BANC_PRET=1", "VIREOL_ACCEPTER_INJECTE=1", "VIREOL_JOURNAL=" + journal.string()});
  ASSERT_TRUE(attendre([&] { return vireol.erreurs().find("vireol: prêt\n") != std::string::npos; }, 60s))
      << vireol.erreurs();
  SourceGlisser source(wav, 100, 100, b.dossier / "source");
  ASSERT_TRUE(attendre([&] { return source.a_dit("prête"); }, 20s));
  auto diagnostic = [&] { return vireol.erreurs() + "\n" + (fs::exists(journal) ? lire_fichier(journal) : ""); };

  // The drag begins on the source's window, past GTK's threshold, and goes to the pointer's place.
  ASSERT_EQ(xdotool({"mousemove", "200", "200"}), 0);
  ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
  for (int pas = 1; pas <= 20 && !source.a_dit("glisse"); ++pas) {
    xdotool({"mousemove", std::to_string(200 + 3 * pas), std::to_string(200 + 3 * pas)});
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(source.a_dit("glisse"));
  for (int pas = 1; pas <= 10; ++pas) {
    xdotool({"mousemove", std::to_string(260 + (pointeur_x - 260) * pas / 10),
             std::to_string(260 + (pointeur_y - 260) * pas / 10)});
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(xdotool({"key", "Alt_L"}), 0);
  ASSERT_TRUE(attendre(roue_montree, 10s)) << diagnostic();
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(xdotool({"key", "Escape"}), 0);
  ASSERT_TRUE(attendre(roue_cachee, 10s)) << diagnostic();
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(xdotool({"key", "Alt_L"}), 0);
  ASSERT_TRUE(attendre(roue_montree, 10s)) << diagnostic();
  // From the centre onto "CONVERTIR": the conversions wheel; dropped on its sector there.
  for (int pas = 1; pas <= 10; ++pas) {
    xdotool({"mousemove", std::to_string(pointeur_x - 9 * pas), std::to_string(pointeur_y)});
    std::this_thread::sleep_for(30ms);
  }
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
  auto sorties = [&] {
    V r;
    for (const auto& e : fs::directory_iterator(b.dossier.chemin()))
      if (e.path().stem() == "son" && e.path().extension() != ".wav") r.push_back(e.path().filename());
    return r;
  };
  EXPECT_TRUE(attendre([&] { return !sorties().empty(); }, 60s)) << diagnostic();
  vireol.signaler(SIGTERM);
  EXPECT_EQ(vireol.fin(30s), 0);
}

// With a text entry of another application focused, `vireol --roue son.wav` starts while the
// arrows, Home, End and the wheel key are typed: each key reaches the entry or the wheel (its
// journal's "avalée true"), never both; the entry gets the keys typed until the wheel has taken
// the keyboard, and none after. Keys typed while the wheel came on screen moved the entry's
// cursor and the wheel's selection both; Alt as the wheel key went to both however late it came.
TEST(Programme, ToucheALEntreeOuALaRoueJamaisAuxDeux) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  for (const char* p : {"ffmpeg", "xdotool"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  if (tests::executer({"/usr/bin/python3", "-c", "import gi; gi.require_version('Gtk', '3.0')"}) != 0)
    GTEST_SKIP() << "GTK de Python absent";
  struct ToucheRoue {
    std::string reglage;  // as the settings name it
    std::string nom;      // as xdotool and GDK name it
    std::string code;     // as the journal writes it
  };
  // A modifier, which a grab takes on its own, and a key of the general table.
  const ToucheRoue touches_roue[] = {{"alt", "Alt_L", "0xa4"}, {"f7", "F7", "0x76"}};
  for (const auto& roue : touches_roue) {
    SCOPED_TRACE("touche de roue " + roue.reglage);
    tests::placer_pointeur(pointeur_x, pointeur_y);
    Banc b;
    b.affichage = true;
    b.dossier.ecrire("config/Vireol/reglages.json", R"({"touche_roue": ")" + roue.reglage + R"("})");
    const fs::path wav = b.dossier / "son.wav";
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", wav.string()}), 0);
    AutreApplication entree("entree_touches.py", {}, b.dossier / "entree");
    ASSERT_TRUE(attendre([&] { return entree.a_dit("prête"); }, 20s));
    ASSERT_EQ(xdotool({"search", "--name", "^entree-vireol$", "windowfocus", "--sync"}), 0);

    const fs::path journal = b.dossier / "journal";
    Processus vireol(b, {"--roue", "son.wav"}, b.dossier.chemin(),
                     {"NO_AT_BRIDGE=1", "VIREOL_ACCEPTER_INJECTE=1", "VIREOL_JOURNAL=" + journal.string()});
    const std::pair<std::string, std::string> touches[] = {
        {"Left", "0x25"}, {"Right", "0x27"}, {"Home", "0x24"}, {"End", "0x23"}, {roue.nom, roue.code}};
    // The keys the wheel took, in order.
    auto prises = [&] {
      V r;
      std::istringstream flux(fs::exists(journal) ? lire_fichier(journal) : "");
      for (std::string l; std::getline(flux, l);)
        for (const auto& [nom, code] : touches)
          if (l.find("touche " + code + " enfoncée") != std::string::npos &&
              l.find("avalée true") != std::string::npos)
            r.push_back(nom);
      return r;
    };
    auto recues = [&] {
      V r = entree.lignes();
      r.erase(std::remove(r.begin(), r.end(), "prête"), r.end());
      return r;
    };
    V tapees;
    // Until the wheel has taken a whole round of the keys, one key every 30 ms.
    bool injectee = true;
    (void)attendre(
        [&] {
          if (prises().size() >= std::size(touches)) return true;
          tapees.push_back(touches[tapees.size() % std::size(touches)].first);
          injectee = xdotool({"key", tapees.back()}) == 0;
          return !injectee;
        },
        60s, [] { std::this_thread::sleep_for(30ms); });
    ASSERT_TRUE(injectee) << tapees.back();
    attendre([&] { return recues().size() + prises().size() >= tapees.size(); }, 5s);
    std::this_thread::sleep_for(500ms);
    const V a_l_entree = recues(), a_la_roue = prises();
    ASSERT_GE(a_la_roue.size(), std::size(touches)) << vireol.erreurs();
    V ensemble = a_l_entree;
    ensemble.insert(ensemble.end(), a_la_roue.begin(), a_la_roue.end());
    EXPECT_EQ(ensemble, tapees) << a_l_entree.size() << " à l'entrée, " << a_la_roue.size() << " à la roue\n"
                                << lire_fichier(journal);
    vireol.signaler(SIGTERM);
    EXPECT_EQ(vireol.fin(30s), 0);
  }
}

// The wheel's window at its place around the pointer, painted: its disc is neither the black
// of an unpainted window nor missing (the screen's black there).
bool roue_peinte_a_sa_place() {
  const auto disque = tests::pixels_ecran(pointeur_x - 80, pointeur_y - 80, 160, 160);
  const auto noirs = std::count(disque.begin(), disque.end(), 0u);
  return !disque.empty() && noirs * 2 < std::ssize(disque);
}

// Starts under load, as a loaded desktop has it: a window manager, other programs' web
// processes (four other instances of this one, each in a session of its own), memory, disk and
// processor pressure. A plain launch and a "--roue" launch at the same moment, again and again:
// each start becomes ready (a page load that never ended kept it from it), and its wheel comes
// painted to its place around the pointer, none left mapped out of sight, where it would take
// the keys unseen (its page, shown out of sight to paint first, took itself for hidden there
// and painted nothing: the wheel stayed out of sight, or came black).
// The load is what brings out a page load that never finishes: in about one start in fifty to
// a hundred here, the badge's page committed and went no further, the wheel's at times never
// started; the load watch is what gets them through. The other instances are running before the
// first start, as on such a desktop, and are starts that become ready too: started at the same
// moment as the first, five starts shared the loaded processors, and the first one's program had
// not made its windows after 25 s.
TEST(Programme, DemarragesSousCharge) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  for (const char* p : {"ffmpeg", "openbox", "stress-ng"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  Auxiliaire gestionnaire(V{"openbox"});
  ASSERT_TRUE(attendre([] { return tests::selection_prise("WM_S0"); }, 30s));
  std::vector<std::unique_ptr<Banc>> autres_bancs;
  std::vector<std::unique_ptr<Processus>> autres;
  for (int i = 0; i < 4; ++i) {
    autres_bancs.push_back(std::make_unique<Banc>());
    autres_bancs.back()->affichage = true;
    autres.push_back(std::make_unique<Processus>(*autres_bancs.back(), V{}, fs::path{},
                                                 V{"NO_AT_BRIDGE=1", "VIREOL_BANC_PRET=1"}));
  }
  Banc charge;
  Auxiliaire stress(V{"stress-ng", "--quiet", "--temp-path", charge.dossier.chemin().string(), "--cpu", "4",
                      "--vm", "2", "--vm-bytes", "5%", "--hdd", "1", "--hdd-bytes", "64m", "--io", "2",
                      "--timeout", "600s"});
  ASSERT_TRUE(stress.lance());
  for (const auto& autre : autres)
    ASSERT_TRUE(attendre([&] { return autre->erreurs().find("vireol: prêt\n") != std::string::npos; }, 120s))
        << autre->erreurs();
  tests::placer_pointeur(pointeur_x, pointeur_y);
  for (int essai = 0; essai < 20; ++essai) {
    SCOPED_TRACE("démarrage " + std::to_string(essai + 1));
    Banc b;
    b.affichage = true;
    const fs::path wav = b.dossier / "son.wav";
    ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", wav.string()}), 0);
    const fs::path journal = b.dossier / "journal";
    const V env{"NO_AT_BRIDGE=1", "VIREOL_BANC_PRET=1", "VIREOL_JOURNAL=" + journal.string()};
    Processus instance(b, {}, b.dossier.chemin(), env);
    Processus demande(b, {"--roue", "son.wav"}, b.dossier.chemin(), env, "-demande");
    // With the journal (page loads asked again, the wheel's wait for its paint) on a failure.
    auto erreurs = [&] {
      return instance.erreurs() + demande.erreurs() + "\n" + (fs::exists(journal) ? lire_fichier(journal) : "");
    };
    EXPECT_TRUE(attendre([&] { return erreurs().find("vireol: prêt\n") != std::string::npos; }, 30s))
        << erreurs();
    EXPECT_TRUE(attendre(roue_peinte_a_sa_place, 10s))
        << decrire(apercu(pointeur_x - 126, pointeur_y - 126, 252, 252)) << "\n" << erreurs();
    EXPECT_EQ(tests::fenetres_visibles_en(-4000, -4000), 0) << erreurs();
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace vireol
