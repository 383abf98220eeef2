// The `vireol` command (see lancement/lanceur.hpp).
#include <string>
#include <vector>

#include "lancement/lanceur.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> tous(argv, argv + argc);
  // The command's result becomes the exit status; `tous` still starts with the program name.
  return vireol::executer_commande(tous, vireol::ports_lanceur());
}
