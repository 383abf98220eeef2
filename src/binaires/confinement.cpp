#include "binaires/confinement.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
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

#include "commun/boucles_es.hpp"
#include "commun/descripteur.hpp"
#include "commun/reglages_tests.hpp"
#include "commun/pourcent.hpp"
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

struct AttributsRegles {
  uint64_t acces_fs;
  uint64_t acces_net;
  uint64_t portee;
};

struct __attribute__((packed)) RegleChemin {
  uint64_t acces;
  int32_t dossier;
};

// Every file-system right a version of Landlock knows.
uint64_t droits_fs(int version) {
  uint64_t droits = (1ULL << 13) - 1;  // version 1: execute .. make_sym
  if (version >= 2) droits |= fs_refer;
  if (version >= 3) droits |= fs_tronquer;
  if (version >= 5) droits |= fs_ioctl_dev;
  return droits;
}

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

// /etc is read, less what holds secrets: its entries one by one, these left out.
const std::set<std::string, std::less<>>& secrets_etc() {
  static const std::set<std::string, std::less<>> noms{"shadow",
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
  return noms;
}

std::vector<std::string> entrees_etc() {
  std::vector<std::string> entrees;
  DIR* dossier = ::opendir("/etc");
  if (!dossier) return entrees;
  while (const dirent* e = ::readdir(dossier)) {
    const std::string_view nom = e->d_name;
    if (nom == "." || nom == ".." || secrets_etc().count(nom)) continue;
    entrees.emplace_back(nom);
  }
  ::closedir(dossier);
  return entrees;
}

// The font places of the user, from the environment.
std::vector<fs::path> polices_utilisateur() {
  std::vector<fs::path> places;
  const char* maison = std::getenv("HOME");
  const char* donnees = std::getenv("XDG_DATA_HOME");
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  auto absolu = [](const char* v) { return v && v[0] == '/'; };
  if (absolu(maison)) {
    const fs::path m = maison;
    places.insert(places.end(), {m / ".fonts", m / ".local/share/fonts", m / ".cache/fontconfig",
                                 m / ".config/fontconfig"});
  }
  if (absolu(donnees)) places.push_back(fs::path(donnees) / "fonts");
  if (absolu(cache)) places.push_back(fs::path(cache) / "fontconfig");
  if (absolu(config)) places.push_back(fs::path(config) / "fontconfig");
  return places;
}

// The system trees that programs and their libraries live in.
constexpr const char* arbres_systeme[] = {"/usr",   "/bin",   "/sbin",   "/lib",
                                          "/lib32", "/lib64", "/libx32", "/opt"};
// Read as they are: the kernel's views, the fonts' system cache and LibreOffice's shared
// extensions (its installation links there).
constexpr const char* vues_systeme[] = {"/proc", "/sys", "/var/cache/fontconfig",
                                        "/var/spool/libreoffice"};
// The devices a program may open, read and written.
constexpr const char* peripheriques[] = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random",
                                         "/dev/urandom"};

// Adds one rule; a place that does not exist, or that the kernel refuses, is left out.
void ajouter_regle(int ruleset, const fs::path& chemin, uint64_t droits, uint64_t connus) {
  const Descripteur fd(::open(chemin.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.ouvert()) return;
  struct stat etat;
  if (::fstat(fd.get(), &etat) != 0) return;
  RegleChemin regle{droits & connus, fd.get()};
  if (!S_ISDIR(etat.st_mode)) regle.acces &= fs_droits_fichier;
  if (regle.acces == 0) return;
  ::syscall(SYS_landlock_add_rule, ruleset, regle_chemin, &regle, 0);
}

}  // namespace

int version_landlock() {
  static const int noyau = version_du_noyau();
  // A test may ask for a lower version, to see what the runner does on an older kernel.
  if (const char* voulue = reglage_de_test("VIREOL_LANDLOCK_VERSION");
      voulue && voulue[0] >= '0' && voulue[0] <= '9') {
    const int v = std::atoi(voulue);
    if (v < noyau) return v;
  }
  return noyau;
}

std::optional<fs::path> espace_disponible() {
  static const std::optional<fs::path> bwrap = []() -> std::optional<fs::path> {
    const fs::path chemin = "/usr/bin/bwrap";
    if (::access(chemin.c_str(), X_OK) != 0) return std::nullopt;
    // A namespace of its own is tried once: the kernel or its settings may refuse it.
    std::vector<std::string> arguments = arguments_espace({}, "/usr/bin/true", {}, std::nullopt);
    std::vector<char*> argv{const_cast<char*>(chemin.c_str())};
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    const int erreur = ::posix_spawn(&pid, chemin.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (erreur != 0) return std::nullopt;
    int statut = 0;
    if (boucles::sans_interruption([&] { return ::waitpid(pid, &statut, 0); }) < 0)
      return std::nullopt;
    if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0) return std::nullopt;
    return chemin;
  }();
  return bwrap;
}

ModeConfinement mode_confinement() {
  const char* force = std::getenv("VIREOL_CONFINEMENT");
  const std::string_view voulu = force ? force : "";
  const char* essai = reglage_de_test("VIREOL_CONFINEMENT");
  if (essai && std::string_view(essai) == "aucun") return ModeConfinement::Aucun;
  const int version = version_landlock();
  if (voulu != "espace" && version >= version_landlock_suffisante) return ModeConfinement::Landlock;
  if (espace_disponible()) return ModeConfinement::Espace;
  if (version >= 1) return ModeConfinement::Landlock;
  return ModeConfinement::Aucun;
}

std::string_view nom_confinement(ModeConfinement mode) {
  switch (mode) {
    case ModeConfinement::Landlock:
      return "Landlock";
    case ModeConfinement::Espace:
      return "espace de noms";
    case ModeConfinement::Aucun:
      break;
  }
  return "aucun";
}

std::optional<fs::path> chemin_dans_argument(std::string_view argument) {
  std::string chemin;
  if (const auto url = argument.find("file://"); url != std::string_view::npos) {
    auto clair = decoder_pourcent(argument.substr(url + 7));
    if (!clair || !clair->starts_with('/')) return std::nullopt;
    chemin = std::move(*clair);
  } else {
    size_t debut = std::string_view::npos;
    for (size_t i = 0; i < argument.size(); ++i) {
      if (argument[i] != '/') continue;
      // The path starts the argument, or follows "file:", "-o", "--opt=" or "format:".
      if (i == 0 || argument[i - 1] == ':' || argument[i - 1] == '=' ||
          (i == 2 && argument.starts_with("-o")))
        debut = i;
      break;
    }
    if (debut == std::string_view::npos) return std::nullopt;
    chemin = std::string(argument.substr(debut));
  }
  // ImageMagick's frame or size suffix ("image.gif[0]") is not part of the file's name.
  if (chemin.ends_with(']') && !existe(chemin)) {
    const auto crochet = chemin.rfind('[');
    if (crochet != std::string::npos && crochet > 0) chemin.resize(crochet);
  }
  return fs::path(chemin).lexically_normal();
}

fs::path sans_pourcent_double(const fs::path& chemin) {
  std::string texte = chemin.string();
  for (auto i = texte.find("%%"); i != std::string::npos; i = texte.find("%%", i + 1))
    texte.erase(i, 1);
  return texte;
}

PorteeDerivee portee_des_arguments(const std::vector<std::string>& arguments,
                                   const std::optional<fs::path>& dossier) {
  PorteeDerivee derivee;
  auto classer = [&](const fs::path& chemin, bool argument) {
    std::error_code ec;
    const LieuReserve lieu = lieu_reserve(chemin);
    if (lieu.genre == GenreLieu::Dossier) {
      derivee.portee.ecritures.push_back(lieu.chemin);
    } else if (lieu.genre == GenreLieu::Temporaire) {
      derivee.temporaires.push_back(lieu.chemin);
    } else if (argument && existe(chemin)) {
      derivee.portee.lectures.push_back(chemin);
    } else if (argument && fs::is_directory(chemin.parent_path(), ec)) {
      // Not there yet: a file the run makes, in a folder that has it (a folder to fill is
      // made by the run too).
      derivee.temporaires.push_back(chemin);
    }
    // A link it is given (a fixed name made for a file) leads to what may be read.
    if (argument && fs::is_symlink(fs::symlink_status(chemin, ec))) {
      const fs::path cible = fs::canonical(chemin, ec);
      if (!ec) derivee.portee.lectures.push_back(cible);
    }
  };
  for (const auto& argument : arguments)
    if (auto chemin = chemin_dans_argument(argument)) {
      // ImageMagick reads "%%" as "%": the name it opens is the other one when that one is there.
      const fs::path simple = sans_pourcent_double(*chemin);
      if (simple != *chemin && !existe(*chemin) &&
          lieu_reserve(*chemin).genre == GenreLieu::Aucun &&
          (existe(simple) || lieu_reserve(simple).genre != GenreLieu::Aucun))
        classer(simple, true);
      else
        classer(*chemin, true);
    }
  // The working folder its caller set is its own (a work folder, or an output folder to fill).
  if (dossier) {
    const fs::path travail = fs::absolute(*dossier).lexically_normal();
    const LieuReserve lieu = lieu_reserve(travail);
    derivee.portee.ecritures.push_back(lieu.genre == GenreLieu::Dossier ? lieu.chemin : travail);
  }
  return derivee;
}

Portee portee_systeme() {
  Portee portee;
  for (const char* p : arbres_systeme) portee.lectures.emplace_back(p);
  for (const char* p : vues_systeme) portee.lectures.emplace_back(p);
  for (const auto& nom : entrees_etc()) portee.lectures.push_back(fs::path("/etc") / nom);
  for (auto& p : polices_utilisateur()) portee.lectures.push_back(std::move(p));
  return portee;
}

ResultatV<int> preparer_landlock(const Portee& portee, const std::vector<fs::path>& executables,
                                 int version) {
  AttributsRegles attributs{droits_fs(version), 0, 0};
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
  for (const auto& p : portee.lectures) ajouter_regle(ruleset, p, fs_lire | fs_lister, connus);
  for (const auto& p : portee.ecritures) ajouter_regle(ruleset, p, connus, connus);
  for (const auto& p : executables) ajouter_regle(ruleset, p, fs_lire | fs_executer, connus);
  constexpr uint64_t fs_retirer_fichier = 1ULL << 5, fs_faire_socket = 1ULL << 9;
  for (const auto& p : portee.sockets)
    ajouter_regle(ruleset, p, fs_faire_socket | fs_retirer_fichier, connus);
  return ruleset;
}

int appliquer_landlock(int ruleset) {
  // The kernel sets rules on a process that cannot gain privileges any more (a set-user-id
  // program run after would otherwise escape them).
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (::syscall(SYS_landlock_restrict_self, ruleset, 0U) != 0) return errno;
  return 0;
}

std::vector<std::string> arguments_espace(const Portee& portee, const fs::path& programme,
                                          const std::vector<std::string>& arguments,
                                          const std::optional<fs::path>& dossier) {
  // Every namespace of its own (the network's left empty), a new session (no terminal to type
  // into), no capability, gone with its parent.
  std::vector<std::string> a{
      "--unshare-all", "--new-session", "--cap-drop", "ALL", "--die-with-parent", "--proc", "/proc",
      "--dev",         "/dev",          "--tmpfs",    "/tmp"};
  std::vector<fs::path> lies;
  // A system tree that is a link (/lib -> usr/lib) stays a link.
  auto lier = [&](const fs::path& p, const char* option) {
    std::error_code ec;
    const auto etat = fs::symlink_status(p, ec);
    if (ec || !fs::exists(etat)) return;
    if (fs::is_symlink(etat)) {
      const fs::path cible = fs::read_symlink(p, ec);
      if (!ec) a.insert(a.end(), {"--symlink", cible.string(), p.string()});
      return;
    }
    a.insert(a.end(), {option, p.string(), p.string()});
    lies.push_back(p);
  };
  for (const char* p : arbres_systeme) lier(p, "--ro-bind");
  for (const auto& nom : entrees_etc()) lier(fs::path("/etc") / nom, "--ro-bind");
  for (const char* p : vues_systeme)
    if (std::string_view(p) != "/proc") a.insert(a.end(), {"--ro-bind-try", p, p});
  // Those of the user that it may read (another user's home, $HOME kept by su, stays out).
  for (const auto& p : polices_utilisateur())
    if (::access(p.c_str(), R_OK) == 0) a.insert(a.end(), {"--ro-bind", p.string(), p.string()});
  for (const auto& p : portee.lectures) a.insert(a.end(), {"--ro-bind", p.string(), p.string()});
  for (const auto& p : portee.ecritures) a.insert(a.end(), {"--bind", p.string(), p.string()});
  // Where it makes its sockets; its own /tmp stands for the system's.
  for (const auto& p : portee.sockets)
    if (p.lexically_normal() != "/tmp") a.insert(a.end(), {"--bind", p.string(), p.string()});
  // The program itself, unless a tree bound above holds it already (its name there may be a
  // link leading through /etc, where nothing can be bound): its own file at its name.
  const fs::path nom = programme.lexically_normal();
  const bool deja_lie = std::any_of(lies.begin(), lies.end(),
                                    [&](const fs::path& arbre) { return est_dans(arbre, nom); });
  if (!deja_lie) {
    std::error_code ec;
    const fs::path fichier = fs::canonical(programme, ec);
    a.insert(a.end(), {"--ro-bind", ec ? programme.string() : fichier.string(), nom.string()});
  }
  if (dossier) a.insert(a.end(), {"--chdir", fs::absolute(*dossier).string()});
  a.push_back("--");
  a.push_back(programme.string());
  a.insert(a.end(), arguments.begin(), arguments.end());
  return a;
}

std::vector<fs::path> dossiers_sockets_session() {
  std::vector<fs::path> dossiers{"/run/user", "/run/dbus", "/tmp/.X11-unix", "/tmp/.ICE-unix"};
  // The runtime folder, and the folder of a socket an address names ("unix:path=/…,guid=…" or a
  // plain path).
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    dossiers.emplace_back(runtime);
  auto dossier_de = [&](const char* variable, std::string_view prefixe) {
    const char* v = std::getenv(variable);
    if (!v) return;
    std::string_view adresse = v;
    if (const auto i = adresse.find(prefixe); i != std::string_view::npos)
      adresse = adresse.substr(i + prefixe.size());
    adresse = adresse.substr(0, adresse.find_first_of(",;"));
    if (adresse.starts_with('/')) dossiers.push_back(fs::path(adresse).parent_path());
  };
  dossier_de("DBUS_SESSION_BUS_ADDRESS", "path=");
  dossier_de("DBUS_SYSTEM_BUS_ADDRESS", "path=");
  dossier_de("SSH_AUTH_SOCK", "");
  dossier_de("PULSE_SERVER", "unix:");
  std::vector<fs::path> reels;
  for (auto& d : dossiers) {
    std::error_code ec;
    if (!fs::is_directory(d, ec)) continue;
    const fs::path vrai = fs::canonical(d, ec);
    // Not a folder everything shares: hidden, it would hide everything.
    if (ec || vrai == "/" || vrai == "/tmp" || vrai == "/run" || vrai == "/var/tmp") continue;
    if (std::find(reels.begin(), reels.end(), vrai) == reels.end()) reels.push_back(vrai);
  }
  return reels;
}

bool est_dans(const fs::path& dossier, const fs::path& place) {
  const auto [fin, _] = std::mismatch(dossier.begin(), dossier.end(), place.begin(), place.end());
  return fin == dossier.end();
}

}  // namespace vireol
