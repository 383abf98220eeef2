/*
 * Resolves the configuration and data folders from the environment at each call, with the home
 * folder as the base of the defaults.
 */
#include "plateforme/linux/dossiers_xdg.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vireol {

namespace {

std::filesystem::path dossier_personnel() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> tampon(16384);
  passwd entree{};
  passwd* trouve = nullptr;
  // A user without an entry gives 0 with a null `trouve`, hence both tests. `pw_dir` points into
  // `tampon`, so it is copied into the returned path before the buffer goes.
  if (getpwuid_r(getuid(), &entree, tampon.data(), tampon.size(), &trouve) == 0 && trouve &&
      trouve->pw_dir)
    return trouve->pw_dir;
  return "/";
}

}  // namespace

std::filesystem::path dossier_configuration_xdg() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    std::filesystem::path p(xdg);
    if (p.is_absolute()) return p;
  }
  return dossier_personnel() / ".config";
}

std::filesystem::path dossier_donnees_xdg() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    std::filesystem::path p(xdg);
    if (p.is_absolute()) return p;
  }
  return dossier_personnel() / ".local" / "share";
}

}  // namespace vireol
