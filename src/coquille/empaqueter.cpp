// vireol-empaqueter <ui folder> <output .cpp>: packs the pages into the program when it is built.
// The output is rewritten only when it changes.
#include <iostream>

#include "commun/lecture_ecriture.hpp"
#include "coquille_commun/pages_embarquees.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage : vireol-empaqueter <dossier ui> <sortie.cpp>\n";
    return 2;
  }
  auto pages = vireol::empaqueter_dossier(argv[1]);
  if (!pages.ok()) {
    std::cerr << "vireol-empaqueter : " << pages.erreur() << "\n";
    return 1;
  }
  auto source = vireol::source_cpp_des_pages(pages.valeur());
  auto ancien = vireol::lire_fichier_entier(argv[2]);
  if (ancien && ancien.valeur() == source) return 0;
  if (!vireol::remplacer_fichier(argv[2], source, 0644)) {
    std::cerr << "vireol-empaqueter : écriture impossible : " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
