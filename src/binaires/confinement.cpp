/*
 * Chooses how far an external program can be confined on this system and builds the Landlock side
 * of it. mode_confinement tries namespaces first, through a forked child that makes them for real,
 * then Landlock, then the call filter alone. For a run, preparer_landlock turns the system's
 * places and the caller's into one ruleset descriptor; the program's process may add rules to it
 * with ajouter_regle_brute and must do so before appliquer_landlock. The kernel's Landlock version
 * and the namespace trial are kept for the life of the process, while the test settings and the
 * font variables are read again at each call.
 */
#include "binaires/confinement.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "commun/boucles_es.hpp"
#include "commun/descripteur.hpp"
#include "commun/pourcent.hpp"
#include "commun/reglages_tests.hpp"
#include "nommage/liens_travail.hpp"
#include "nommage/reservations.hpp"

extern char** environ;

namespace vireol {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Landlock, as the kernel defines it (Debian 12's headers know only its first versions)
// ---------------------------------------------------------------------------

constexpr uint64_t fs_executer = 1ULL << 0;
constexpr uint64_t fs_ecrire = 1ULL << 1;
constexpr uint64_t fs_lire = 1ULL << 2;
constexpr uint64_t fs_lister = 1ULL << 3;
constexpr uint64_t fs_refer = 1ULL << 13;      // version 2
constexpr uint64_t fs_tronquer = 1ULL << 14;   // version 3
constexpr uint64_t fs_ioctl_dev = 1ULL << 15;  // version 5
// The rights that apply to a file (the others only to folders).
constexpr uint64_t fs_droits_fichier =
    fs_executer | fs_ecrire | fs_lire | fs_tronquer | fs_ioctl_dev;

constexpr uint64_t net_bind_tcp = 1ULL << 0;             // version 4
constexpr uint64_t net_connect_tcp = 1ULL << 1;          // version 4
constexpr uint64_t portee_socket_abstraite = 1ULL << 0;  // version 6
constexpr uint64_t portee_signal = 1ULL << 1;            // version 6

constexpr unsigned creer_version = 1U << 0;  // LANDLOCK_CREATE_RULESET_VERSION
constexpr int regle_chemin = 1;              // LANDLOCK_RULE_PATH_BENEATH

// Laid out as the kernel reads it, so the order and width of the fields must not change. A new
// field can only go at the end, with a longer length passed for the versions that know it.
struct AttributsRegles {
  uint64_t acces_fs;
  uint64_t acces_net;
  uint64_t portee;
};

// Packed to the kernel's own layout: 8 bytes of rights and 4 of descriptor make 12, where natural
// alignment would pad the whole to 16.
struct __attribute__((packed)) RegleChemin {
  uint64_t acces;
  int32_t dossier;
};

// Every file-system right a version of Landlock knows.
uint64_t droits_fs(int version) {
  // Bits 0 to 12, that is 0x1FFF. Later versions only add bits: version 3 gives 0x7FFF, and
  // version 4 the same, since what it added concerns the network.
  uint64_t droits = (1ULL << 13) - 1;  // version 1: execute .. make_sym
  if (version >= 2) droits |= fs_refer;
  if (version >= 3) droits |= fs_tronquer;
  if (version >= 5) droits |= fs_ioctl_dev;
  return droits;
}

// With no attributes, a zero size and this flag, the call answers with a version number and
// creates no descriptor. A kernel without Landlock, or with it turned off, answers -1, which
// becomes 0 here.
int version_du_noyau() {
  const long v = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, creer_version);
  return v > 0 ? static_cast<int>(v) : 0;
}

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

bool existe(const fs::path& p) {
  struct stat etat;
  return ::stat(p.c_str(), &etat) == 0;
}

// A link counts as present even when its target is missing, whereas existe() follows it and would
// say no.
bool existe_sans_suivre(const fs::path& p) {
  struct stat etat;
  return ::lstat(p.c_str(), &etat) == 0;
}

// /etc is read, less what holds secrets: its entries one by one, these left out.
constexpr std::string_view secrets_etc[] = {"shadow",
                                            "shadow-",
                                            "gshadow",
                                            "gshadow-",
                                            "ssh",
                                            "ssl",
                                            "sudoers",
                                            "sudoers.d",
                                            "security",
                                            "krb5.keytab",
                                            "ppp",
                                            "NetworkManager",
                                            "wireguard",
                                            "ipsec.secrets",
                                            "openvpn",
                                            "credstore",
                                            "credstore.encrypted",
                                            "opasswd",
                                            "subuid",
                                            "subgid"};

// Landlock rules only grant, and a rule on a folder covers all that lies beneath, so /etc as a
// whole would open its secrets too. Hence one name per entry, without the "/etc/" prefix; the list
// is empty when /etc cannot be opened.
std::vector<std::string> entrees_etc() {
  std::vector<std::string> entrees;
  DIR* dossier = ::opendir("/etc");
  if (!dossier) return entrees;
  while (const dirent* e = ::readdir(dossier)) {
    const std::string_view nom = e->d_name;
    if (nom == "." || nom == ".." || secret_etc(nom)) continue;
    entrees.emplace_back(nom);
  }
  ::closedir(dossier);
  return entrees;
}

// The system trees that programs and their libraries live in.
constexpr const char* noms_arbres_systeme[] = {"/usr",   "/bin",   "/sbin",   "/lib",
                                               "/lib32", "/lib64", "/libx32", "/opt"};
// Read as they are: the fonts' system cache, LibreOffice's shared extensions (its installation
// links there), the processors' description (how many threads a program starts).
constexpr const char* vues_systeme[] = {"/var/cache/fontconfig", "/var/spool/libreoffice",
                                        "/sys/devices/system/cpu"};
// The devices a program may open, read and written.
constexpr const char* peripheriques[] = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random",
                                         "/dev/urandom"};

// Adds one rule; a place that does not exist, or that the kernel refuses, is left out.
void ajouter_regle(int ruleset, const fs::path& chemin, uint64_t droits, uint64_t connus) {
  // O_PATH only names the place, so a file need not be readable to get a rule. Links are followed:
  // the rule for a /lib that links to usr/lib lands on the real folder.
  const Descripteur fd(::open(chemin.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.ouvert()) return;
  struct stat etat;
  if (::fstat(fd.get(), &etat) != 0) return;
  // The kernel refuses a whole rule that holds a right its ruleset does not handle, so the rights
  // of newer versions are masked off first.
  RegleChemin regle{droits & connus, fd.get()};
  // A folder right on a plain file gets the rule refused as well. Reading and listing asked for a
  // single font file thus becomes reading alone.
  if (!S_ISDIR(etat.st_mode)) regle.acces &= fs_droits_fichier;
  // Nothing may be left, as when socket rights are asked for a plain file; the kernel takes no
  // empty rule.
  if (regle.acces == 0) return;
  ::syscall(SYS_landlock_add_rule, ruleset, regle_chemin, &regle, 0);
}

}  // namespace

int version_landlock() {
  static const int noyau = version_du_noyau();
  // A test may ask for a lower version, to see what the runner does on an older kernel.
  if (const char* voulue = reglage_de_test("VIREOL_LANDLOCK_VERSION");
      voulue && voulue[0] >= '0' && voulue[0] <= '9') {
    // The setting can lower the version but not raise it: on a kernel of version 6, "3" gives 3,
    // "9" still gives 6, and "0" acts as a kernel without Landlock.
    const int v = std::atoi(voulue);
    if (v < noyau) return v;
  }
  return noyau;
}

fs::path sans_pourcent_double(const fs::path& chemin) {
  std::string texte = chemin.string();
  // The search resumes after the "%" that was kept, so it is not paired twice: "%%%%" becomes
  // "%%", and "a%%%b" becomes "a%%b".
  for (auto i = texte.find("%%"); i != std::string::npos; i = texte.find("%%", i + 1))
    texte.erase(i, 1);
  return texte;
}

// Only the argument just before decides, so "-metadata:s:a:0" marks the one that follows it. The
// first argument has none before it and is not a typed value.
bool valeur_typee(const std::vector<std::string>& arguments, size_t i) {
  if (i == 0) return false;
  const std::string_view option = arguments[i - 1];
  return option == "-metadata" || option.starts_with("-metadata:");
}

bool affectation_exiftool(std::string_view argument) {
  // The shortest assignment is "-a=", whose value is empty. A second dash, as in "--Title=x",
  // rules the argument out.
  if (argument.size() < 3 || argument[0] != '-' || argument[1] == '-') return false;
  const auto egal = argument.find('=');
  if (egal == std::string_view::npos || egal < 2) return false;
  // The tag ends at the first "=", so a slash in the value does no harm: "-Title=a/b" is an
  // assignment. "-o/tmp/a=b" is not, because its slash comes before the "=", and its path can
  // still be replaced.
  const std::string_view etiquette = argument.substr(1, egal - 1);
  // "-Comment=…", "-EXIF:Artist=…", "-XMP-dc:Title+=…", "-GPSLatitude<=…" is not one (a copy).
  return etiquette.find_first_of("/<>") == std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Namespaces
// ---------------------------------------------------------------------------

namespace {

// Writes a short text into a file of /proc; false when it cannot (async-signal-safe).
bool ecrire_proc(const char* chemin, const char* texte, size_t taille) {
  const int fd = ::open(chemin, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The kernel takes an id map in a single write, so a short write counts as a failure and is not
  // continued.
  const bool ecrit = ::write(fd, texte, taille) == static_cast<ssize_t>(taille);
  ::close(fd);
  return ecrit;
}

// In a child: every namespace a program gets, its /proc mounted in a folder of its own, as the
// runner makes them (executer_enfant.cpp). 0 when all of it could be made.
[[noreturn]] void essayer_espace(const std::string& carte_uid, const std::string& carte_gid) {
  // The user namespace gives this process the capabilities that the mounts and the other
  // namespaces need. Each failing step has its own exit code, but espace_disponible only tells 0
  // from the rest.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) ::_exit(1);
  // An unprivileged process may write its gid_map only once setgroups is denied, so this comes
  // first. Its result is not looked at: where the denial was needed, the gid_map write fails in
  // turn.
  ecrire_proc("/proc/self/setgroups", "deny", 4);
  if (!ecrire_proc("/proc/self/uid_map", carte_uid.data(), carte_uid.size()) ||
      !ecrire_proc("/proc/self/gid_map", carte_gid.data(), carte_gid.size()))
    ::_exit(2);
  // CLONE_NEWPID leaves the caller where it is and applies to its children, so only this child is
  // inside the new process namespace, as its process 1.
  const pid_t init = ::fork();
  if (init < 0) ::_exit(3);
  if (init == 0) {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWCGROUP) != 0)
      ::_exit(4);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(5);
    // A private tmpfs gives a writable place for the mount point of /proc, and nothing of it
    // remains on the real /tmp once the namespace ends.
    if (::mount("vireol", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) ::_exit(6);
    if (::mkdir("/tmp/proc", 0755) != 0) ::_exit(7);
    // Tried for real, because some systems allow the namespaces and still refuse a fresh /proc
    // inside them.
    if (::mount("proc", "/tmp/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
      ::_exit(8);
    ::_exit(0);
  }
  int statut = 0;
  if (boucles::sans_interruption([&] { return ::waitpid(init, &statut, 0); }) < 0) ::_exit(9);
  ::_exit(WIFEXITED(statut) ? WEXITSTATUS(statut) : 10);
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang announces ThreadSanitizer through __has_feature, GCC through the macro tested below.
#define VIREOL_SOUS_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VIREOL_SOUS_TSAN 1
#endif

void preparer_fork_espace() {
#ifdef VIREOL_SOUS_TSAN
  static std::once_flag fois;
  std::call_once(fois, [] {
    // A new thread inherits the signal mask of its creator. Blocking everything before it starts
    // leaves no moment when a signal could be delivered to it; the caller's mask is put back
    // afterwards.
    sigset_t tous, ancien;
    sigfillset(&tous);
    pthread_sigmask(SIG_SETMASK, &tous, &ancien);
    std::thread([] {
      for (;;) ::pause();
    }).detach();
    pthread_sigmask(SIG_SETMASK, &ancien, nullptr);
  });
#endif
}

bool espace_disponible() {
  // Tried once, and the answer is kept whatever it is: even a fork that failed for want of
  // resources counts as "no" until this process ends.
  static const bool disponible = [] {
    preparer_fork_espace();
    // Built before the fork, since the child of a process with several threads must not allocate.
    // The line reads inside id, outside id, count: user 1000 gets "1000 1000 1", so the program
    // keeps its own number.
    const std::string carte_uid =
        std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1\n";
    const std::string carte_gid =
        std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1\n";
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) essayer_espace(carte_uid, carte_gid);
    int statut = 0;
    if (boucles::sans_interruption([&] { return ::waitpid(pid, &statut, 0); }) < 0) return false;
    return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
  }();
  return disponible;
}

ModeConfinement mode_confinement() {
  const char* essai = reglage_de_test("VIREOL_CONFINEMENT");
  const std::string_view force = essai ? essai : "";
  if (force == "aucun") return ModeConfinement::Aucun;
  if (force == "filtre") return ModeConfinement::Filtre;
  // "landlock" only skips the namespaces: where the kernel has no Landlock, the choice still falls
  // to the filter. An unknown value acts as if none were set.
  if (force != "landlock" && espace_disponible()) return ModeConfinement::Espace;
  if (version_landlock() >= 1) return ModeConfinement::Landlock;
  return ModeConfinement::Filtre;
}

std::string_view nom_confinement(ModeConfinement mode) {
  switch (mode) {
    case ModeConfinement::Espace:
      return "espace de noms";
    case ModeConfinement::Landlock:
      return "Landlock";
    case ModeConfinement::Filtre:
      return "filtre seul";
    case ModeConfinement::Aucun:
      break;
  }
  return "aucun";
}

// Whole names are compared, which is why "shadow-" has an entry besides "shadow". The same list
// decides which entries of /etc get no Landlock rule and which are covered in a namespace's root.
bool secret_etc(std::string_view nom) {
  return std::find(std::begin(secrets_etc), std::end(secrets_etc), nom) != std::end(secrets_etc);
}

std::vector<fs::path> arbres_systeme() {
  std::vector<fs::path> arbres;
  // Links are listed as they are, because the namespace's root makes them again as links instead
  // of binding them.
  for (const char* p : noms_arbres_systeme)
    if (existe_sans_suivre(p)) arbres.emplace_back(p);
  return arbres;
}

std::vector<fs::path> vues_du_systeme() {
  std::vector<fs::path> vues;
  for (const char* p : vues_systeme)
    if (existe(p)) vues.emplace_back(p);
  return vues;
}

// Not checked for existence, unlike the trees and views: those who use the list skip a device that
// is missing.
std::vector<fs::path> peripheriques_permis() {
  return {std::begin(peripheriques), std::end(peripheriques)};
}

std::vector<PlacePolices> polices_utilisateur() {
  std::vector<PlacePolices> places;
  auto absolu = [](const char* v) { return v && v[0] == '/'; };
  auto ajouter = [&](const fs::path& chemin, const char* sous_maison) {
    // Another user's home ($HOME kept by su) stays out.
    if (::access(chemin.c_str(), R_OK | X_OK) != 0) return;
    // The first place found for a name wins, and the XDG variables come before $HOME. With
    // XDG_DATA_HOME=/data and a readable /data/fonts, that folder becomes ".local/share/fonts" and
    // the one under $HOME is left out.
    if (std::none_of(places.begin(), places.end(),
                     [&](const PlacePolices& p) { return p.sous_maison == sous_maison; }))
      places.push_back({chemin, sous_maison});
  };
  const char* donnees = std::getenv("XDG_DATA_HOME");
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (absolu(donnees)) ajouter(fs::path(donnees) / "fonts", ".local/share/fonts");
  if (absolu(cache)) ajouter(fs::path(cache) / "fontconfig", ".cache/fontconfig");
  if (absolu(config)) ajouter(fs::path(config) / "fontconfig", ".config/fontconfig");
  if (const char* maison = std::getenv("HOME"); absolu(maison)) {
    const fs::path m = maison;
    ajouter(m / ".fonts", ".fonts");
    ajouter(m / ".local/share/fonts", ".local/share/fonts");
    ajouter(m / ".cache/fontconfig", ".cache/fontconfig");
    ajouter(m / ".config/fontconfig", ".config/fontconfig");
  }
  return places;
}

Portee portee_systeme() {
  Portee portee;
  for (auto& p : arbres_systeme()) portee.lectures.push_back(std::move(p));
  for (auto& p : vues_du_systeme()) portee.lectures.push_back(std::move(p));
  portee.lectures.emplace_back("/proc");
  for (const auto& nom : entrees_etc()) portee.lectures.push_back(fs::path("/etc") / nom);
  for (auto& p : polices_utilisateur()) portee.lectures.push_back(std::move(p.chemin));
  return portee;
}

// The rights on a place are the sum of the rules on it and on its parent folders, so the order of
// the rules does not matter and none can take back what another grants. `portee.sorties` is not
// read: a folder where outputs are made must be among `ecritures`. The caller owns the descriptor
// returned.
ResultatV<int> preparer_landlock(const Portee& portee, const std::vector<fs::path>& executables,
                                 int version) {
  AttributsRegles attributs{droits_fs(version), 0, 0};
  // The length tells the kernel how much of the structure it is given: 8 bytes, 16 from version 4,
  // 24 from version 6.
  size_t taille = sizeof attributs.acces_fs;
  if (version >= 4) {
    attributs.acces_net = net_bind_tcp | net_connect_tcp;  // no rule for them: no TCP at all
    taille += sizeof attributs.acces_net;
  }
  if (version >= 6) {
    attributs.portee = portee_socket_abstraite | portee_signal;
    taille += sizeof attributs.portee;
  }
  const long fd = ::syscall(SYS_landlock_create_ruleset, &attributs, taille, 0U);
  if (fd < 0) return echec(Erreur::io_errno(errno));
  const int ruleset = static_cast<int>(fd);
  const uint64_t connus = attributs.acces_fs;
  const Portee systeme = portee_systeme();
  for (const auto& p : systeme.lectures)
    ajouter_regle(ruleset, p, fs_lire | fs_lister | fs_executer, connus);
  for (const char* p : peripheriques)
    ajouter_regle(ruleset, p, fs_lire | fs_ecrire | fs_tronquer | fs_ioctl_dev, connus);
  // Unlike the system's trees, the caller's places to read give no right to execute.
  for (const auto& p : portee.lectures) ajouter_regle(ruleset, p, fs_lire | fs_lister, connus);
  for (const auto& p : portee.ecritures) ajouter_regle(ruleset, p, connus, connus);
  for (const auto& p : executables) ajouter_regle(ruleset, p, fs_lire | fs_executer, connus);
  // Enough to create a socket and remove it again, without reading or writing the other files of
  // that folder.
  constexpr uint64_t fs_retirer_fichier = 1ULL << 5, fs_faire_socket = 1ULL << 9;
  for (const auto& p : portee.sockets)
    ajouter_regle(ruleset, p, fs_faire_socket | fs_retirer_fichier, connus);
  return ruleset;
}

int appliquer_landlock(int ruleset) {
  // The kernel sets rules on a process that cannot gain privileges any more (a set-user-id
  // program run after would otherwise escape them).
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  // This cannot be undone, and it lasts through exec and into child processes. The rules are taken
  // as they stand now: one added to the descriptor later changes nothing for this process.
  if (::syscall(SYS_landlock_restrict_self, ruleset, 0U) != 0) return errno;
  return 0;
}

void ajouter_regle_brute(int ruleset, const char* chemin, bool ecriture) {
  const int fd = ::open(chemin, O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  // Asked of the kernel directly, as version_landlock() goes through a guarded static and a test
  // setting, which do not belong between fork and exec.
  const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, creer_version);
  const uint64_t connus = droits_fs(version > 0 ? static_cast<int>(version) : 1);
  // The rights are not cut down to those of a file, as ajouter_regle does, so `chemin` must be a
  // folder.
  RegleChemin regle{(ecriture ? connus : fs_lire | fs_lister) & connus, fd};
  ::syscall(SYS_landlock_add_rule, ruleset, regle_chemin, &regle, 0);
  ::close(fd);
}

// Whole names are compared: "/a/b" holds "/a/b/c" but not "/a/bc", and an empty `dossier` holds
// every place. As ".." is not resolved, "/a/b/../c" would count as inside "/a/b": normalise both
// paths first.
bool est_dans(const fs::path& dossier, const fs::path& place) {
  // A last separator ("/a/b/") names the same folder.
  auto fin_dossier = dossier.end();
  // Such a path ends with an empty element when iterated, which would match no name in `place`.
  if (fin_dossier != dossier.begin() && std::prev(fin_dossier)->empty()) --fin_dossier;
  const auto [fin, _] = std::mismatch(dossier.begin(), fin_dossier, place.begin(), place.end());
  return fin == fin_dossier;
}

}  // namespace vireol
