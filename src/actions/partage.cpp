/*
 * Checks files, then hands them to an e-mail composer through the portal or xdg-email. Checks and
 * the choice of road run in the caller, which gets their errors directly; composing runs
 * elsewhere, and its failure is announced as an event. The same road must serve both halves,
 * because the name check depends on it. The real xdg-email run is a separate function that blocks
 * until the child ends or the program stops.
 */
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
#include "commun/fil.hpp"
#include "actions/presse_papiers.hpp"
#include "binaires/localiser.hpp"
#include "commun/ports.hpp"
#include "commun/utf8.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/linux/session.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

std::string texte(const fs::path& p) { return utf8_avec_remplacement(p.string()); }

}  // namespace

std::string titre_partage(const std::vector<fs::path>& fichiers) {
  if (fichiers.size() == 1) return texte(fichiers.front().filename());
  return std::to_string(fichiers.size()) + " éléments";
}

std::vector<std::string> arguments_xdg_email(const std::vector<fs::path>& fichiers) {
  std::vector<std::string> a{"--utf8", "--subject", titre_partage(fichiers)};
  // Each path gets its own option: two files give seven arguments, the three fixed ones and two
  // pairs.
  for (const auto& f : fichiers) {
    a.push_back("--attach");
    a.push_back(f.string());
  }
  return a;
}

std::string ports_absents(const PortsPartage& p) {
  return ports_absents("PortsPartage", {VIREOL_PORT(p, portail_present), VIREOL_PORT(p, portail),
                                        VIREOL_PORT(p, xdg_email), VIREOL_PORT(p, annoncer)});
}

ResultatVide partager_fichiers(const std::vector<fs::path>& fichiers, const PortsPartage& ports) {
  exiger_ports(ports_absents(ports));
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier à partager"));
  for (const auto& f : fichiers) {
    struct stat st;
    if (::stat(f.c_str(), &st) != 0 || ::access(f.c_str(), R_OK) != 0)
      return echec(Erreur::io(texte(f) + " : " + afficher_erreur(erreur_systeme(errno))));
    // stat follows links, so a link to a folder is refused too.
    if (S_ISDIR(st.st_mode))
      return echec(Erreur::non_pris_en_charge(texte(f) +
                                              " est un dossier : seuls des fichiers se joignent à un message"));
  }
  // Asked once and captured by the closure below, so the road taken is the one the names were
  // checked for.
  const bool portail = ports.portail_present && ports.portail_present();
  if (!portail) {
    // Looks at the whole path, folders included: a comma in a parent folder's name is enough to
    // refuse the file.
    for (const auto& f : fichiers) {
      const std::string t = f.string();
      if (t.find(',') != std::string::npos || t.find('\'') != std::string::npos)
        return echec(Erreur::non_pris_en_charge(
            texte(f) + " : un nom qui contient une virgule ou une apostrophe ne se joint pas par "
                       "xdg-email"));
    }
  }
  // Captures copies, because the work can outlive this call and the caller's arguments.
  auto travail = [fichiers, ports, portail] {
    ResultatVide r = portail ? ports.portail(titre_partage(fichiers), fichiers)
                             : ports.xdg_email(arguments_xdg_email(fichiers));
    // Only a failure is announced; the caller has already been told that the request was accepted.
    if (!r && ports.annoncer) ports.annoncer(resultat_action("airDrop", echec(r.erreur())));
  };
  if (ports.lancer)
    ports.lancer(std::move(travail));
  else
    (void)fils_du_programme().lancer("vireol-partage", std::move(travail));
  // Means that the checks passed and the work was handed over, not that a composer opened.
  return {};
}

ResultatVide lancer_xdg_email(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& env) {
  // The search uses the PATH of the environment given to the child, not that of this process.
  const char* path = valeur_environnement(env, "PATH");
  const auto programme = chercher_sur_path("xdg-email", path ? path : "");
  if (!programme) return echec(Erreur::io("xdg-email introuvable (paquet xdg-utils)"));

  auto lance = demarrer_en_session(*programme, arguments, env);
  if (!lance.ok()) return echec(erreur_systeme(lance.erreur()));
  const pid_t pid = lance.valeur();
  // When the program quits first, the composer it opened is left running.
  auto fin = attendre_fin(pid, fils_du_programme().descripteur_arret());
  if (!fin.ok()) return echec(erreur_systeme(fin.erreur()));
  // No status here means the wait ended through the stop descriptor while xdg-email was still
  // running.
  if (!fin.valeur()) return echec(Erreur::io("xdg-email laissé en cours : Vireol quitte"));
  const int statut = *fin.valeur();
  if (WIFEXITED(statut) && WEXITSTATUS(statut) == 0) return {};
  // A death by signal is reported as 128 plus its number, as shells do: signal 15 gives 143, while
  // a plain exit code stays as it is.
  const int sortie = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
  // xdg-email's code 3: no composer nor mail handler on this desktop.
  if (sortie == 3) return echec(Erreur::io("aucun logiciel de messagerie trouvé (xdg-email, code 3)"));
  return echec(Erreur::io("xdg-email a échoué (code " + std::to_string(sortie) + ")"));
}

}  // namespace vireol
