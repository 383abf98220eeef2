#include <pthread.h>
#include <unistd.h>

#include "commun/lecture_ecriture.hpp"
#include "plateforme/processus.hpp"

namespace vireol::plateforme {

std::vector<std::string> arguments_processus() {
  // Every argument ends with a NUL byte; the first one is the program path.
  const std::string brut = lire_fichier_entier("/proc/self/cmdline").valeur_ou("");
  std::vector<std::string> arguments;
  size_t debut = 0;
  for (size_t i = 0; i < brut.size(); ++i) {
    if (brut[i] != '\0') continue;
    arguments.emplace_back(brut, debut, i - debut);
    debut = i + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

uint32_t id_processus() { return static_cast<uint32_t>(::getpid()); }

void nommer_fil_courant(std::string_view nom) {
  std::string court(nom.substr(0, 15));  // the kernel keeps 15 bytes
  pthread_setname_np(pthread_self(), court.c_str());
}

}  // namespace vireol::plateforme
