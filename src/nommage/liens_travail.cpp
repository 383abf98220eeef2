/*
 * Creates symbolic links and remembers their targets in a process-wide map guarded by a mutex.
 * Paths are normalised lexically on both insertion and lookup, so "d/./l" and "d/l" find the same
 * entry.
 */
#include "nommage/liens_travail.hpp"

#include <map>
#include <mutex>
#include <system_error>

namespace vireol {

namespace fs = std::filesystem;

namespace {

struct Liens {
  std::mutex verrou;
  std::map<fs::path, fs::path> cibles;
};

Liens& liens() {
  static Liens l;
  return l;
}

}  // namespace

ResultatVide creer_lien_travail(const fs::path& cible, const fs::path& lien) {
  const fs::path nom = lien.lexically_normal();
  std::error_code ec;
  // An existing entry at this name makes the call fail, and the map is then left untouched.
  fs::create_symlink(cible, nom, ec);
  if (ec) return echec(Erreur::io(ec));
  auto& l = liens();
  const std::lock_guard garde(l.verrou);
  // Links whose work folder is gone are forgotten as new ones come.
  std::erase_if(l.cibles, [](const auto& entree) {
    std::error_code e;
    // A missing path has no symlink status, so its entry is dropped.
    return !fs::is_symlink(fs::symlink_status(entree.first, e));
  });
  l.cibles[nom] = cible.lexically_normal();
  return {};
}

std::optional<fs::path> cible_du_lien(const fs::path& lien) {
  auto& l = liens();
  const std::lock_guard garde(l.verrou);
  const auto trouve = l.cibles.find(lien.lexically_normal());
  if (trouve == l.cibles.end()) return std::nullopt;
  return trouve->second;
}

}  // namespace vireol
