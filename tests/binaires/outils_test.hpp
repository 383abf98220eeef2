// Helpers of the tests of the external-program runtime.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "commun/fixtures.hpp"

namespace vireol::tests {

// Sets (or removes, with nullopt) an environment variable for the life of the object.
class VariableTemporaire {
 public:
  VariableTemporaire(std::string nom, std::optional<std::string> valeur) : nom_(std::move(nom)) {
    if (const char* v = std::getenv(nom_.c_str())) ancienne_ = v;
    if (valeur)
      ::setenv(nom_.c_str(), valeur->c_str(), 1);
    else
      ::unsetenv(nom_.c_str());
  }
  ~VariableTemporaire() {
    if (ancienne_)
      ::setenv(nom_.c_str(), ancienne_->c_str(), 1);
    else
      ::unsetenv(nom_.c_str());
  }
  VariableTemporaire(const VariableTemporaire&) = delete;
  VariableTemporaire& operator=(const VariableTemporaire&) = delete;

 private:
  std::string nom_;
  std::optional<std::string> ancienne_;
};

// Writes an executable shell script (a stand-in for an external program).
inline std::filesystem::path script(const DossierTemporaire& dossier, const std::string& nom,
                                    const std::string& corps) {
  auto chemin = dossier.ecrire(nom, "#!/bin/sh\n" + corps + "\n");
  ::chmod(chemin.c_str(), 0755);
  return chemin;
}

}  // namespace vireol::tests
