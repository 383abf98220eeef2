#include <iostream>

#include "banc.hpp"
#include "commandes/mesures.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  vireol::remplir_mesures_bloquantes();
  return vireol::banc::executer_banc(std::cin, std::cout);
}
