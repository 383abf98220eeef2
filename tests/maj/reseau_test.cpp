// The update area against a local HTTPS server (python3, a certificate made by openssl for this
// run and given as the CA file), with libcurl and the real installer start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "commun/fixtures.hpp"
#include "maj/etat.hpp"
#include "maj/installation.hpp"
#include "maj/minisign.hpp"

// POSIX leaves this declaration to the program. The tests walk the array, which ends with a null
// pointer, to build the environments they pass to the installer and to vireol-banc.
extern char** environ;

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;

// A python3 server on a free port of 127.0.0.1, stopped with the object.
class ServeurLocal {
 public:
  // Blocks until the script has written its port as one line or has closed its output. If the pipe
  // can't be made, pid_ stays -1 and port_ 0, and the fixture's ASSERT_GT on the port reports it.
  ServeurLocal(const fs::path& racine, const std::vector<std::string>& tls) {
    const char* sources = std::getenv("VIREOL_SOURCES");
    std::string script = std::string(sources ? sources : ".") + "/tests/maj/serveur_https.py";
    std::vector<std::string> a{"python3", script, racine.string()};
    a.insert(a.end(), tls.begin(), tls.end());
    int tube[2];
    if (::pipe(tube) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(tube[1], 1);
      ::close(tube[0]);
      ::close(tube[1]);
      // The pointers lead into the strings of `a`, which live until execvp replaces the process
      // image. If exec fails, _exit ends the child without flushing the stdio buffers it shares in
      // copy with the test program.
      std::vector<char*> argv;
      for (auto& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(tube[1]);
    // The parent has closed its own write end by now; otherwise read would never see the end of
    // the pipe if the child died before writing a line.
    std::string ligne;
    char c;
    while (::read(tube[0], &c, 1) == 1 && c != '\n') ligne += c;
    ::close(tube[0]);
    // An empty line gives 0, so a python3 that failed to start shows up as port 0.
    port_ = std::atoi(ligne.c_str());
  }
  ~ServeurLocal() {
    // The test matters: kill with -1, the value of a server that was not started, would signal
    // every process the user may signal. waitpid then reaps the child so that no zombie stays
    // behind.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int statut;
      ::waitpid(pid_, &statut, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Replaces each occurrence of `cle`, searching again from the front after every replacement.
// `valeur` must therefore not contain `cle`, or the loop would not end.
std::string etendre(std::string modele, const std::string& cle, const std::string& valeur) {
  for (std::size_t i; (i = modele.find(cle)) != std::string::npos;) modele.replace(i, cle.size(), valeur);
  return modele;
}

// The servers, the key pair and the served files are made once for the suite, as they are costly;
// the reception folder and the start counter are new for each test.
class MajReseau : public ::testing::Test {
 protected:
  // With a program missing this returns before `d` is set, and SetUp reads that null pointer as
  // the order to skip each test.
  static void SetUpTestSuite() {
    if (!tests::programme_present("minisign") || !tests::programme_present("openssl") ||
        !tests::programme_present("python3"))
      return;
    d = new DossierTemporaire;
    const auto racine = d->chemin() / "racine";
    fs::create_directories(racine);
    // The certificate is self-signed, so ac.pem is both what the server presents and the CA file
    // the client is given. The client reaches the server by IP, hence the IP entry in
    // subjectAltName; -nodes leaves the key without a passphrase.
    ASSERT_EQ(tests::executer({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                               "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                               (d->chemin() / "cle.pem").string(), "-out", (d->chemin() / "ac.pem").string(),
                               "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                               "subjectAltName=IP:127.0.0.1,DNS:localhost"}),
              0);
    https = new ServeurLocal(racine, {(d->chemin() / "ac.pem").string(), (d->chemin() / "cle.pem").string()});
    http = new ServeurLocal(racine, {});
    ASSERT_GT(https->port(), 0);
    ASSERT_GT(http->port(), 0);
    // The port is known only once the server runs, so the manifests, which hold absolute addresses
    // built on `base`, have to be written after this.
    base = "https://127.0.0.1:" + std::to_string(https->port());
    cle = new tests::CleMinisignTest(tests::generer_cle(d->chemin(), "vireol"));

    // The installer: writes its arguments, one a line, to the marker.
    marqueur = d->chemin() / "marqueur";
    // The script writes to a temporary name and renames it, so the marker exists only once it is
    // complete: a test may wait for the file and read it at once. The single argument --passive
    // gives "--passive\n".
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marqueur.string() + ".tmp' && mv '" +
                               marqueur.string() + ".tmp' '" + marqueur.string() + "'\n";
    const auto paquet = d->ecrire("racine/installateur", script);
    const auto signature = tests::signer(*cle, paquet, "vireol version:1.0.0");
    // Same length and same place, one word in capitals: only the content differs from what was
    // signed, not the size.
    std::string modifie = script;
    modifie.replace(modifie.find("printf"), 6, "PRINTF");
    d->ecrire("racine/installateur-modifie", modifie);

    const std::string modele =
        R"({"version": "v1.0.0", "pub_date": "2026-12-01T10:00:00Z", "platforms": {"linux-x86_64": {"url": "@BASE@/@PAQUET@", "signature": "@SIG@"}}})";
    // Every manifest written here carries the signature of the intact installer and version
    // v1.0.0; only the package's address changes. A check thus finds an update in each, and the
    // differences appear at installation.
    auto manifeste = [&](const std::string& nom, const std::string& url_paquet) {
      d->ecrire("racine/" + nom, etendre(etendre(etendre(modele, "@BASE@", base), "@PAQUET@", url_paquet), "@SIG@", signature));
    };
    manifeste("latest.json", "installateur");
    manifeste("modifie.json", "installateur-modifie");
    manifeste("absent.json", "statut/404");
    manifeste("enorme.json", "flot/5000");
    d->ecrire("racine/pas-json.json", "<html>bonjour</html>");
    // Ten bytes over the limit and nothing but spaces: the size must be what refuses it, before
    // any JSON error.
    d->ecrire("racine/gros.json", std::string(PLAFOND_MANIFESTE + 10, ' '));
    // Plain HTTP: the manifest a redirect to http would find.
    d->ecrire("racine/en-clair.json", R"({"version": "9.0.0", "url": "https://h/p", "signature": "S"})");
  }
  // The folder goes last because the servers read from a directory inside it. After a skipped
  // setup the pointers are null, and deleting them does nothing.
  static void TearDownTestSuite() {
    delete https;
    delete http;
    delete cle;
    delete d;
  }
  void SetUp() override {
    if (!d) GTEST_SKIP() << "minisign, openssl or python3 absent";
  }

  // The update area over the real client; `lancements` counts the installer starts.
  PortsMaj ports(const std::string& chemin) {
    PortsMaj p;
    // The running version, 0.2.2, is older than the 1.0.0 of the manifests, so a successful check
    // has something to offer.
    p.config = {base + "/" + chemin, cle->base64, "0.2.2", d->chemin() / "ac.pem"};
    p.http = client_http_curl();
    p.heure = [] { return std::string("21:40"); };
    // This lambda and the next capture the fixture, so the ports must not be used after the test
    // that made them.
    p.dossier_reception = [this]() -> Resultat<fs::path, std::string> { return reception.chemin(); };
    p.lancer = [this](const fs::path& programme, const std::vector<std::string>& arguments) {
      ++lancements;
      std::vector<std::string> env;
      for (char** e = environ; *e; ++e) env.emplace_back(*e);
      return lancer_installateur(programme, arguments, env);
    };
    // _Exit runs no destructors and no atexit handlers, so a forked child ends with the given code
    // and leaves alone the servers and folders that belong to its parent.
    p.terminer = [](int code) { std::_Exit(code); };
    return p;
  }

  static DossierTemporaire* d;
  static ServeurLocal* https;
  static ServeurLocal* http;
  static tests::CleMinisignTest* cle;
  static std::string base;
  static fs::path marqueur;
  DossierTemporaire reception;
  int lancements = 0;
};

DossierTemporaire* MajReseau::d = nullptr;
ServeurLocal* MajReseau::https = nullptr;
ServeurLocal* MajReseau::http = nullptr;
tests::CleMinisignTest* MajReseau::cle = nullptr;
std::string MajReseau::base;
fs::path MajReseau::marqueur;

TEST_F(MajReseau, Verifications) {
  struct Cas {
    std::string chemin;
    std::optional<std::string> disponible;
    std::string erreur;  // part of the text; empty: no error
    bool sans_ac = false;
  } cas[] = {
      {"latest.json", "1.0.0", ""},
      {"statut/204", std::nullopt, ""},
      {"statut/404", std::nullopt, "Vérification impossible : Could not fetch a valid release JSON from the remote"},
      {"pas-json.json", std::nullopt, "Vérification impossible : manifeste illisible : JSON invalide"},
      {"vers-http/" + std::to_string(http->port()) + "/en-clair.json", std::nullopt, "http"},
      {"flot/2000000", std::nullopt, "Vérification impossible : manifeste trop volumineux (plus de 1 Mio)"},
      {"gros.json", std::nullopt, "Vérification impossible : manifeste trop volumineux (plus de 1 Mio)"},
      // The certificate is checked: without the test's CA the server is refused.
      {"latest.json", std::nullopt, "Vérification impossible : SSL", true},
  };
  // Each row gets fresh states, so neither an error nor an available version can carry over from
  // the row before.
  for (const auto& c : cas) {
    EtatsGeres etats;
    PortsMaj p = ports(c.chemin);
    if (c.sans_ac) p.config.fichier_ac.reset();
    etats.gerer<EtatMaj>(std::move(p));
    InfosMaj i = verifier_maj(etats);
    EXPECT_EQ(i.disponible, c.disponible) << c.chemin;
    // A check that finds nothing new (the 204 row) is still a success: no error, and the time from
    // the `heure` port is recorded.
    if (c.erreur.empty()) {
      EXPECT_EQ(i.erreur, std::nullopt) << c.chemin;
      EXPECT_EQ(i.verifiee, "21:40") << c.chemin;
    } else {
      ASSERT_TRUE(i.erreur) << c.chemin;
      // The first test looks for the expected part anywhere, since libcurl's own words may
      // surround it; the second requires the common prefix at position 0.
      EXPECT_NE(i.erreur->find(c.erreur), std::string::npos) << c.chemin << " : " << *i.erreur;
      EXPECT_EQ(i.erreur->rfind("Vérification impossible : ", 0), 0u) << *i.erreur;
    }
  }
}

TEST_F(MajReseau, UnServeurMuetAtteintLeDelai) {
  EtatsGeres etats;
  PortsMaj p = ports("muet");
  // A short limit keeps the test quick: the server gives no answer on this path, so only the limit
  // can end the check.
  p.limites.delai_verification = std::chrono::milliseconds(400);
  etats.gerer<EtatMaj>(std::move(p));
  InfosMaj i = verifier_maj(etats);
  ASSERT_TRUE(i.erreur);
  // curl words it after the phase the limit falls in: "Operation timed out…" or, on a loaded
  // machine, "SSL connection timeout".
  EXPECT_TRUE(i.erreur->find("timed out") != std::string::npos ||
              i.erreur->find("timeout") != std::string::npos)
      << *i.erreur;
}

TEST_F(MajReseau, PaquetSigneInstalleEtProgrammeTermine) {
  // The marker's path is shared by the whole suite, so one left by another test would pass for
  // this test's installer.
  fs::remove(marqueur);
  // The block runs in a child process, since success ends the process through the `terminer` port.
  // Code 2 means the check offered nothing, 3 that installer_maj returned; only 0 shows that it
  // went all the way.
  EXPECT_EXIT(
      {
        EtatsGeres etats;
        etats.gerer<EtatMaj>(ports("latest.json"));
        if (verifier_maj(etats).disponible != "1.0.0") std::_Exit(2);
        auto r = installer_maj(etats);
        std::fprintf(stderr, "%s\n", r.ok() ? "" : r.erreur().c_str());
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  // The installer runs on its own, after this process's child has ended.
  (void)tests::attendre([&] { return fs::exists(marqueur); });
  // The result of the wait is ignored because this comparison fails as well if the marker did not
  // come.
  EXPECT_EQ(tests::lire_fichier(marqueur), "--passive\n");
  // The package went once the installer had started: nothing is left in the private folder.
  EXPECT_TRUE(reception.entrees().empty());
}

TEST_F(MajReseau, InstallationsRefusees) {
  struct Cas {
    const char* manifeste;
    std::size_t plafond;
    std::string erreur;
  } cas[] = {
      {"modifie.json", std::size_t(256) << 20,
       "Mise à jour 1.0.0 non installée : signature invalide : le paquet ne correspond pas à sa signature"},
      {"absent.json", std::size_t(256) << 20,
       "Mise à jour 1.0.0 non installée : Download request failed with status: 404 Not Found"},
      {"enorme.json", 1000, "Mise à jour 1.0.0 non installée : paquet trop volumineux (plus de 1000 octets)"},
  };
  fs::remove(marqueur);
  for (const auto& c : cas) {
    EtatsGeres etats;
    PortsMaj p = ports(c.manifeste);
    p.limites.plafond_paquet = c.plafond;
    // The fixture's `terminer` would end the whole test program; here a call to it becomes an
    // ordinary failure.
    p.terminer = [](int) { ADD_FAILURE() << "terminer"; };
    etats.gerer<EtatMaj>(std::move(p));
    // The check reads the manifest only, so it succeeds even for a package that is altered, absent
    // or too large. The refusal has to come from installer_maj.
    ASSERT_EQ(verifier_maj(etats).disponible, "1.0.0") << c.manifeste;
    auto r = installer_maj(etats);
    ASSERT_FALSE(r.ok()) << c.manifeste;
    EXPECT_EQ(r.erreur(), c.erreur);
    EXPECT_EQ(lancements, 0) << c.manifeste;
    EXPECT_TRUE(reception.entrees().empty()) << c.manifeste << " : nothing left on disk";
    EXPECT_FALSE(etats.obtenir<EtatMaj>()->installation_en_cours);
  }
  EXPECT_FALSE(fs::exists(marqueur));
}

// vireol-banc with its three update switches: a check, then the installation, which ends it with
// code 0 once the installer has started from its private runtime folder.
TEST_F(MajReseau, BancDeBoutEnBout) {
  fs::remove(marqueur);
  std::vector<std::string> env;
  // Entries that start with the variable's name are dropped, so that the one added below is the
  // only one and the folder is the test's own.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.emplace_back(*e);
  env.push_back("XDG_RUNTIME_DIR=" + reception.chemin().string());
  env.push_back("VIREOL_BANC_MAJ_ADRESSE=" + base + "/vireol/latest.json");
  env.push_back("VIREOL_BANC_MAJ_CLE=" + cle->base64);
  env.push_back("VIREOL_BANC_MAJ_AC=" + (d->chemin() / "ac.pem").string());
  std::vector<char*> envp;
  // The pointers are taken once `env` is complete: another push_back could move the strings and
  // leave them dangling.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int entree[2], sortie[2];
  // O_CLOEXEC closes the original ends in the child, while the copies made by adddup2 stay open as
  // 0 and 1. Otherwise the child would hold the write end of its own input and never see it close.
  ASSERT_EQ(::pipe2(entree, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(sortie, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, entree[0], 0);
  posix_spawn_file_actions_adddup2(&actions, sortie[1], 1);
  std::string programme = VIREOL_BANC;
  std::vector<char*> argv{programme.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(entree[0]);
  ::close(sortie[1]);
  FILE* lecture = ::fdopen(sortie[0], "r");
  auto envoyer = [&](const std::string& ligne) {
    std::string l = ligne + "\n";
    ASSERT_EQ(::write(entree[1], l.data(), l.size()), ssize_t(l.size()));
  };
  // Every line up to the reply `n`.
  auto jusqu_a = [&](int n) {
    // Events have no "n" and count as 0, so they are collected without ending the loop; the end of
    // the output ends it too. A line must fit the buffer, as a cut one would not parse.
    std::vector<nlohmann::json> lignes;
    char tampon[65536];
    while (std::fgets(tampon, sizeof tampon, lecture)) {
      lignes.push_back(nlohmann::json::parse(tampon));
      if (lignes.back().value("n", 0) == n) break;
    }
    return lignes;
  };

  envoyer(R"({"n": 1, "commande": "maj_rechercher"})");
  auto lignes = jusqu_a(1);
  // One state event comes before the reply, in that order.
  ASSERT_EQ(lignes.size(), 2u);
  EXPECT_EQ(lignes[0]["evenement"], "maj://etat");
  EXPECT_EQ(lignes[1]["ok"]["disponible"], "1.0.0");
  EXPECT_EQ(lignes[1]["ok"]["version"], "0.2.2");
  envoyer(R"({"n": 2, "commande": "maj_installer"})");
  ::close(entree[1]);
  // The process ends before it can answer.
  EXPECT_TRUE(jusqu_a(2).empty());
  std::fclose(lecture);
  int statut = 0;
  // Waiting for this very pid also reaps it; the status then has to show a normal exit with code
  // 0, not a signal.
  ASSERT_EQ(::waitpid(pid, &statut, 0), pid);
  EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0) << statut;
  (void)tests::attendre([&] { return fs::exists(marqueur); });
  EXPECT_EQ(tests::lire_fichier(marqueur), "--passive\n");
  EXPECT_TRUE(fs::exists(reception.chemin() / "vireol"));
}

}  // namespace
}  // namespace vireol
