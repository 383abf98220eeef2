/*
 * Copies the process environment once, at the first call, and looks up variables in such lists.
 */
#include "plateforme/environnement.hpp"

extern char** environ;

namespace vireol {

const std::vector<std::string>& environnement_origine() {
  static const std::vector<std::string> origine = [] {
    std::vector<std::string> v;
    for (char** e = environ; e && *e; ++e) v.emplace_back(*e);
    return v;
  }();
  return origine;
}

void noter_environnement_origine() { (void)environnement_origine(); }

const char* valeur_environnement(const std::vector<std::string>& env, const std::string& nom) {
  // The '=' must follow the name directly: "PATH" does not match "PATHS=x". The result points into
  // `env`.
  for (const auto& e : env)
    if (e.size() > nom.size() && e.compare(0, nom.size(), nom) == 0 && e[nom.size()] == '=')
      return e.c_str() + nom.size() + 1;
  return nullptr;
}

}  // namespace vireol
