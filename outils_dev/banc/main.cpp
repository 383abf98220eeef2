#include <iostream>

#include "banc.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  return vireol::banc::executer_banc(std::cin, std::cout);
}
