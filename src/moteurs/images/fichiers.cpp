#include "moteurs/images/fichiers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace vireol {

ResultatV<std::vector<uint8_t>> lire_tout(const std::filesystem::path& chemin) {
  return lire_debut(chemin, SIZE_MAX);
}

ResultatV<std::vector<uint8_t>> lire_debut(const std::filesystem::path& chemin, size_t taille) {
  int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return echec(Erreur::io_errno(errno));
  std::vector<uint8_t> contenu;
  uint8_t tampon[65536];
  while (contenu.size() < taille) {
    ssize_t lu = ::read(fd, tampon, std::min(sizeof tampon, taille - contenu.size()));
    if (lu < 0) {
      if (errno == EINTR) continue;
      int numero = errno;
      ::close(fd);
      return echec(Erreur::io_errno(numero));
    }
    if (lu == 0) break;
    contenu.insert(contenu.end(), tampon, tampon + lu);
  }
  ::close(fd);
  return contenu;
}

ResultatVide ecrire_fichier(const std::filesystem::path& chemin, std::span<const uint8_t> contenu) {
  int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return echec(Erreur::io_errno(errno));
  size_t ecrit = 0;
  while (ecrit < contenu.size()) {
    ssize_t n = ::write(fd, contenu.data() + ecrit, contenu.size() - ecrit);
    if (n < 0) {
      if (errno == EINTR) continue;
      int numero = errno;
      ::close(fd);
      return echec(Erreur::io_errno(numero));
    }
    ecrit += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return echec(Erreur::io_errno(errno));
  return {};
}

}  // namespace vireol
