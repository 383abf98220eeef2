/*
 * Decides what one run of the command does and supplies the system calls behind it.
 * executer_commande parses the line, answers the help, version, menu and usage cases itself, then
 * tries to hand a request over, then checks for a running instance, and as the last step replaces
 * the process by the full program. It reaches the system only through PortsLanceur, which
 * ports_lanceur fills with real functions; two of those share one EtatInstance, which keeps an
 * event taken while deciding.
 */
#include "lancement/lanceur.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "commun/erreur.hpp"
#include "commun/ports.hpp"
#include "instance/instance.hpp"
#include "lancement/lancement.hpp"
#include "lancement/ligne_commande.hpp"

namespace vireol {

namespace fs = std::filesystem;

std::string ports_absents(const PortsLanceur& p) {
  return ports_absents("PortsLanceur",
                       {VIREOL_PORT(p, dossier_courant), VIREOL_PORT(p, ecrire_sortie),
                        VIREOL_PORT(p, ecrire_erreurs), VIREOL_PORT(p, maintenir_menu),
                        VIREOL_PORT(p, remettre), VIREOL_PORT(p, instance_lancee),
                        VIREOL_PORT(p, executer_programme_complet)});
}

int executer_commande(std::span<const std::string> tous, const PortsLanceur& ports) {
  exiger_ports(ports_absents(ports));
  // subspan(1) on an empty span is undefined, hence the test.
  const std::span<const std::string> arguments = tous.empty() ? tous : tous.subspan(1);
  auto ligne = analyser_ligne_commande(arguments, ports.dossier_courant());
  if (!ligne) {
    ports.ecrire_erreurs(texte_erreur_usage(ligne.erreur()));
    return CODE_ERREUR_USAGE;
  }
  using Genre = LigneCommande::Genre;
  switch (ligne.valeur().genre) {
    case Genre::Aide:
      ports.ecrire_sortie(texte_aide());
      return 0;
    case Genre::Version:
      ports.ecrire_sortie(texte_version_programme());
      return 0;
    case Genre::InscrireMenu:
    case Genre::DesinscrireMenu:
      return ports.maintenir_menu(ligne.valeur().genre == Genre::InscrireMenu) ? 0 : 1;
    case Genre::Demarrage:
      break;
  }
  // Only a request whose paths all are absolute can be carried out elsewhere.
  const auto& l = ligne.valeur();
  // A request without a path counts as absolute. Relative paths remain when the working folder is
  // unknown; another process would resolve them from its own folder, so the request then stays
  // here.
  bool absolue = !l.demandes.empty();
  for (const auto& d : l.demandes)
    if (d.chemin() && !d.chemin()->starts_with('/')) absolue = false;
  if (absolue && ports.remettre(l.arguments)) return 0;
  // One instance per user: a plain launch while one runs has nothing to do.
  if (l.demandes.empty() && ports.instance_lancee()) {
    ports.ecrire_erreurs(TEXTE_DEJA_LANCE);
    return 0;
  }
  // A successful call never comes back, so reaching the next line means that the start failed.
  const std::string erreur = ports.executer_programme_complet(tous);
  ports.ecrire_erreurs("Vireol n'a pas pu démarrer: " + erreur + "\n");
  return 101;
}

fs::path chemin_commande() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  if (exe.filename() == NOM_PROGRAMME_COMPLET) {
    fs::path commande = exe.parent_path() / NOM_COMMANDE;
    // When no executable command lies beside the full program, the full program's own path is
    // returned instead.
    if (::access(commande.c_str(), X_OK) == 0) return commande;
  }
  return exe;
}

PortsLanceur ports_lanceur() {
  PortsLanceur p;
  p.dossier_courant = [] {
    std::error_code ec;
    auto d = fs::current_path(ec);
    return ec ? std::string() : d.string();
  };
  p.ecrire_sortie = [](const std::string& t) {
    std::fwrite(t.data(), 1, t.size(), stdout);
    std::fflush(stdout);
  };
  p.ecrire_erreurs = [](const std::string& t) {
    std::fwrite(t.data(), 1, t.size(), stderr);
    std::fflush(stderr);
  };
  p.maintenir_menu = [](bool inscrire) {
    fs::path exe = chemin_commande();
    return !exe.empty() && menu_ligne_commande(inscrire, exe).ok();
  };
  // Taking the lock here when nobody holds it is harmless: it is held as long as these ports,
  // closed on exec, and the full program takes it again.
  auto instance = std::make_shared<EtatInstance>();
  p.remettre = [instance](const std::vector<std::string>& arguments) {
    return decider_role(arguments, *instance) == RoleLancement::Remise;
  };
  p.instance_lancee = [instance] {
    // Without arguments, Secondaire can only mean that the event already exists. executer_commande
    // asks this only for an empty request list and `remettre` only for a non-empty one, so one run
    // decides its role at most once.
    return decider_role(std::nullopt, *instance) == RoleLancement::Secondaire;
  };
  p.executer_programme_complet = [](std::span<const std::string> tous) -> std::string {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "/proc/self/exe : " + ec.message();
    const fs::path complet = exe.parent_path() / NOM_PROGRAMME_COMPLET;
    std::vector<std::string> copie(tous.begin(), tous.end());
    // copie[0] is assigned next, so the list needs at least one element.
    if (copie.empty()) copie.emplace_back(NOM_COMMANDE);
    copie[0] = complet.string();
    std::vector<char*> argv;
    // execv wants writable pointers. They are taken once `copie` has its final size, as a later
    // insertion could move the strings.
    for (auto& a : copie) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(complet.c_str(), argv.data());
    return complet.string() + " : " + texte_erreur_systeme(errno);
  };
  return p;
}

}  // namespace vireol
