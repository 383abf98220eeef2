#include "moteurs/images/fichiers.hpp"

#include <fcntl.h>

#include <string_view>

#include "commun/lecture_ecriture.hpp"

namespace vireol {

ResultatV<std::vector<uint8_t>> lire_tout(const std::filesystem::path& chemin) {
  return lire_debut(chemin, SIZE_MAX);
}

ResultatV<std::vector<uint8_t>> lire_debut(const std::filesystem::path& chemin, size_t taille) {
  auto fd = ESSAYER(en_erreur(ouvrir_fichier(chemin, O_RDONLY)));
  std::vector<uint8_t> contenu;
  ESSAYER_VIDE(en_erreur(lire_dans(fd.get(), contenu, taille)));
  return contenu;
}

ResultatVide ecrire_fichier(const std::filesystem::path& chemin, std::span<const uint8_t> contenu) {
  const std::string_view octets(reinterpret_cast<const char*>(contenu.data()), contenu.size());
  return en_erreur(ecrire_fichier_entier(chemin, octets));
}

}  // namespace vireol
