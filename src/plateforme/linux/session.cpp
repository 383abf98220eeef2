#include "plateforme/linux/session.hpp"
#include "commun/fil.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "commun/boucles_es.hpp"
#include "commun/descripteur.hpp"
#include "nommage/droits.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// The child after the fork: its own session, its folder, /dev/null on its standard input, no
// other descriptor but the pipe, the usual signal dispositions, then the exec. A failure before
// the exec (or of it) is written on the pipe as its errno. Only async-signal-safe calls: its
// process is a copy of one with threads.
[[noreturn]] void devenir_lance(const fs::path& programme, char* const argv[], char* const envp[],
                                const std::optional<fs::path>& dossier, mode_t masque,
                                const int tube[2]) {
  ::close(tube[0]);
  int erreur = 0;
  ::umask(masque);
  if (::setsid() < 0) erreur = errno;
  if (!erreur && dossier && ::chdir(dossier->c_str()) != 0) erreur = errno;
  if (!erreur) {
    const int nul = ::open("/dev/null", O_RDONLY);
    if (nul < 0) {
      erreur = errno;
    } else if (nul != 0) {
      if (::dup2(nul, 0) < 0) erreur = errno;
      ::close(nul);
    }
  }
  if (!erreur) {
    // Every descriptor from 3 on goes, but the pipe, closed by the exec itself.
    for (int fd = 3; fd < tube[1]; ++fd) ::close(fd);
    ::close_range(static_cast<unsigned>(tube[1]) + 1, ~0u, 0);
    struct sigaction defaut {};
    defaut.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaut, nullptr);
    sigset_t vide;
    sigemptyset(&vide);
    ::sigprocmask(SIG_SETMASK, &vide, nullptr);
    ::execve(programme.c_str(), argv, envp);
    erreur = errno;
  }
  (void)boucles::sans_interruption([&] { return ::write(tube[1], &erreur, sizeof erreur); });
  ::_exit(127);
}

}  // namespace

Resultat<pid_t, int> demarrer_en_session(const fs::path& programme,
                                         const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& env,
                                         const std::optional<fs::path>& dossier) {
  // Everything the child needs is ready before the fork: between fork and exec it only makes
  // async-signal-safe calls.
  std::vector<char*> argv{const_cast<char*>(programme.c_str())};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Vireol keeps its own creations private; what the user starts creates as the user does.
  const mode_t masque = masque_utilisateur();
  // The child's failure before exec comes back as its errno; a successful exec closes the pipe.
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) return echec(errno);
  sigset_t tous, ancien;
  sigfillset(&tous);
  // No signal handler of ours runs in the child before its dispositions are reset.
  pthread_sigmask(SIG_SETMASK, &tous, &ancien);
  const pid_t pid = ::fork();
  if (pid == 0) devenir_lance(programme, argv.data(), envp.data(), dossier, masque, tube);
  const int erreur_fork = errno;
  pthread_sigmask(SIG_SETMASK, &ancien, nullptr);
  ::close(tube[1]);
  if (pid < 0) {
    ::close(tube[0]);
    return echec(erreur_fork);
  }
  int erreur = 0;
  const ssize_t lus =
      boucles::sans_interruption([&] { return ::read(tube[0], &erreur, sizeof erreur); });
  ::close(tube[0]);
  if (lus == static_cast<ssize_t>(sizeof erreur) && erreur != 0) {
    (void)boucles::sans_interruption([&] { return ::waitpid(pid, nullptr, 0); });
    return echec(erreur);
  }
  return pid;
}

Resultat<std::optional<int>, int> attendre_fin(pid_t pid, int arret) {
  // The child's descriptor becomes readable when it ends: one poll waits for it or the stop.
  Descripteur fin(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  int statut = 0;
  if (!fin.ouvert()) {
    // A kernel without process descriptors: the child is looked at twice a second.
    for (;;) {
      const pid_t r = boucles::sans_interruption([&] { return ::waitpid(pid, &statut, WNOHANG); });
      if (r == pid) return std::optional<int>(statut);
      if (r < 0) return echec(errno);
      pollfd p{arret, POLLIN, 0};
      if (::poll(&p, 1, 500) > 0) return std::optional<int>();
    }
  }
  pollfd attentes[2] = {{fin.get(), POLLIN, 0}, {arret, POLLIN, 0}};
  for (;;) {
    if (boucles::sans_interruption([&] { return ::poll(attentes, 2, -1); }) < 0)
      return echec(errno);
    if (attentes[0].revents) break;
    if (attentes[1].revents) return std::optional<int>();
  }
  if (boucles::sans_interruption([&] { return ::waitpid(pid, &statut, 0); }) < 0)
    return echec(errno);
  return std::optional<int>(statut);
}

void recolter_quand_fini(pid_t pid) {
  auto& fils = fils_du_programme();
  // Once the program quits, the child is left to the system's reaper.
  (void)fils.lancer("vireol-recolte",
                    [pid, &fils] { (void)attendre_fin(pid, fils.descripteur_arret()); });
}

}  // namespace vireol
