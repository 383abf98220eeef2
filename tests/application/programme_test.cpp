// The program `vireol` as a process: how each launch ends, with a private HOME, configuration
// (the registry lives there) and runtime folder per test.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <thread>

#include "fenetres_x11.hpp"
#include "commun/fixtures.hpp"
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
    ASSERT_FALSE(instance_unique(std::nullopt));
    ASSERT_NE(EVENEMENT_INSTANCE.load(), nullptr);
    if (avant) ::setenv("XDG_RUNTIME_DIR", garde.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
  }
};

class Processus {
 public:
  Processus(const Banc& banc, const V& arguments) : sortie_(banc.dossier / "sortie"), erreurs_(banc.dossier / "erreurs") {
    auto env = banc.environnement();
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    V args{VIREOL_PROGRAMME};
    args.insert(args.end(), arguments.begin(), arguments.end());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, sortie_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, erreurs_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
    auto limite = std::chrono::steady_clock::now() + delai;
    while (pid_ > 0) {
      int statut = 0;
      pid_t r = ::waitpid(pid_, &statut, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
      }
      if (std::chrono::steady_clock::now() > limite) return -1;
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  void signaler(int s) { if (pid_ > 0) ::kill(pid_, s); }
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

Issue lancer(const Banc& banc, const V& arguments) {
  Processus p(banc, arguments);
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
  // Without a display the shell cannot start: one line, code 101. A switch in another letter
  // case is no switch and leads there too.
  for (const V& arguments : {V{}, V{"--INSCRIRE-MENU"}, V{"--Desinscrire-menu"}}) {
    Banc b;
    auto i = lancer(b, arguments);
    EXPECT_EQ(i.code, 101);
    EXPECT_EQ(i.erreurs, ECHEC_AFFICHAGE);
    EXPECT_EQ(i.sortie, "");
    EXPECT_FALSE(menu_inscrit(b));
  }
}

TEST(Programme, RemiseAUneInstanceEnCours) {
  Banc b;
  b.devenir_proprietaire();
  // A request is handed over: no window is tried (there is no display), code 0.
  auto i = lancer(b, {"--menu", "outil", "compress", "/tmp/a b.mp4"});
  EXPECT_EQ(i.code, 0);
  EXPECT_EQ(i.sortie + i.erreurs, "");
  std::vector<fs::path> fichiers;
  for (const auto& e : fs::directory_iterator(b.demandes())) fichiers.push_back(e.path());
  ASSERT_EQ(fichiers.size(), 1u);
  EXPECT_EQ(fichiers[0].extension(), ".txt");
  EXPECT_EQ(lire_fichier(fichiers[0]), "--menu\toutil\tcompress\t/tmp/a b.mp4");
  // Without a request the launch becomes a full instance of its own.
  i = lancer(b, {});
  EXPECT_EQ(i.code, 101);
  EXPECT_EQ(i.erreurs, ECHEC_AFFICHAGE);
}

TEST(Programme, FumeeSousXvfb) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  Banc b;
  b.affichage = true;
  Processus vireol(b, {});
  using F = std::tuple<int, int, bool>;
  auto presentes = [&] {
    auto f = tests::fenetres_nommees("Vireol");
    return std::count(f.begin(), f.end(), F{300, 300, false}) == 1 &&
           std::count(f.begin(), f.end(), F{260, 56, false}) == 1;
  };
  auto limite = std::chrono::steady_clock::now() + 60s;
  while (!presentes() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(presentes()) << vireol.erreurs();

  // A later launch hands its request over and the running instance takes it.
  auto i = lancer(b, {"--roue", "/tmp/photo.png"});
  EXPECT_EQ(i.code, 0);
  auto restantes = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(b.demandes(), ec)) n += e.path().extension() == ".txt";
    return n;
  };
  limite = std::chrono::steady_clock::now() + 20s;
  while (restantes() > 0 && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(restantes(), 0u);

  vireol.signaler(SIGTERM);
  EXPECT_EQ(vireol.fin(30s), 0);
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
  auto limite = std::chrono::steady_clock::now() + 60s;
  while (!prete() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(prete()) << vireol.erreurs();
  auto i = lancer(b, V(argv.begin() + 1, argv.end()));
  EXPECT_EQ(i.code, 0) << i.erreurs;
  const fs::path mp3 = b.dossier / "sons" / "son.mp3";
  const fs::path mp3_autre = b.dossier / "sons" / "l'été \"$HOME\" 50%F.mp3";
  limite = std::chrono::steady_clock::now() + 90s;
  while (!(fs::exists(mp3) && fs::exists(mp3_autre)) && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(fs::exists(mp3)) << vireol.erreurs();
  EXPECT_TRUE(fs::exists(mp3_autre)) << vireol.erreurs();
  vireol.signaler(SIGTERM);
  EXPECT_EQ(vireol.fin(30s), 0);
}

}  // namespace
}  // namespace vireol
