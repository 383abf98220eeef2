// Helper of the two-process tests.
//   lanceur_instance proprietaire <n>: becomes the owner, starts the watcher, prints "pret",
//     then one line per received request (its kind, then its paths, tab-separated) until
//     <n> paths came; exit 0, or 3 when it could not become the owner, 4 after 20 s.
//   lanceur_instance <arguments...>: a later launch; exit 0 when handed over, else prints
//     "complet" and exits 2.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "glisser/canal.hpp"
#include "glisser/veilleur.hpp"
#include "instance/demande.hpp"
#include "instance/instance.hpp"

using namespace vireol;

namespace {

std::string genre(const Demande& d) {
  if (std::holds_alternative<Demande::Roue>(d.forme)) return "roue";
  const auto& m = std::get<Demande::Menu>(d.forme);
  static const char* noms[] = {"convertir", "outil", "action"};
  return std::string("menu ") + noms[static_cast<int>(m.genre)] + " " + m.id;
}

int proprietaire(size_t attendus) {
  EtatInstance etat;
  if (instance_unique(std::nullopt, etat) || !etat.evenement.load()) return 3;
  auto dossier = dossier_demandes();
  if (!dossier) return 3;
  auto canal = creer_canal_roue();
  FilArretable veilleur;
  ecouter_clic_droit(veilleur, dossier.valeur(), std::move(canal.expediteur),
                     etat.evenement.load());
  std::puts("pret");
  std::fflush(stdout);
  size_t recus = 0;
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (recus < attendus) {
    if (std::chrono::steady_clock::now() > limite) return 4;
    auto e = canal.recepteur.recevoir_pendant(std::chrono::milliseconds(200));
    if (!e) continue;
    const auto& g = std::get<DemandeGroupee>(*e);
    std::string ligne = genre(g.demande);
    for (const auto& c : g.chemins) ligne += "\t" + c;
    std::puts(ligne.c_str());
    std::fflush(stdout);
    recus += g.chemins.size();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "proprietaire")
    return proprietaire(std::strtoul(argv[2], nullptr, 10));
  auto demande = demande_ligne_commande();
  std::optional<std::vector<std::string>> arguments;
  if (demande) arguments = arguments_depuis_argv(argc, argv);
  EtatInstance etat;
  if (instance_unique(arguments, etat)) return 0;
  std::puts("complet");
  return 2;
}
