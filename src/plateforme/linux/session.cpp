#include "plateforme/linux/session.hpp"
#include "commun/fil.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace vireol {

namespace fs = std::filesystem;

Resultat<pid_t, int> demarrer_en_session(const fs::path& programme,
                                         const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& env,
                                         const std::optional<fs::path>& dossier) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributs;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributs);
  // The folder is only the working directory: no argument, no shell reads it.
  if (dossier) posix_spawn_file_actions_addchdir_np(&actions, dossier->c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t vide, tous;
  sigemptyset(&vide);
  sigfillset(&tous);
  posix_spawnattr_setsigmask(&attributs, &vide);
  posix_spawnattr_setsigdefault(&attributs, &tous);

  std::vector<char*> argv{const_cast<char*>(programme.c_str())};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int code = ::posix_spawn(&pid, programme.c_str(), &actions, &attributs, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributs);
  if (code != 0) return echec(code);
  return pid;
}

void recolter_detache(pid_t pid) {
  demarrer_fil("vireol-recolte", [pid] {
    int statut = 0;
    while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace vireol
