#include "actions/partage.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "actions/deplacer.hpp"
#include "actions/presse_papiers.hpp"
#include "commun/utf8.hpp"
#include "plateforme/environnement.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

std::string texte(const fs::path& p) { return utf8_avec_remplacement(p.string()); }

// The first executable `nom` in the folders of a PATH value.
std::optional<fs::path> sur_path(const std::string& nom, const std::string& path) {
  for (size_t debut = 0; debut <= path.size();) {
    size_t fin = path.find(':', debut);
    if (fin == std::string::npos) fin = path.size();
    const std::string dossier = path.substr(debut, fin - debut);
    debut = fin + 1;
    if (dossier.empty() || dossier[0] != '/') continue;
    const fs::path candidat = fs::path(dossier) / nom;
    struct stat st{};
    if (::stat(candidat.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidat.c_str(), X_OK) == 0)
      return candidat;
  }
  return std::nullopt;
}

}  // namespace

std::string titre_partage(const std::vector<fs::path>& fichiers) {
  if (fichiers.size() == 1) return texte(fichiers.front().filename());
  return std::to_string(fichiers.size()) + " éléments";
}

std::vector<std::string> arguments_xdg_email(const std::vector<fs::path>& fichiers) {
  std::vector<std::string> a{"--utf8", "--subject", titre_partage(fichiers)};
  for (const auto& f : fichiers) {
    a.push_back("--attach");
    a.push_back(f.string());
  }
  return a;
}

ResultatVide partager_fichiers(const std::vector<fs::path>& fichiers, const PortsPartage& ports) {
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier à partager"));
  for (const auto& f : fichiers) {
    struct stat st;
    if (::stat(f.c_str(), &st) != 0 || ::access(f.c_str(), R_OK) != 0)
      return echec(Erreur::io(texte(f) + " : " + afficher_erreur(erreur_systeme(errno))));
    if (S_ISDIR(st.st_mode))
      return echec(Erreur::non_pris_en_charge(texte(f) +
                                              " est un dossier : seuls des fichiers se joignent à un message"));
  }
  const bool portail = ports.portail_present && ports.portail_present();
  if (!portail) {
    for (const auto& f : fichiers) {
      const std::string t = f.string();
      if (t.find(',') != std::string::npos || t.find('\'') != std::string::npos)
        return echec(Erreur::non_pris_en_charge(
            texte(f) + " : un nom qui contient une virgule ou une apostrophe ne se joint pas par "
                       "xdg-email"));
    }
  }
  auto travail = [fichiers, ports, portail] {
    ResultatVide r = portail ? ports.portail(titre_partage(fichiers), fichiers)
                             : ports.xdg_email(arguments_xdg_email(fichiers));
    if (!r && ports.annoncer) ports.annoncer(resultat_action("airDrop", echec(r.erreur())));
  };
  if (ports.lancer)
    ports.lancer(std::move(travail));
  else
    std::thread(std::move(travail)).detach();
  return {};
}

ResultatVide lancer_xdg_email(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& env) {
  const char* path = valeur_environnement(env, "PATH");
  const auto programme = sur_path("xdg-email", path ? path : "");
  if (!programme) return echec(Erreur::io("xdg-email introuvable (paquet xdg-utils)"));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributs;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributs);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t vide, tous;
  sigemptyset(&vide);
  sigfillset(&tous);
  posix_spawnattr_setsigmask(&attributs, &vide);
  posix_spawnattr_setsigdefault(&attributs, &tous);
  std::vector<char*> argv{const_cast<char*>(programme->c_str())};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int code = ::posix_spawn(&pid, programme->c_str(), &actions, &attributs, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributs);
  if (code != 0) return echec(erreur_systeme(code));
  int statut = 0;
  while (::waitpid(pid, &statut, 0) < 0) {
    if (errno != EINTR) return echec(erreur_systeme(errno));
  }
  if (WIFEXITED(statut) && WEXITSTATUS(statut) == 0) return {};
  const int sortie = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
  // xdg-email's code 3: no composer nor mail handler on this desktop.
  if (sortie == 3) return echec(Erreur::io("aucun logiciel de messagerie trouvé (xdg-email, code 3)"));
  return echec(Erreur::io("xdg-email a échoué (code " + std::to_string(sortie) + ")"));
}

}  // namespace vireol
