// What runs in the processes forked to run a program: the guard, for its whole life, and the
// program's process from the fork to its exec. Both are forked copies of a process with threads,
// in which another thread may have held any lock (the allocator's among them) at the fork.
//
// The rule here: only async-signal-safe calls (those of signal-safety(7), and the raw system
// calls made through prctl, syscall, mount, unshare), and nothing allocated: no new or malloc,
// no std::string or std::vector built or grown, no exception. Everything these processes need
// is prepared before the fork (DepartProgramme, ZoneArguments) and only read here. What this file
// calls elsewhere (appliquer_filtre, appliquer_landlock) holds to the same rule.
#include "binaires/executer_enfant.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <linux/keyctl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "binaires/confinement.hpp"
#include "binaires/filtre_appels.hpp"
#include "commun/boucles_es.hpp"
#include "commun/descripteur.hpp"

namespace vireol {

// ---------------------------------------------------------------------------
// The guard
// ---------------------------------------------------------------------------
//
// Every program runs below a guard: a process the runner forks, which never runs anything else.
// It is the group's leader (the job's cancel signals the whole group) and a child subreaper, so
// that whatever the program starts and leaves behind (LibreOffice's launcher starts the office in
// a grandchild) comes back to it instead of the init process. When the program ends, or when the
// runner's process dies (even by SIGKILL: the guard's parent-death signal), the guard kills every
// descendant still there, then ends as the program did.

namespace {

// The guard's name, in place of the command line it inherits from this process: `ps` and the
// tools that pick a Vireol by its command line then never take a guard for the program.
constexpr char NOM_GARDE[] = "vireol-garde";

// In the guard: its thread name and its command line become NOM_GARDE.
void nommer_garde(ZoneArguments zone) {
  ::prctl(PR_SET_NAME, NOM_GARDE);
  if (!zone.debut || zone.taille == 0) return;
  const size_t n = std::min(zone.taille - 1, sizeof NOM_GARDE - 1);
  std::memset(zone.debut, 0, zone.taille);
  std::memcpy(zone.debut, NOM_GARDE, n);
  // A last byte that is not a NUL tells the kernel the strings were rewritten: it then shows
  // them up to the first NUL, the name alone, instead of the whole area and its NULs.
  if (zone.taille > n + 1) zone.debut[zone.taille - 1] = ' ';
}

// The children of the calling (single-threaded) process, from /proc; the count, or -1 when the
// system does not list them.
int enfants(pid_t* liste, int place) {
  char chemin[64] = "/proc/self/task/";
  size_t n = 16;
  char chiffres[16];
  int c = 0;
  for (pid_t p = ::getpid(); p > 0 && c < 16; p /= 10) chiffres[c++] = static_cast<char>('0' + p % 10);
  while (c > 0) chemin[n++] = chiffres[--c];
  for (const char* fin = "/children"; *fin; ++fin) chemin[n++] = *fin;
  chemin[n] = '\0';
  const Descripteur fd(::open(chemin, O_RDONLY | O_CLOEXEC));
  if (!fd.ouvert()) return -1;
  char tampon[4096];
  int compte = 0;
  pid_t courant = 0;
  bool dans_nombre = false;
  for (;;) {
    const auto lu = boucles::lire_bloc(
        [&fd](void* t, size_t taille) { return ::read(fd.get(), t, taille); }, tampon,
        sizeof tampon);
    if (!lu || lu.valeur() == 0) break;
    for (size_t i = 0; i < lu.valeur(); ++i) {
      if (tampon[i] >= '0' && tampon[i] <= '9') {
        courant = courant * 10 + (tampon[i] - '0');
        dans_nombre = true;
      } else if (dans_nombre) {
        if (compte < place) liste[compte++] = courant;
        courant = 0;
        dans_nombre = false;
      }
    }
  }
  if (dans_nombre && compte < place) liste[compte++] = courant;
  return compte;
}

// Kills every descendant: one whose parent is killed comes to the guard, so the rounds go on
// until no child is left. `statut` receives the program's status when it is reaped here.
void tuer_descendants(pid_t programme, int* statut, bool* fini, bool parent_parti) {
  for (;;) {
    pid_t liste[256];
    const int n = enfants(liste, 256);
    if (n < 0 && parent_parti) ::kill(-::getpgrp(), SIGKILL);  // the group at least, guard included
    if (n < 0 && !parent_parti) {
      // Without a listing, what has ended is reaped and the rest left alone.
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      return;
    }
    for (int i = 0; i < n; ++i) ::kill(liste[i], SIGKILL);
    int st = 0;
    const pid_t p = boucles::sans_interruption([&] { return ::waitpid(-1, &st, 0); });
    if (p < 0) return;  // no child left
    if (p == programme && !*fini) {
      *statut = st;
      *fini = true;
    }
  }
}

// ---------------------------------------------------------------------------
// The program's process
// ---------------------------------------------------------------------------

// A failed start, reported to the parent by the program's process, which ends there.
[[noreturn]] void abandonner(int fd_rapport, int numero) {
  (void)!::write(fd_rapport, &numero, sizeof numero);
  ::_exit(127);
}

// Writes a short text into a file of /proc; false when it cannot.
bool ecrire_proc(const char* chemin, std::string_view texte) {
  const int fd = ::open(chemin, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ecrit = ::write(fd, texte.data(), texte.size()) == static_cast<ssize_t>(texte.size());
  ::close(fd);
  return ecrit;
}

// The errno of the last failure, never 0 (a step that failed without setting it).
int erreur_courante() { return errno != 0 ? errno : EPERM; }

// In the guard: a user namespace of its own, its ids mapped to themselves (the files the program
// writes keep their owner), and a process namespace whose first process the guard forks next.
// 0, or the errno of the failure.
int entrer_espace(const EspacePrepare& e) {
  if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return erreur_courante();
  ecrire_proc("/proc/self/setgroups", "deny");
  if (!ecrire_proc("/proc/self/gid_map", e.carte_gid) ||
      !ecrire_proc("/proc/self/uid_map", e.carte_uid))
    return erreur_courante();
  return 0;
}

// Makes the folders leading to `cible` (a path under the root being built, whose first `debut`
// characters are the root's), where they are missing.
void creer_parents(const char* cible, size_t debut) {
  char chemin[4096];
  const size_t taille = std::strlen(cible);
  if (taille >= sizeof chemin) return;  // the mount then fails on it
  std::memcpy(chemin, cible, taille + 1);
  for (size_t i = debut + 1; i < taille; ++i) {
    if (chemin[i] != '/') continue;
    chemin[i] = '\0';
    ::mkdir(chemin, 0755);
    chemin[i] = '/';
  }
}

// The same, then `cible` itself, a folder or an empty file, where it is missing: the place a
// mount needs.
void creer_point(const char* cible, size_t debut, bool dossier) {
  creer_parents(cible, debut);
  struct stat etat;
  if (::lstat(cible, &etat) == 0) return;
  if (dossier) {
    ::mkdir(cible, 0755);
  } else if (const int fd = ::open(cible, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
             fd >= 0) {
    ::close(fd);
  }
}

// One step of building the root. 0, or the errno of its failure: a place that cannot be made
// stops the start (the program would otherwise run with less, or more, than it was given).
int monter(const EspacePrepare::Montage& m, size_t debut) {
  using Genre = EspacePrepare::Montage::Genre;
  const char* cible = m.cible.c_str();
  switch (m.genre) {
    case Genre::Lier:
      creer_point(cible, debut, m.dossier);
      if (::mount(m.source.c_str(), cible, nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
          ::mount(nullptr, cible, nullptr, MS_REMOUNT | MS_BIND | m.drapeaux, nullptr) != 0)
        return erreur_courante();
      return 0;
    case Genre::Tmpfs:
      creer_point(cible, debut, true);
      return ::mount("vireol", cible, "tmpfs", m.drapeaux, m.texte.c_str()) != 0 ? erreur_courante()
                                                                                 : 0;
    case Genre::Proc:
      creer_point(cible, debut, true);
      return ::mount("proc", cible, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0
                 ? erreur_courante()
                 : 0;
    case Genre::Lien:
      creer_parents(cible, debut);
      return ::symlink(m.texte.c_str(), cible) != 0 ? erreur_courante() : 0;
  }
  return EINVAL;
}

// In the namespace's first process (its init): mounts, network, IPC, host name and cgroup of its
// own, and the program's root built on `racine`: a memory file system holding only what
// `montages` puts there, set over / and made read-only. 0, or the errno of a failure.
int construire_racine(const EspacePrepare& e) {
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWCGROUP) != 0)
    return erreur_courante();
  // Nothing mounted here reaches the other namespaces.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return erreur_courante();
  if (::mount("vireol", e.racine.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=1m") !=
      0)
    return erreur_courante();
  for (const auto& m : e.montages)
    if (const int erreur = monter(m, e.racine.size()); erreur != 0) return erreur;
  if (::chdir(e.racine.c_str()) != 0 || ::syscall(SYS_pivot_root, ".", ".") != 0 ||
      ::umount2(".", MNT_DETACH) != 0 || ::chdir("/") != 0)
    return erreur_courante();
  if (::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) != 0)
    return erreur_courante();
  ::sethostname("vireol", 6);
  return 0;
}

// Drops every capability of a process run by root, for good: none left to use, none that the
// exec would give back (the bounding set emptied, nothing inheritable or ambient).
void quitter_capacites() {
  for (int c = 0; c < 64; ++c) ::prctl(PR_CAPBSET_DROP, c, 0, 0, 0);
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct entete{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct aucune[2]{};
  ::syscall(SYS_capset, &entete, aucune);
}

// Every descriptor from 3 on closes at the exec (the runner's own are already so; those this
// process got from its parent or its libraries may not be).
void fermer_a_l_exec() {
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  struct rlimit limite {};
  const rlim_t fin = ::getrlimit(RLIMIT_NOFILE, &limite) == 0 && limite.rlim_cur != RLIM_INFINITY
                         ? limite.rlim_cur
                         : 65536;
  for (rlim_t fd = 3; fd < fin; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// The program's process after the fork: the usual signal dispositions, its streams, its
// folder, then exec. It does not return.
[[noreturn]] void devenir_programme(const DepartProgramme& p, FlotsProgramme flots) {
  // The usual dispositions of the signals a graphical process may have set aside, then no
  // signal blocked.
  struct sigaction defaut {};
  defaut.sa_handler = SIG_DFL;
  sigemptyset(&defaut.sa_mask);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
    ::sigaction(s, &defaut, nullptr);
  sigset_t vide;
  sigemptyset(&vide);
  ::sigprocmask(SIG_SETMASK, &vide, nullptr);
  if (::dup2(flots.entree, 0) < 0 || ::dup2(flots.sortie, 1) < 0 || ::dup2(flots.erreur, 2) < 0)
    abandonner(flots.rapport, errno);
  // In its namespaces, it starts at its root unless given a folder: where this process stands is
  // not in its world.
  const char* dossier = !p.dossier.empty() ? p.dossier.c_str() : p.espace.actif ? "/" : nullptr;
  if (dossier && ::chdir(dossier) != 0) abandonner(flots.rapport, errno);
  // A session keyring of its own, empty: the user's keys stay out of its reach.
  ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
  if (p.limite_memoire > 0) {
    const struct rlimit memoire { p.limite_memoire, p.limite_memoire };
    if (::setrlimit(RLIMIT_AS, &memoire) != 0) abandonner(flots.rapport, errno);
  }
  if (p.limite_temps > 0) {
    // SIGXCPU at the limit, SIGKILL a second later.
    const struct rlimit temps { p.limite_temps, p.limite_temps + 1 };
    if (::setrlimit(RLIMIT_CPU, &temps) != 0) abandonner(flots.rapport, errno);
  }
  if (p.sans_capacites) quitter_capacites();
  if (const int erreur = appliquer_filtre(p.filtre); erreur != 0) abandonner(flots.rapport, erreur);
  // Last, once nothing else needs the places it closes: the program's rules, with those of the
  // places its namespace made for it.
  if (p.regles.ouvert()) {
    if (p.espace.actif) {
      ajouter_regle_brute(p.regles.get(), "/proc", false);
      ajouter_regle_brute(p.regles.get(), "/dev/shm", true);
    }
    if (const int erreur = appliquer_landlock(p.regles.get()); erreur != 0)
      abandonner(flots.rapport, erreur);
  }
  fermer_a_l_exec();
  ::execve(p.chemin.c_str(), p.argv.data(), p.environnement);
  abandonner(flots.rapport, errno);
}

// The default disposition of a signal.
struct sigaction disposition_par_defaut() {
  struct sigaction defaut {};
  defaut.sa_handler = SIG_DFL;
  sigemptyset(&defaut.sa_mask);
  return defaut;
}

// The guard's own state, before it forks the program; it ends at once when the runner is gone
// already.
void installer_garde(pid_t parent, ZoneArguments zone) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  nommer_garde(zone);
  // A session of its own, without a terminal, whose group it leads: stopping the group reaches
  // whatever it starts too, and nothing it starts can reach the terminal Vireol was started from.
  ::setsid();
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const struct sigaction defaut = disposition_par_defaut();
  ::sigaction(SIGCHLD, &defaut, nullptr);  // an ignored SIGCHLD would reap the program unseen
}

// Closes every descriptor but `un` and `autre` (-1 for none): the pipes close when the program
// closes them.
void fermer_sauf(int un, int autre = -1) {
  int gardes[2] = {std::min(un, autre), std::max(un, autre)};
  unsigned debut = 0;
  bool ferme = true;
  for (int g : gardes) {
    if (g < 0) continue;
    const unsigned fd = static_cast<unsigned>(g);
    if (fd > debut && ::syscall(SYS_close_range, debut, fd - 1, 0u) != 0) ferme = false;
    debut = fd + 1;
  }
  if (::syscall(SYS_close_range, debut, ~0u, 0u) != 0) ferme = false;
  if (!ferme)
    for (int fd = 0; fd < 65536; ++fd)
      if (fd != un && fd != autre) ::close(fd);
}

// The namespace's first process: it builds the program's world, starts the program in it, waits
// for it while taking whatever else ends there, writes its status on `fd_statut` and ends (which
// ends everything left in the namespace). It does not return.
[[noreturn]] void devenir_init(const DepartProgramme& depart, FlotsProgramme flots,
                               int fd_statut) {
  // The guard outside sees its own pid, not this one: it gives the program's death signal.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (const int erreur = construire_racine(depart.espace); erreur != 0)
    abandonner(flots.rapport, erreur);
  const pid_t programme = ::fork();
  if (programme < 0) abandonner(flots.rapport, errno);
  if (programme == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    devenir_programme(depart, flots);
  }
  fermer_sauf(fd_statut);
  int statut = 0;
  for (;;) {
    int st = 0;
    const pid_t p = boucles::sans_interruption([&] { return ::waitpid(-1, &st, 0); });
    if (p == programme) {
      statut = st;
      break;
    }
    if (p < 0) {
      statut = 127 << 8;
      break;
    }
  }
  (void)!::write(fd_statut, &statut, sizeof statut);
  ::_exit(0);
}

// Takes the guard's signals one by one until the program has ended (its status in `statut`,
// `fini` set) or the runner has gone: true then.
bool attendre_programme(pid_t parent, pid_t garde, pid_t programme, int* statut, bool* fini) {
  sigset_t tous;
  sigfillset(&tous);
  while (!*fini) {
    siginfo_t info;
    const int signal = ::sigwaitinfo(&tous, &info);
    if (signal == SIGCHLD) {
      int st = 0;
      pid_t p;
      while ((p = ::waitpid(-1, &st, WNOHANG)) > 0)
        if (p == programme) {
          *statut = st;
          *fini = true;
        }
    } else if (signal > 0 && ::getppid() != parent) {
      return true;  // everything goes with it
    } else if (signal == SIGTERM && info.si_pid != parent && info.si_pid != garde) {
      // A SIGTERM sent to the guard alone (someone ending "that process") is meant for what it
      // guards: passed on to the group, which the guard then leaves as the program ends. The
      // guard's own forward comes back to it and stops here.
      ::kill(-garde, SIGTERM);
    }
    // Another signal (the job's cancel reaching the group) is for the program, which got it too.
  }
  return false;
}

// Ends the guard as the program ended (`statut`), without a core of its own.
[[noreturn]] void finir_comme(int statut) {
  if (WIFSIGNALED(statut)) {
    const struct rlimit zero {0, 0};
    ::setrlimit(RLIMIT_CORE, &zero);
    const int s = WTERMSIG(statut);
    const struct sigaction defaut = disposition_par_defaut();
    ::sigaction(s, &defaut, nullptr);
    sigset_t seul;
    sigemptyset(&seul);
    sigaddset(&seul, s);
    ::sigprocmask(SIG_UNBLOCK, &seul, nullptr);
    ::kill(::getpid(), s);
    ::_exit(128 + s);
  }
  ::_exit(WIFEXITED(statut) ? WEXITSTATUS(statut) : 255);
}

}  // namespace

// The program's status is written on `fd_statut` as soon as it is known, before the descendants
// are killed: a cancel's SIGKILL reaching the guard meanwhile does not change what is reported.
[[noreturn]] void garder(pid_t parent, int fd_statut, ZoneArguments zone,
                         const DepartProgramme& depart, FlotsProgramme flots) {
  // The whole life of the guard is spent with every signal blocked (as fork left it): it takes
  // them one by one with sigwaitinfo.
  installer_garde(parent, zone);
  const pid_t garde = ::getpid();
  // In namespaces of its own, the program runs below the namespace's init, which reports how it
  // ended on this pipe (an init cannot end by a signal of its own).
  int tube_init[2] = {-1, -1};
  if (depart.espace.actif) {
    if (const int erreur = entrer_espace(depart.espace); erreur != 0)
      abandonner(flots.rapport, erreur);
    if (::pipe2(tube_init, O_CLOEXEC) != 0) abandonner(flots.rapport, errno);
  }
  const pid_t programme = ::fork();
  if (programme == 0 && depart.espace.actif) {
    ::close(tube_init[0]);
    devenir_init(depart, flots, tube_init[1]);
  }
  if (programme == 0) {
    // The program dies with its guard, even when the guard is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != garde) ::_exit(127);
    devenir_programme(depart, flots);
  }
  fermer_sauf(fd_statut, tube_init[0]);
  int statut = 0;
  bool fini = programme < 0;
  if (programme < 0) statut = 127 << 8;
  const bool parent_parti = attendre_programme(parent, garde, programme, &statut, &fini);
  int statut_programme = 0;
  if (fini && tube_init[0] >= 0 &&
      boucles::sans_interruption([&] {
        return ::read(tube_init[0], &statut_programme, sizeof statut_programme);
      }) == static_cast<ssize_t>(sizeof statut_programme))
    statut = statut_programme;
  if (fini) (void)!::write(fd_statut, &statut, sizeof statut);
  ::close(fd_statut);
  tuer_descendants(programme, &statut, &fini, parent_parti);
  finir_comme(statut);
}

}  // namespace vireol
