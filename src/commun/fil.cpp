#include "commun/fil.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "commun/erreur.hpp"

namespace vireol::detail {

void nommer_fil(const std::string& nom) { pthread_setname_np(pthread_self(), nom.c_str()); }

void fil_impossible(std::string_view nom, const std::system_error& e) {
  const std::string ligne =
      "fil " + std::string(nom) + " : " + texte_erreur_systeme(e.code().value()) + "\n";
  std::fputs(ligne.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace vireol::detail
