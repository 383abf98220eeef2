#include <iostream>

#include "actions/terminal.hpp"
#include "banc.hpp"
#include "commandes/propositions.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  // No display here: the clipboard actions refuse; the terminal starts as in the program.
  auto& actions = vireol::actions_fichiers();
  const auto sans_affichage = [](const std::vector<std::filesystem::path>&) -> vireol::ResultatVide {
    return vireol::echec(vireol::Erreur::non_pris_en_charge("presse-papiers indisponible sans affichage"));
  };
  actions.copier_fichiers = sans_affichage;
  actions.copier_chemins = sans_affichage;
  actions.ouvrir_terminal = [](const std::vector<std::filesystem::path>& f) {
    return vireol::ouvrir_terminal(f);
  };
  return vireol::banc::executer_banc(std::cin, std::cout);
}
