// Helpers of the tests of the external-program runtime.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Why the tests cannot run again as an ordinary user here: not run as root, already run again,
// or setpriv missing; none when they can.
inline std::optional<std::string> sans_utilisateur_ordinaire() {
  if (::geteuid() != 0) return "déjà un utilisateur ordinaire";
  if (std::getenv("VIREOL_TEST_ORDINAIRE")) return "déjà relancé";
  if (!std::filesystem::exists("/usr/bin/setpriv")) return "setpriv absent";
  return std::nullopt;
}

// Runs the tests `filtre` selects again as "nobody" (setpriv), in a copy of this program; its exit
// status (0 when they all held), or -1 when it did not end by itself.
inline int relancer_comme_utilisateur_ordinaire(const std::string& filtre) {
  const std::filesystem::path moi = std::filesystem::read_symlink("/proc/self/exe");
  const std::string option = "--gtest_filter=" + filtre;
  const pid_t p = ::fork();
  if (p == 0) {
    ::setenv("VIREOL_TEST_ORDINAIRE", "1", 1);
    ::setenv("TMPDIR", "/tmp", 1);
    ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            moi.c_str(), option.c_str(), "--gtest_also_run_disabled_tests=0",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int statut = 0;
  if (p < 0 || ::waitpid(p, &statut, 0) != p || !WIFEXITED(statut)) return -1;
  return WEXITSTATUS(statut);
}

}  // namespace vireol::tests
