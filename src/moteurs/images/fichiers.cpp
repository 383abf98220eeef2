#include "moteurs/images/fichiers.hpp"

#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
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

namespace {

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool png_entier(std::span<const uint8_t> o) {
  size_t i = 8;
  while (i + 12 <= o.size()) {
    const uint64_t longueur = be32(&o[i]);
    if (longueur > o.size() - i - 12) return false;
    const uint8_t* type = &o[i + 4];
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(longueur + 4));
    if (crc != be32(&o[i + 8 + longueur])) return false;
    if (std::string_view(reinterpret_cast<const char*>(type), 4) == "IEND") return true;
    i += 12 + longueur;
  }
  return false;
}

bool jpeg_entier(std::span<const uint8_t> o) {
  size_t i = 2;
  bool donnees = false;  // inside entropy-coded data, after a start of scan
  while (i < o.size()) {
    if (donnees) {
      // Entropy-coded bytes run to the next marker: 0xFF not followed by a stuffed zero or a
      // restart marker.
      if (o[i] != 0xFF) {
        ++i;
        continue;
      }
      if (i + 1 >= o.size()) return false;
      const uint8_t suivant = o[i + 1];
      if (suivant == 0x00 || (suivant >= 0xD0 && suivant <= 0xD7) || suivant == 0xFF) {
        i += suivant == 0xFF ? 1 : 2;
        continue;
      }
      donnees = false;
    }
    if (o[i] != 0xFF) return false;
    while (i < o.size() && o[i] == 0xFF) ++i;
    if (i >= o.size()) return false;
    const uint8_t marqueur = o[i++];
    if (marqueur == 0xD9) return true;
    if (marqueur == 0x01 || (marqueur >= 0xD0 && marqueur <= 0xD8)) continue;
    if (i + 2 > o.size()) return false;
    const size_t longueur = size_t(o[i]) << 8 | o[i + 1];
    if (longueur < 2 || longueur > o.size() - i) return false;
    i += longueur;
    if (marqueur == 0xDA) donnees = true;
  }
  return false;
}

}  // namespace

std::optional<bool> image_entiere(std::span<const uint8_t> octets) {
  constexpr uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (octets.size() >= 8 && std::equal(png, png + 8, octets.begin())) return png_entier(octets);
  if (octets.size() >= 3 && octets[0] == 0xFF && octets[1] == 0xD8 && octets[2] == 0xFF)
    return jpeg_entier(octets);
  return std::nullopt;
}

}  // namespace vireol
