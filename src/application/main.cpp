/*
 * Runs the application with every argument, program name included, then returns 0.
 */
#include <string>
#include <vector>

#include "application/application.hpp"

int main(int argc, char** argv) {
  vireol::lancer_application(std::vector<std::string>(argv, argv + argc));
  return 0;
}
