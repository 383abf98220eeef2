/*
 * Writes a temporary file and renames it only if each step before succeeded.
 */
#include "plateforme/linux/fichier_atomique.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vireol {

int remplacer_fichier(const std::filesystem::path& fichier, std::string_view contenu,
                      mode_t mode) {
  // Same folder as the target, since a rename cannot cross file systems.
  std::string modele = fichier.string() + "-XXXXXX";
  int fd = ::mkostemp(modele.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int code = 0;
  for (size_t ecrit = 0; ecrit < contenu.size();) {
    ssize_t n = ::write(fd, contenu.data() + ecrit, contenu.size() - ecrit);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      code = errno;
      break;
    }
    // A write may be partial; the next one resumes from here.
    ecrit += static_cast<size_t>(n);
  }
  // `mkostemp` creates the file as 0600, so the mode is set explicitly.
  if (code == 0 && ::fchmod(fd, mode) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && ::rename(modele.c_str(), fichier.c_str()) != 0) code = errno;
  if (code != 0) ::unlink(modele.c_str());
  return code;
}

}  // namespace vireol
