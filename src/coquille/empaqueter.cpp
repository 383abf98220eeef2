// vireol-empaqueter <ui folder> <output .cpp>: packs the pages into the program when it is built.
// The output is rewritten only when it changes.
#include <fstream>
#include <iostream>
#include <iterator>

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
  {
    std::ifstream existant(argv[2], std::ios::binary);
    std::string ancien((std::istreambuf_iterator<char>(existant)), std::istreambuf_iterator<char>());
    if (existant && ancien == source) return 0;
  }
  std::string temporaire = std::string(argv[2]) + ".tmp";
  {
    std::ofstream sortie(temporaire, std::ios::binary | std::ios::trunc);
    sortie << source;
    if (!sortie.flush()) {
      std::cerr << "vireol-empaqueter : écriture impossible : " << temporaire << "\n";
      return 1;
    }
  }
  if (std::rename(temporaire.c_str(), argv[2]) != 0) {
    std::remove(temporaire.c_str());
    std::cerr << "vireol-empaqueter : écriture impossible : " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
