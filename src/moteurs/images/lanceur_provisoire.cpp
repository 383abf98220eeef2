// Runner of the image engine until the tool runtime's runner is available: finds the program on
// PATH, runs it with an argument vector (no shell), standard input from the null device,
// discards the standard output and keeps the error output for the failure text.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "moteurs/images/hevc.hpp"

// Turns a short program name into a finished child process and one result. lancer_programme
// resolves the name, wires the child's three standard descriptors, then drains its error output
// before collecting its status. The collected text reaches the caller only when that status is not
// zero.
extern char** environ;

namespace vireol {

namespace {

// Folders are tried in PATH order and the first regular executable file wins. Empty and relative
// entries are passed over: with "bin:/usr/bin" only /usr/bin is tried. An unset PATH counts as one
// empty entry and finds nothing.
std::optional<std::string> chercher_dans_path(std::string_view nom) {
  const char* path = std::getenv("PATH");
  std::string_view reste = path ? path : "";
  while (true) {
    auto fin = reste.find(':');
    auto dossier = reste.substr(0, fin);
    if (!dossier.empty() && dossier.front() == '/') {
      std::string candidat = std::string(dossier) + "/" + std::string(nom);
      struct stat st {};
      if (::stat(candidat.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidat.c_str(), X_OK) == 0)
        return candidat;
    }
    // The last entry must leave here: npos + 1 wraps to 0, and the loop would never end.
    if (fin == std::string_view::npos) return std::nullopt;
    reste.remove_prefix(fin + 1);
  }
}

}  // namespace

ResultatVide lancer_programme(std::string_view nom_court, const std::vector<std::string>& arguments) {
  auto programme = chercher_dans_path(nom_court);
  if (!programme) return echec(Erreur::manquant(nom_court));

  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) return echec(Erreur::io_errno(errno));
  std::vector<char*> argv{programme->data()};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, tube[1], 2);
  pid_t pid = 0;
  int code = ::posix_spawn(&pid, programme->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(tube[1]);
  // posix_spawn returns its error number, so `code` is reported rather than errno.
  if (code != 0) {
    ::close(tube[0]);
    return echec(Erreur::io_errno(code));
  }
  std::string erreurs;
  char tampon[4096];
  // Reading to the end comes before waitpid: a child blocked on a full pipe would never exit.
  for (;;) {
    ssize_t lu = ::read(tube[0], tampon, sizeof tampon);
    if (lu < 0 && errno == EINTR) continue;
    if (lu <= 0) break;
    erreurs.append(tampon, static_cast<size_t>(lu));
  }
  ::close(tube[0]);
  int statut = 0;
  while (::waitpid(pid, &statut, 0) < 0) {
    if (errno != EINTR) return echec(Erreur::io_errno(errno));
  }
  // A child killed by signal 9 gives 137, so a signal never passes for success.
  uint32_t sortie = WIFEXITED(statut) ? uint32_t(WEXITSTATUS(statut))
                                      : 128u + uint32_t(WTERMSIG(statut));
  if (sortie != 0) return echec(Erreur::echec(std::string(nom_court), erreurs, sortie));
  return {};
}

}  // namespace vireol
