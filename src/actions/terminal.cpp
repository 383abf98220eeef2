#include "actions/terminal.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "plateforme/environnement.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> sur_path(const std::string& nom, const std::string& path) {
  size_t debut = 0;
  while (debut <= path.size()) {
    size_t fin = path.find(':', debut);
    if (fin == std::string::npos) fin = path.size();
    const std::string dossier = path.substr(debut, fin - debut);
    debut = fin + 1;
    if (dossier.empty() || dossier[0] != '/') continue;
    const fs::path candidat = fs::path(dossier) / nom;
    struct stat st{};
    if (::stat(candidat.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidat.c_str(), X_OK) == 0)
      return candidat;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> dossier_terminal(const std::vector<fs::path>& fichiers) {
  if (fichiers.empty()) return std::nullopt;
  const fs::path& premier = fichiers.front();
  std::error_code ec;
  if (fs::is_directory(premier, ec)) return premier;
  fs::path parent = premier.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

std::optional<fs::path> trouver_terminal(Terminal terminal, const std::string& path) {
  if (terminal == Terminal::powershell) return sur_path("xterm", path);
  for (const char* nom : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"})
    if (auto p = sur_path(nom, path)) return p;
  return std::nullopt;
}

ResultatV<pid_t> lancer_detache(const fs::path& programme, const fs::path& dossier,
                                const std::vector<std::string>& env) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributs;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributs);
  // The folder is only the working directory: no argument, no shell reads it.
  posix_spawn_file_actions_addchdir_np(&actions, dossier.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t vide, tous;
  sigemptyset(&vide);
  sigfillset(&tous);
  posix_spawnattr_setsigmask(&attributs, &vide);
  posix_spawnattr_setsigdefault(&attributs, &tous);

  std::vector<char*> argv{const_cast<char*>(programme.c_str()), nullptr};
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int code = ::posix_spawn(&pid, programme.c_str(), &actions, &attributs, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributs);
  if (code != 0) return echec(Erreur::io_errno(code));
  std::thread([pid] {
    int statut = 0;
    while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

ResultatV<pid_t> ouvrir_terminal(const std::vector<fs::path>& fichiers, Terminal terminal,
                                 const std::vector<std::string>& env) {
  auto dossier = dossier_terminal(fichiers);
  if (!dossier) return echec(Erreur::non_pris_en_charge("aucun dossier à ouvrir"));
  const char* path = valeur_environnement(env, "PATH");
  auto programme = trouver_terminal(terminal, path ? path : "");
  if (!programme) return echec(Erreur::io("aucun terminal trouvé"));
  return lancer_detache(*programme, *dossier, env);
}

ResultatVide ouvrir_terminal(const std::vector<fs::path>& fichiers) {
  auto dossier = dossier_terminal(fichiers);
  if (!dossier) return echec(Erreur::non_pris_en_charge("aucun dossier à ouvrir"));
  auto enfant = ouvrir_terminal(fichiers, charger_reglages().terminal, environnement_origine());
  if (!enfant.ok()) return echec(std::move(enfant).erreur());
  return {};
}

}  // namespace vireol
