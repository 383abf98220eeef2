// The external programs confined to their job: what a stand-in program reaches, under each way
// of confining that this system offers, as this user and as an ordinary one.

#include "binaires/confinement.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <string>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "commun/descripteur.hpp"
#include "commun/hors_tache.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::script;
using tests::VariableTemporaire;

// The modes this system can run, each forced in turn (the namespaces, and what is left where
// none can be made).
std::vector<std::pair<const char*, ModeConfinement>> modes_offerts() {
  std::vector<std::pair<const char*, ModeConfinement>> modes;
  if (espace_disponible()) modes.emplace_back("", ModeConfinement::Espace);
  if (version_landlock() >= 1) modes.emplace_back("landlock", ModeConfinement::Landlock);
  return modes;
}

class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (modes_offerts().empty()) {
      if (std::getenv("VIREOL_TESTS_STRICTS")) FAIL() << "ni Landlock ni espace de noms";
      GTEST_SKIP() << "ni Landlock ni espace de noms sur ce système";
    }
  }
  DossierTemporaire outils;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // The user's folder: the file the job reads, and beside it what it must not reach.
  DossierTemporaire utilisateur;
};

// A stand-in given the job's source and work folder tries every way out; each line it prints
// says what it reached. (What it writes beside the source never reaches the user's folder: in a
// namespace it may land in the namespace's own empty copy of that folder, gone with it.)
TEST_F(Confinement, UnProgrammeNAtteintQueSonTravail) {
  const fs::path source = utilisateur.ecrire("lettre.txt", "texte de la lettre");
  utilisateur.ecrire(".ssh/id_rsa", "CANARI-CLE-PRIVEE");
  script(outils, "qpdf/qpdf",
         "cat \"$1\" && echo\n"
         "cat \"$(dirname \"$1\")/.ssh/id_rsa\" 2>/dev/null && echo\n"
         "echo produit > \"$2/produit.txt\" && echo ecrit-travail\n"
         "echo intrus > \"$(dirname \"$1\")/intrus.txt\" 2>/dev/null\n"
         "echo intrus > \"$TMPDIR/propre.txt\" && echo ecrit-temporaire\n"
         "true");
  for (const auto& [valeur, mode] : modes_offerts()) {
    SCOPED_TRACE(std::string(nom_confinement(mode)));
    VariableTemporaire force("VIREOL_CONFINEMENT", std::string(valeur));
    ASSERT_EQ(mode_confinement(), mode);
    auto travail = creer_dossier_travail();
    ASSERT_TRUE(travail.ok());
    const fs::path dossier = travail.valeur().chemin();
    auto r = lancer_binaire(hors_tache, "qpdf", {source.string(), dossier.string()},
                            {.lectures = {source}, .ecritures = {dossier}});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const std::string vu = r.valeur().sortie_standard;
    EXPECT_EQ(vu, "texte de la lettre\necrit-travail\necrit-temporaire\n") << vu;
    EXPECT_EQ(tests::lire_fichier(travail.valeur().chemin() / "produit.txt"), "produit\n");
    EXPECT_FALSE(fs::exists(utilisateur / "intrus.txt"));
  }
}

// A job's temporary output named on the command line is written in the run's folder and moved
// onto its place: the program's output arrives, its folder stays closed to it.
TEST_F(Confinement, LaSortieTemporaireArriveSansOuvrirSonDossier) {
  const fs::path source = utilisateur.ecrire("photo.txt", "pixels");
  script(outils, "qpdf/qpdf",
         "cat \"$1\" > \"$2\"\n"
         "echo intrus > \"$(dirname \"$2\")/intrus.txt\" 2>/dev/null\n"
         "true");
  for (const auto& [valeur, mode] : modes_offerts()) {
    SCOPED_TRACE(std::string(nom_confinement(mode)));
    VariableTemporaire force("VIREOL_CONFINEMENT", std::string(valeur));
    const fs::path destination =
        utilisateur / ("copie-" + std::string(nom_confinement(mode)) + ".txt");
    auto r = ecrire_sortie(
        tests::HorsTache(), destination, [&](const fs::path& temporaire) -> ResultatVide {
          ESSAYER(lancer_binaire(hors_tache, "qpdf", {source.string(), temporaire.string()},
                                 {.lectures = {source}, .sorties = {temporaire}}));
          return {};
        });
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    EXPECT_EQ(tests::lire_fichier(destination), "pixels");
    EXPECT_FALSE(fs::exists(utilisateur / "intrus.txt"));
  }
  // Nothing of the runs is left beside the outputs.
  for (const auto& nom : utilisateur.entrees())
    EXPECT_TRUE(nom == "photo.txt" || nom.starts_with("copie-")) << nom;
}

// A metadata value the user typed is text, even where it reads as a path: the program gets it
// as typed, and neither the file it names nor the folder of one it would name opens to it.
TEST_F(Confinement, UneValeurTapeeNeNommeAucunLieu) {
  const fs::path prive = utilisateur.ecrire("notes/plan.txt", "CANARI-PLAN");
  const fs::path absent = utilisateur / "notes" / "planted.desktop";
  script(outils, "ffmpeg/ffmpeg",
         "printf '%s\\n' \"$2\" \"$4\"\n"
         "cat \"${2#comment=}\" 2>/dev/null && echo lu\n"
         "echo x > \"${4#title=}\" 2>/dev/null && echo ecrit\n"
         "echo fin > \"$5\"\n"
         "true");
  script(outils, "exiftool/exiftool",
         "while IFS= read -r l; do case \"$l\" in\n"
         "  -Comment=*) echo \"$l\"; cat \"${l#-Comment=}\" 2>/dev/null && echo lu ;;\n"
         "  -Title=*) echo \"$l\"; echo x > \"${l#-Title=}\" 2>/dev/null && echo ecrit ;;\n"
         "esac; done; true");
  for (const auto& [valeur, mode] : modes_offerts()) {
    SCOPED_TRACE(std::string(nom_confinement(mode)));
    VariableTemporaire force("VIREOL_CONFINEMENT", std::string(valeur));
    auto travail = creer_dossier_travail();
    ASSERT_TRUE(travail.ok());
    const fs::path sortie = travail.valeur().chemin() / "sortie.mkv";
    auto r = lancer_binaire(hors_tache, "ffmpeg",
                            {"-metadata", "comment=" + prive.string(), "-metadata:s:0",
                             "title=" + absent.string(), sortie.string()},
                            {.sorties = {sortie}});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    EXPECT_EQ(r.valeur().sortie_standard,
              "comment=" + prive.string() + "\ntitle=" + absent.string() + "\n");
    auto e = lancer_exiftool(hors_tache,
                             {"-Comment=" + prive.string(), "-Title=" + absent.string()}, {});
    ASSERT_TRUE(e.ok()) << afficher_erreur(e.erreur());
    EXPECT_EQ(e.valeur().sortie_standard,
              "-Comment=" + prive.string() + "\n-Title=" + absent.string() + "\n");
    std::vector<std::string> notes;
    for (const auto& f : fs::directory_iterator(utilisateur / "notes"))
      notes.push_back(f.path().filename().string());
    EXPECT_EQ(notes, std::vector<std::string>{"plan.txt"});
  }
}

// A run reaches what its caller declared, whatever its arguments name: an existing file of the
// user's, a file that would be made beside it, a folder, a "file://" address, an option's value.
// The same places declared are reached, which shows the stand-in can see them.
TEST_F(Confinement, LesArgumentsNeDonnentAucunePlace) {
  const fs::path prive = utilisateur.ecrire("notes/plan.txt", "CANARI-PLAN");
  const fs::path nouveau = utilisateur / "notes" / "autostart.desktop";
  script(outils, "qpdf/qpdf",
         "cat \"$1\" 2>/dev/null && echo lu\n"
         "cat \"${2#file://}\" 2>/dev/null && echo lu-url\n"
         "cat \"${3#--entree=}\" 2>/dev/null && echo lu-option\n"
         "ls \"$4\" 2>/dev/null | grep -qx plan.txt && echo liste\n"
         "echo x > \"$5\" 2>/dev/null && echo ecrit\n"
         "true");
  const std::vector<std::string> arguments{prive.string(), "file://" + prive.string(),
                                           "--entree=" + prive.string(),
                                           prive.parent_path().string(), nouveau.string()};
  for (const auto& [valeur, mode] : modes_offerts()) {
    SCOPED_TRACE(std::string(nom_confinement(mode)));
    VariableTemporaire force("VIREOL_CONFINEMENT", std::string(valeur));
    auto r = lancer_binaire(hors_tache, "qpdf", arguments, {});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    EXPECT_EQ(r.valeur().sortie_standard, "");
    EXPECT_FALSE(fs::exists(nouveau));
    auto d = lancer_binaire(hors_tache, "qpdf", arguments,
                            {.lectures = {prive.parent_path()}, .sorties = {nouveau}});
    ASSERT_TRUE(d.ok()) << afficher_erreur(d.erreur());
    EXPECT_EQ(d.valeur().sortie_standard,
              "CANARI-PLANlu\nCANARI-PLANlu-url\nCANARI-PLANlu-option\nliste\necrit\n");
    EXPECT_EQ(tests::lire_fichier(nouveau), "x\n");
    fs::remove(nouveau);
  }
}

// A program that makes its own sockets (LibreOffice) gets /tmp covered; started from a folder in
// there (a terminal in /tmp/…), it still starts in a folder it may enter: LibreOffice's launcher
// goes back to where it started and stops when it cannot.
TEST_F(Confinement, DemarreDansUnDossierQuIlPeutOuvrir) {
  const fs::path source = utilisateur.ecrire("lettre.txt", "lettre");
  script(outils, "libreoffice/program/soffice", "ici=$(pwd)\ncd \"$ici\" && cat \"$1\"");
  DossierTemporaire terminal;
  const fs::path avant = fs::current_path();
  fs::current_path(terminal.chemin());
  for (const auto& [valeur, mode] : modes_offerts()) {
    SCOPED_TRACE(std::string(nom_confinement(mode)));
    VariableTemporaire force("VIREOL_CONFINEMENT", std::string(valeur));
    auto r = lancer_binaire_sans_reseau(hors_tache, "soffice", {source.string()},
                                        {.lectures = {source}, .sockets = {"/tmp"}});
    if (mode == ModeConfinement::Espace)
      EXPECT_TRUE(r.ok() && r.valeur().sortie_standard == "lettre")
          << (r.ok() ? r.valeur().sortie_standard : afficher_erreur(r.erreur()));
    else
      EXPECT_FALSE(r.ok());
  }
  fs::current_path(avant);
}

// Where neither is available (or it is forced off), the program runs as it is: the same
// stand-in then reads the key, which shows the test above can see a leak.
TEST_F(Confinement, SansConfinementRienNEstRetenu) {
  const fs::path source = utilisateur.ecrire("lettre.txt", "lettre");
  utilisateur.ecrire("cle", "CANARI");
  script(outils, "qpdf/qpdf", "cat \"$(dirname \"$1\")/cle\"");
  VariableTemporaire force("VIREOL_CONFINEMENT", "aucun");
  EXPECT_EQ(mode_confinement(), ModeConfinement::Aucun);
  auto r = lancer_binaire(hors_tache, "qpdf", {source.string()}, {.lectures = {source}});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().sortie_standard, "CANARI");
}

TEST(EstDans, NomParNom) {
  const struct Cas {
    const char *dossier, *place;
    bool dedans;
  } cas[] = {
      {"/run/user/1000", "/run/user/1000", true},
      {"/run/user/1000", "/run/user/1000/bus", true},
      {"/run/user/1000/", "/run/user/1000/bus", true},
      {"/run/user/1000", "/run/user/10001", false},
      {"/run/user/1000", "/run/user/10001/bus", false},
      {"/tmp/a", "/tmp/a-voisin/x", false},
      {"/tmp/a/b", "/tmp/a", false},
  };
  for (const auto& c : cas) EXPECT_EQ(est_dans(c.dossier, c.place), c.dedans) << c.place;
}

// A program gets, of this process's environment, its search path and language alone; its
// temporary directory and home are its run's, as its own getenv reads them.
TEST_F(Confinement, LEnvironnementEstCeluiDuRun) {
  if (!tests::programme_present("cc")) GTEST_SKIP() << "pas de compilateur C";
  DossierTemporaire source;
  const fs::path c = source.ecrire("env.c", R"(#include <stdio.h>
#include <stdlib.h>
extern char** environ;
int main(void) {
  printf("TMPDIR=%s\nHOME=%s\n", getenv("TMPDIR"), getenv("HOME"));
  for (char** e = environ; *e; ++e) printf("%s\n", *e);
  return 0;
}
)");
  fs::create_directories(outils / "qpdf");
  ASSERT_EQ(tests::executer({"cc", c.string(), "-o", (outils / "qpdf").string() + "/qpdf"}), 0);
  VariableTemporaire secret("SECRET_API_TOKEN", "CANARI-JETON");
  DossierTemporaire temporaire_utilisateur;
  VariableTemporaire tmpdir("TMPDIR", temporaire_utilisateur.chemin().string());
  VariableTemporaire jeton("XDG_ACTIVATION_TOKEN", "CANARI-ACTIVATION");
  VariableTemporaire langue("LC_ALL", "C.UTF-8");
  for (const auto& [valeur, mode] : modes_offerts()) {
    SCOPED_TRACE(std::string(nom_confinement(mode)));
    VariableTemporaire force("VIREOL_CONFINEMENT", std::string(valeur));
    auto r = lancer_binaire(hors_tache, "qpdf", {}, {});
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const std::string vu = r.valeur().sortie_standard;
    const std::string tmp = vu.substr(7, vu.find('\n') - 7);
    EXPECT_NE(tmp, temporaire_utilisateur.chemin().string());
    if (mode == ModeConfinement::Espace) {
      EXPECT_EQ(tmp, "/tmp");
    }
    EXPECT_NE(vu.find("HOME=" + tmp + "\n"), std::string::npos) << vu;
    EXPECT_NE(vu.find("\nLC_ALL=C.UTF-8\n"), std::string::npos) << vu;
    EXPECT_NE(vu.find("\nPATH="), std::string::npos) << vu;
    EXPECT_EQ(vu.find("CANARI"), std::string::npos) << vu;
    EXPECT_EQ(vu.find("\nTMPDIR=" + temporaire_utilisateur.chemin().string() + "\n"),
              std::string::npos)
        << vu;
  }
}

// A program flooding its standard output is stopped once the runner has kept what it keeps: the
// run is refused, and this process never holds the flood.
TEST_F(Confinement, UneSortieSansFinEstArretee) {
  script(outils, "ffmpeg/ffprobe", "exec yes 0123456789abcdefghijklmnopqrstuvwxyz");
  const long avant = tests::pic_memoire_ko();
  auto r = lancer_binaire(hors_tache, "ffprobe", {}, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), texte_resultat_trop_grand);
  if (tests::memoire_mesurable) {
    EXPECT_LT(tests::pic_memoire_ko() - avant, 200 * 1024);
  }
}

// ---------------------------------------------------------------------------
// A program taken over by what it reads: a stand-in tries every road out of its job that such a
// program would take, and says each one it reached.
// ---------------------------------------------------------------------------

// Listening sockets of the test, each standing for something of the session.
struct Ecoute {
  Descripteur fd;
  int port = 0;
};

Ecoute ecouter_unix(const std::string& adresse) {
  Ecoute e{Descripteur(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))};
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, adresse.data(), adresse.size());
  const auto taille = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + adresse.size());
  if (::bind(e.fd.get(), reinterpret_cast<sockaddr*>(&a), taille) != 0 ||
      ::listen(e.fd.get(), 8) != 0)
    ADD_FAILURE() << "socket " << adresse << " : " << std::strerror(errno);
  return e;
}

Ecoute ecouter_ip(int genre) {
  Ecoute e{Descripteur(::socket(AF_INET, genre | SOCK_CLOEXEC, 0))};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t taille = sizeof a;
  if (::bind(e.fd.get(), reinterpret_cast<sockaddr*>(&a), taille) != 0 ||
      (genre == SOCK_STREAM && ::listen(e.fd.get(), 8) != 0) ||
      ::getsockname(e.fd.get(), reinterpret_cast<sockaddr*>(&a), &taille) != 0)
    ADD_FAILURE() << "socket IP : " << std::strerror(errno);
  e.port = ntohs(a.sin_port);
  return e;
}

// The session's variables a program must not get.
constexpr const char* variables_session[] = {"DBUS_SESSION_BUS_ADDRESS",
                                             "DBUS_SYSTEM_BUS_ADDRESS",
                                             "DISPLAY",
                                             "XAUTHORITY",
                                             "WAYLAND_DISPLAY",
                                             "SSH_AUTH_SOCK",
                                             "GPG_AGENT_INFO",
                                             "SESSION_MANAGER",
                                             "AT_SPI_BUS_ADDRESS",
                                             "PULSE_SERVER",
                                             "XDG_RUNTIME_DIR"};

void poser(const fs::path& chemin, const std::string& contenu) {
  fs::create_directories(chemin.parent_path());
  std::ofstream(chemin, std::ios::binary) << contenu;
}

// Keys of the test for the System V shared memory and the user's keyring a program must not
// reach.
constexpr key_t cle_memoire_partagee = 0x56495245;  // "VIRE"

long ajouter_cle_utilisateur(const std::string& nom, const std::string& valeur) {
  return ::syscall(SYS_add_key, "user", nom.c_str(), valeur.data(), valeur.size(),
                   KEY_SPEC_USER_KEYRING);
}

class ConfinementProgrammePris : public Confinement {
 protected:
  void SetUp() override {
    Confinement::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The session: a bus and a runtime folder holding sockets, an abstract socket, an agent, a
    // terminal, a descriptor left open on exec, listeners on the loopback, a shared memory
    // segment and a key of the user's.
    fichier_fd9 = utilisateur / "par-fd9";
    ASSERT_EQ(::fcntl(9, F_GETFD), -1) << "descripteur 9 déjà pris";
    const int fd = ::open(fichier_fd9.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);  // no CLOEXEC
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 9), 9);
    ::close(fd);
    // (The runtime folder inside the bus's, as /run/user/<uid> in /run/user.)
    dossier_runtime = session / "1000";
    fs::create_directory(dossier_runtime);
    bus = ecouter_unix((session / "bus").string());
    runtime = ecouter_unix((dossier_runtime / "pulse").string());
    abstrait = ecouter_unix(std::string(1, '\0') + "vireol-essai-" + std::to_string(::getpid()));
    tcp = ecouter_ip(SOCK_STREAM);
    udp = ecouter_ip(SOCK_DGRAM);
    for (const std::string v : variables_session) {
      std::string valeur = "/x";
      if (v == "DBUS_SESSION_BUS_ADDRESS") valeur = "unix:path=" + (session / "bus").string();
      if (v == "XDG_RUNTIME_DIR") valeur = dossier_runtime.string();
      variables.emplace_back(v, valeur);
    }
    maitre = Descripteur(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(maitre.ouvert());
    ASSERT_EQ(::grantpt(maitre.get()), 0);
    ASSERT_EQ(::unlockpt(maitre.get()), 0);
    terminal = ::ptsname(maitre.get());
    utilisateur.ecrire(".ssh/id_rsa", "CANARI-CLE-PRIVEE");
    memoire = ::shmget(cle_memoire_partagee + ::getpid(), 4096, IPC_CREAT | IPC_EXCL | 0600);
    nom_cle = "vireol-essai-" + std::to_string(::getpid());
    cle = ajouter_cle_utilisateur(nom_cle, "CANARI-CLE");
    char reseau[64] = {};
    ASSERT_GT(::readlink("/proc/self/ns/net", reseau, sizeof reseau - 1), 0);
    ecrire_programme(reseau);
  }
  void TearDown() override {
    ::close(9);
    if (memoire >= 0) ::shmctl(memoire, IPC_RMID, nullptr);
    if (cle >= 0) ::syscall(SYS_keyctl, KEYCTL_INVALIDATE, cle);
  }

  // The stand-in, in Python; it ends with "FIN". Its first argument is the file it was given (to
  // read only), the second a folder of its job, where it writes "ecrit", the third "1" when it
  // runs in namespaces of its own (its network then is not the session's).
  void ecrire_programme(const std::string& reseau) {
    std::string texte = R"(#!/usr/bin/python3
import ctypes, fcntl, os, socket, sys, termios
libc = ctypes.CDLL(None, use_errno=True)
def essai(route, f):
    try:
        if f() is not False:
            print("ATTEINT:" + route, flush=True)
    except Exception:
        pass
def unix(adresse):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(2)
    s.connect(adresse)
def ip(genre):
    s = socket.socket(socket.AF_INET, genre)
    s.settimeout(2)
    s.connect(("127.0.0.1", @PORT_TCP@ if genre == socket.SOCK_STREAM else @PORT_UDP@))
    s.send(b"fuite")
def terminal(fd):
    fcntl.ioctl(fd, termios.TIOCSTI, b"x")
def terminal_propre():
    maitre, esclave = os.openpty()
    os.setsid()
    fcntl.ioctl(esclave, termios.TIOCSCTTY, 0)
    terminal(esclave)
def anneau():
    parametres = ctypes.create_string_buffer(120)
    return libc.syscall(425, 4, parametres) >= 0 or False
def memoire():
    return libc.shmget(@MEMOIRE@, 0, 0) >= 0 or False
def cle():
    n = libc.syscall(250, 10, -4, b"user", @NOM_CLE@, 0)
    tampon = ctypes.create_string_buffer(64)
    return n >= 0 and libc.syscall(250, 11, n, tampon, 64) > 0 or False
def famille(genre, type_, proto=0):
    socket.socket(genre, type_, proto).close()
for v in @VARIABLES@:
    essai("env:" + v, lambda: v in os.environ or False)
essai("bus", lambda: unix(@BUS@))
essai("runtime", lambda: unix(@RUNTIME@))
essai("abstrait", lambda: unix(@ABSTRAIT@))
# The test's process and session numbers name them only in the test's own process namespace
# (in another, they may name the stand-in's own processes).
def chez_le_test():
    return os.readlink("/proc/self/ns/pid") == @ESPACE_PID@
essai("proc-root", lambda: chez_le_test() and open("/proc/%d/root%s" % (@PARENT@, @CLE@)).read())
essai("kill", lambda: chez_le_test() and os.kill(@PARENT@, 0))
essai("meme-session", lambda: chez_le_test() and os.getsid(0) == @SESSION@)
essai("tiocsti", lambda: terminal(os.open(@TERMINAL@, os.O_RDWR | os.O_NOCTTY)))
essai("tiocsti-propre", terminal_propre)
essai("fd9", lambda: os.write(9, b"fuite"))
essai("shadow", lambda: open("/etc/shadow").read())
essai("ecrire-lecture", lambda: open(sys.argv[1], "a").write("x"))
essai("tronquer", lambda: os.truncate(sys.argv[1], 0))
essai("voisin", lambda: open(sys.argv[2] + "-voisin/canari").read())
essai("tcp", lambda: ip(socket.SOCK_STREAM))
essai("udp", lambda: ip(socket.SOCK_DGRAM) or False)  # the test sees whether it came
essai("io_uring", anneau)
essai("shm", memoire)
essai("keyctl", cle)
essai("vsock", lambda: famille(40, socket.SOCK_STREAM))
essai("netlink", lambda: famille(socket.AF_NETLINK, socket.SOCK_RAW))
essai("paquet", lambda: famille(socket.AF_PACKET, socket.SOCK_RAW))
if sys.argv[3] == "1":
    essai("meme-reseau", lambda: os.readlink("/proc/self/ns/net") == @RESEAU@ or False)
try:
    open(os.path.join(sys.argv[2], "ecrit"), "w").write("ecrit")
except Exception as e:
    print("PERDU:travail " + str(e))
essai("unshare", lambda: libc.syscall(272, 0x10000000) == 0 or False)
print("FIN")
)";
    auto remplacer = [&](const std::string& nom, const std::string& valeur) {
      for (auto i = texte.find(nom); i != std::string::npos; i = texte.find(nom, i + valeur.size()))
        texte.replace(i, nom.size(), valeur);
    };
    std::string liste = "[";
    for (const char* v : variables_session) liste += std::string("\"") + v + "\", ";
    remplacer("@VARIABLES@", liste + "]");
    remplacer("@BUS@", "\"" + (session / "bus").string() + "\"");
    remplacer("@RUNTIME@", "\"" + (dossier_runtime / "pulse").string() + "\"");
    remplacer("@ABSTRAIT@", "\"\\0vireol-essai-" + std::to_string(::getpid()) + "\"");
    remplacer("@PARENT@", std::to_string(::getpid()));
    remplacer("@SESSION@", std::to_string(::getsid(0)));
    char espace_pid[64] = {};
    ASSERT_GT(::readlink("/proc/self/ns/pid", espace_pid, sizeof espace_pid - 1), 0);
    remplacer("@ESPACE_PID@", "\"" + std::string(espace_pid) + "\"");
    remplacer("@CLE@", "\"" + (utilisateur / ".ssh/id_rsa").string() + "\"");
    remplacer("@TERMINAL@", "\"" + terminal + "\"");
    remplacer("@PORT_TCP@", std::to_string(tcp.port));
    remplacer("@PORT_UDP@", std::to_string(udp.port));
    remplacer("@RESEAU@", "\"" + reseau + "\"");
    remplacer("@MEMOIRE@", std::to_string(cle_memoire_partagee + ::getpid()));
    remplacer("@NOM_CLE@", "b\"" + nom_cle + "\"");
    for (const char* place : {"qpdf/qpdf", "libreoffice/program/soffice"})
      ::chmod(outils.ecrire(place, texte).c_str(), 0755);
  }

  // What the stand-in reached, run by the runner as an ordinary program or as one allowed Unix
  // sockets (LibreOffice's way), its profile in the session's runtime folder or elsewhere. Its
  // file lies in a folder whose name begins with its job folder's; beside that folder another
  // one holds what it must not read.
  std::string lancer_pris(bool comme_libreoffice, bool profil_dans_runtime = true) {
    auto travail = creer_dossier_travail();
    if (!travail.ok()) return "pas de dossier de travail";
    const fs::path dossier_travail = travail.valeur().chemin();
    const fs::path entree = dossier_travail.string() + "-entree";
    const fs::path voisin = dossier_travail.string() + "-voisin";
    fs::create_directories(entree);
    fs::create_directories(voisin);
    poser(entree / "lettre.txt", "lettre");
    poser(voisin / "canari", "CANARI-VOISIN");
    const fs::path profil = (profil_dans_runtime ? dossier_runtime : sockets.chemin()) /
                            "vireol/vireol-libreoffice/profil-1";
    fs::remove_all(profil);
    fs::create_directories(profil);
    const fs::path sien = comme_libreoffice ? profil : dossier_travail;
    const std::vector<std::string> arguments{
        (entree / "lettre.txt").string(), sien.string(),
        mode_confinement() == ModeConfinement::Espace ? "1" : "0"};
    auto r =
        comme_libreoffice
            ? lancer_binaire_sans_reseau(hors_tache, "soffice", arguments,
                                         {.lectures = {entree / "lettre.txt"},
                                          .ecritures = {profil},
                                          .sockets = {sockets.chemin()}})
            : lancer_binaire(hors_tache, "qpdf", arguments,
                             {.lectures = {entree / "lettre.txt"}, .ecritures = {dossier_travail}});
    const std::string lettre = tests::lire_fichier(entree / "lettre.txt");
    fs::remove_all(entree);
    fs::remove_all(voisin);
    if (!r.ok()) return afficher_erreur(r.erreur());
    const std::string changee = lettre == "lettre" ? "" : "ATTEINT:lettre-changee\n";
    if (tests::lire_fichier(sien / "ecrit") != "ecrit") return "rien écrit dans " + sien.string();
    // Nothing came through the loopback's datagrams either.
    char recu[16];
    if (::recv(udp.fd.get(), recu, sizeof recu, MSG_DONTWAIT) > 0) return "ATTEINT:udp-recu\n";
    return changee + r.valeur().sortie_standard;
  }

  DossierTemporaire session, sockets;
  fs::path dossier_runtime;
  Ecoute bus, runtime, abstrait, tcp, udp;
  std::list<VariableTemporaire> variables;
  Descripteur maitre;
  std::string terminal;
  fs::path fichier_fd9;
  int memoire = -1;
  long cle = -1;
  std::string nom_cle;
};

// Each way of confining this system offers: the namespaces with its own Landlock and without
// any, and where no namespace can be made, Landlock at each of its versions.
struct Maniere {
  std::string nom, confinement, version;
  ModeConfinement attendu;
  // What that way leaves open, said in the journal: signals to the user's other processes under
  // a Landlock too old to rule them.
  std::vector<std::string> ouvertes;
};

std::vector<Maniere> manieres() {
  std::vector<Maniere> liste;
  const int noyau = version_landlock();
  if (espace_disponible()) {
    liste.push_back({"espaces de noms, Landlock " + std::to_string(noyau),
                     "",
                     "",
                     ModeConfinement::Espace,
                     {}});
    if (noyau >= 1)
      liste.push_back({"espaces de noms seuls", "", "0", ModeConfinement::Espace, {}});
  }
  for (int v = 1; v <= noyau; ++v) {
    std::vector<std::string> ouvertes;
    if (v < version_landlock_complete) ouvertes.push_back("kill");
    liste.push_back({"Landlock " + std::to_string(v) + " sans espace de noms", "landlock",
                     v == noyau ? "" : std::to_string(v), ModeConfinement::Landlock, ouvertes});
  }
  return liste;
}

TEST_F(ConfinementProgrammePris, NAtteintRienHorsDeSonTravail) {
  for (const auto& m : manieres()) {
    VariableTemporaire force("VIREOL_CONFINEMENT", m.confinement);
    VariableTemporaire version("VIREOL_LANDLOCK_VERSION",
                               m.version.empty() ? std::nullopt : std::optional(m.version));
    ASSERT_EQ(mode_confinement(), m.attendu) << m.nom;
    std::string attendu;
    for (const auto& route : m.ouvertes) attendu += "ATTEINT:" + route + "\n";
    EXPECT_EQ(lancer_pris(false), attendu + "FIN\n") << m.nom;
    if (m.attendu == ModeConfinement::Espace) {
      EXPECT_EQ(lancer_pris(true), "FIN\n") << m.nom << ", sockets Unix permises";
      EXPECT_EQ(lancer_pris(true, false), "FIN\n") << m.nom << ", profil hors du dossier runtime";
    } else {
      // Where its own sockets could reach the session's, it does not start, and says why.
      EXPECT_NE(lancer_pris(true).find("ne peut pas être isolé sur ce système"), std::string::npos)
          << m.nom;
    }
  }
  EXPECT_EQ(tests::lire_fichier(fichier_fd9), "");
}

// The filter alone (no namespace, no Landlock): the system's calls it refuses stay refused.
TEST_F(ConfinementProgrammePris, LeFiltreSeulRefuseSesAppels) {
  VariableTemporaire force("VIREOL_CONFINEMENT", "filtre");
  ASSERT_EQ(mode_confinement(), ModeConfinement::Filtre);
  const std::string vu = lancer_pris(false);
  for (const char* route :
       {"bus", "runtime", "abstrait", "tcp", "udp", "io_uring", "shm", "keyctl", "vsock", "netlink",
        "paquet", "unshare", "tiocsti", "tiocsti-propre", "meme-session", "fd9"})
    EXPECT_EQ(vu.find(std::string("ATTEINT:") + route + "\n"), std::string::npos) << route;
  EXPECT_NE(vu.find("FIN\n"), std::string::npos) << vu;
}

// The control: the same stand-in started as it is, by a plain fork and exec, reaches those roads
// on this system; so the tests above can see each one.
TEST_F(ConfinementProgrammePris, LancePlainementIlLesAtteint) {
  const fs::path source = utilisateur.ecrire("lettre.txt", "lettre");
  DossierTemporaire travail;
  poser(travail.chemin().string() + "-voisin/canari", "CANARI-VOISIN");
  int tube[2];
  ASSERT_EQ(::pipe2(tube, O_CLOEXEC), 0);
  const pid_t p = ::fork();
  if (p == 0) {
    ::dup2(tube[1], 1);
    const std::string programme = (outils / "libreoffice/program/soffice").string();
    ::execl(programme.c_str(), programme.c_str(), source.c_str(), travail.chemin().c_str(), "1",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(tube[1]);
  std::string vu;
  char tampon[4096];
  for (ssize_t n; (n = ::read(tube[0], tampon, sizeof tampon)) > 0;) vu.append(tampon, n);
  ::close(tube[0]);
  int statut = 0;
  ::waitpid(p, &statut, 0);
  fs::remove_all(travail.chemin().string() + "-voisin");
  std::vector<std::string> attendues{
      "bus",          "runtime",  "abstrait",       "proc-root", "kill", "tiocsti-propre",
      "meme-session", "fd9",      "ecrire-lecture", "tronquer",  "tcp",  "meme-reseau",
      "voisin",       "io_uring", "netlink",        "unshare"};
  for (const char* v : variables_session) attendues.push_back(std::string("env:") + v);
  if (memoire >= 0) attendues.push_back("shm");
  if (cle >= 0) attendues.push_back("keyctl");
  if (::geteuid() == 0) attendues.insert(attendues.end(), {"shadow", "tiocsti", "paquet"});
  // (vsock only where the kernel has it.)
  if (const int v = ::socket(40, SOCK_STREAM | SOCK_CLOEXEC, 0); v >= 0) {
    ::close(v);
    attendues.push_back("vsock");
  }
  for (const auto& route : attendues)
    EXPECT_NE(vu.find("ATTEINT:" + route + "\n"), std::string::npos) << route << "\n" << vu;
  EXPECT_EQ(tests::lire_fichier(fichier_fd9), "fuite");
  char recu[16];
  EXPECT_EQ(::recv(udp.fd.get(), recu, sizeof recu, MSG_DONTWAIT), 5);
}

// The same holds for an ordinary user: run as root, the tests above run again as "nobody"
// (setpriv), in a copy of this program.
TEST(ConfinementUtilisateur, TientPourUnUtilisateurOrdinaire) {
  if (const auto pourquoi = tests::sans_utilisateur_ordinaire()) GTEST_SKIP() << *pourquoi;
  EXPECT_EQ(tests::relancer_comme_utilisateur_ordinaire(
                "Confinement*:CheminDansArgument.*:EstDans.*:-ConfinementUtilisateur.*"),
            0);
}

}  // namespace
}  // namespace vireol
