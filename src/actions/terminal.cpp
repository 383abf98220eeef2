/*
 * Opens a terminal program in the folder that a list of files points to. The short ouvrir_terminal
 * adds the setting and the starting environment, and the long one picks the folder, searches PATH
 * and starts what it finds. Failures come back as error values.
 */
#include "actions/terminal.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "binaires/localiser.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/linux/session.hpp"

namespace vireol {

namespace fs = std::filesystem;

std::optional<fs::path> dossier_terminal(const std::vector<fs::path>& fichiers) {
  if (fichiers.empty()) return std::nullopt;
  const fs::path& premier = fichiers.front();
  // With the error code passed, is_directory does not throw: an item that cannot be examined
  // counts as no folder, and its parent is tried.
  std::error_code ec;
  if (fs::is_directory(premier, ec)) return premier;
  fs::path parent = premier.parent_path();
  // "/tmp/a.txt" gives "/tmp", but a bare "a.txt" has an empty parent and so gives no folder.
  if (parent.empty()) return std::nullopt;
  return parent;
}

std::optional<fs::path> trouver_terminal(Terminal terminal, const std::string& path) {
  if (terminal == Terminal::powershell) return chercher_sur_path("xterm", path);
  for (const char* nom : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"})
    if (auto p = chercher_sur_path(nom, path)) return p;
  return std::nullopt;
}

ResultatV<pid_t> lancer_detache(const fs::path& programme, const fs::path& dossier,
                                const std::vector<std::string>& env) {
  auto lance = demarrer_en_session(programme, {}, env, dossier);
  if (!lance.ok()) return echec(Erreur::io_errno(lance.erreur()));
  // An ended child that nobody waits for stays a zombie as long as this program runs.
  recolter_quand_fini(lance.valeur());
  return lance.valeur();
}

ResultatV<pid_t> ouvrir_terminal(const std::vector<fs::path>& fichiers, Terminal terminal,
                                 const std::vector<std::string>& env) {
  auto dossier = dossier_terminal(fichiers);
  if (!dossier) return echec(Erreur::non_pris_en_charge("aucun dossier à ouvrir"));
  const char* path = valeur_environnement(env, "PATH");
  // An environment without PATH gives a null pointer, from which a std::string must not be built.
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
