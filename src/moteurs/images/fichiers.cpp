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

// The blocks of a GIF up to its trailer: extensions and pictures, each run of sub-blocks to its
// empty one. A file that ends right after a whole picture, without the trailer byte, is whole
// (some writers leave it out); one that ends inside a block is cut.
bool gif_entier(std::span<const uint8_t> o) {
  if (o.size() < 13) return false;
  const auto table = [](uint8_t drapeaux) -> size_t {
    return drapeaux & 0x80 ? 3 * (size_t(2) << (drapeaux & 0x07)) : 0;
  };
  size_t i = 13 + table(o[10]);
  bool image = false;
  const auto sous_blocs = [&]() {
    while (i < o.size()) {
      const size_t taille = o[i++];
      if (taille == 0) return true;
      if (taille > o.size() - i) return false;
      i += taille;
    }
    return false;
  };
  while (i < o.size()) {
    const uint8_t bloc = o[i++];
    if (bloc == 0x3B) return true;
    if (bloc == 0x21) {
      if (i >= o.size()) return false;
      ++i;
      if (!sous_blocs()) return false;
    } else if (bloc == 0x2C) {
      if (o.size() - i < 9) return false;
      i += 9 + table(o[i + 8]);
      // The LZW code size, then the picture's data.
      if (i >= o.size()) return false;
      ++i;
      if (!sous_blocs()) return false;
      image = true;
    } else {
      return false;
    }
  }
  return image;
}

// A WebP holds at least what its RIFF header announces.
bool webp_entier(std::span<const uint8_t> o) {
  const uint64_t taille =
      uint64_t(o[4]) | uint64_t(o[5]) << 8 | uint64_t(o[6]) << 16 | uint64_t(o[7]) << 24;
  return o.size() - 8 >= taille;
}

}  // namespace

std::optional<bool> image_entiere(std::span<const uint8_t> octets) {
  constexpr uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (octets.size() >= 8 && std::equal(png, png + 8, octets.begin())) return png_entier(octets);
  if (octets.size() >= 3 && octets[0] == 0xFF && octets[1] == 0xD8 && octets[2] == 0xFF)
    return jpeg_entier(octets);
  const auto commence = [&](size_t position, std::string_view texte) {
    return octets.size() >= position + texte.size() &&
           std::equal(texte.begin(), texte.end(), octets.begin() + position,
                      [](char a, uint8_t b) { return uint8_t(a) == b; });
  };
  if (commence(0, "GIF87a") || commence(0, "GIF89a")) return gif_entier(octets);
  if (commence(0, "RIFF") && commence(8, "WEBP")) return webp_entier(octets);
  return std::nullopt;
}

}  // namespace vireol
