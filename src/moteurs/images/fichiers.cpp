#include "moteurs/images/fichiers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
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

ResultatVide ecrire_fichier_neuf(const std::filesystem::path& chemin,
                                 std::span<const uint8_t> contenu) {
  const std::string_view octets(reinterpret_cast<const char*>(contenu.data()), contenu.size());
  return en_erreur(ecrire_fichier_neuf(chemin, octets));
}

namespace {

// A picture's bytes in memory, as the checks below read them: their count, one byte, the CRC-32
// of a run of them.
class OctetsEnMemoire {
 public:
  explicit OctetsEnMemoire(std::span<const uint8_t> octets) : octets_(octets) {}
  size_t size() const { return octets_.size(); }
  uint8_t operator[](size_t i) const { return octets_[i]; }
  uLong crc(size_t debut, size_t longueur) const {
    return crc32_z(crc32(0L, Z_NULL, 0), octets_.data() + debut, longueur);
  }

 private:
  std::span<const uint8_t> octets_;
};

// The same of a regular file, read through a window of 64 KiB that moves forward with the
// checks: a picture of any size is checked in that much memory. A read that fails (or a file
// that shrinks meanwhile) makes echec() true, and what was told is then worth nothing.
class OctetsDeFichier {
 public:
  OctetsDeFichier(int fd, size_t taille) : fd_(fd), taille_(taille) {}
  size_t size() const { return taille_; }
  uint8_t operator[](size_t i) {
    if (!couvre(i)) charger(i);
    return couvre(i) ? fenetre_[i - base_] : 0;
  }
  uLong crc(size_t debut, size_t longueur) {
    uLong c = crc32(0L, Z_NULL, 0);
    while (longueur > 0) {
      if (!couvre(debut)) charger(debut);
      if (!couvre(debut)) return c;
      const size_t n = std::min(longueur, base_ + fenetre_.size() - debut);
      c = crc32_z(c, fenetre_.data() + (debut - base_), n);
      debut += n;
      longueur -= n;
    }
    return c;
  }
  bool echec() const { return echec_; }

 private:
  static constexpr size_t kFenetre = 64 * 1024;
  bool couvre(size_t i) const { return i >= base_ && i - base_ < fenetre_.size(); }
  void charger(size_t i) {
    fenetre_.resize(std::min(kFenetre, taille_ - std::min(i, taille_)));
    base_ = i;
    const auto lus = ::lseek(fd_, static_cast<off_t>(i), SEEK_SET) < 0
                         ? ResultatSysteme<size_t>(vireol::echec(errno))
                         : lire_complet(fd_, fenetre_.data(), fenetre_.size());
    if (!lus || lus.valeur() < fenetre_.size()) {
      echec_ = true;
      fenetre_.clear();
    }
  }

  int fd_;
  size_t taille_;
  std::vector<uint8_t> fenetre_;
  size_t base_ = 0;
  bool echec_ = false;
};

template <typename Octets>
uint32_t be32(Octets& o, size_t i) {
  return uint32_t(o[i]) << 24 | uint32_t(o[i + 1]) << 16 | uint32_t(o[i + 2]) << 8 |
         uint32_t(o[i + 3]);
}

template <typename Octets>
bool png_entier(Octets& o) {
  size_t i = 8;
  while (i + 12 <= o.size()) {
    const uint64_t longueur = be32(o, i);
    if (longueur > o.size() - i - 12) return false;
    // The checksum covers the chunk's type and data.
    if (o.crc(i + 4, longueur + 4) != be32(o, i + 8 + longueur)) return false;
    if (o[i + 4] == 'I' && o[i + 5] == 'E' && o[i + 6] == 'N' && o[i + 7] == 'D') return true;
    i += 12 + longueur;
  }
  return false;
}

template <typename Octets>
bool jpeg_entier(Octets& o) {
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
template <typename Octets>
bool gif_entier(Octets& o) {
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

uint64_t le32(const uint8_t* p) {
  return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24;
}

}  // namespace

std::optional<uint64_t> taille_image_annoncee(std::span<const uint8_t> debut) {
  const auto commence = [&](size_t position, std::string_view texte) {
    return debut.size() >= position + texte.size() &&
           std::equal(texte.begin(), texte.end(), debut.begin() + position,
                      [](char a, uint8_t b) { return uint8_t(a) == b; });
  };
  if (commence(0, "RIFF") && commence(8, "WEBP")) return le32(&debut[4]) + 8;
  // A BMP: its file header, then one of the known sizes of the header that follows it.
  if (!commence(0, "BM") || debut.size() < 18) return std::nullopt;
  constexpr uint64_t entetes[] = {12, 16, 40, 52, 56, 64, 108, 124};
  if (std::find(std::begin(entetes), std::end(entetes), le32(&debut[14])) == std::end(entetes))
    return std::nullopt;
  const uint64_t taille = le32(&debut[2]);
  // Some writers leave the size at 0.
  if (taille == 0) return std::nullopt;
  return taille;
}

namespace {

template <typename Octets>
std::optional<bool> verifier_entiere(Octets& o) {
  std::array<uint8_t, 32> tete{};
  const size_t n = std::min(o.size(), tete.size());
  for (size_t i = 0; i < n; ++i) tete[i] = o[i];
  const std::span<const uint8_t> debut(tete.data(), n);
  if (const auto annoncee = taille_image_annoncee(debut)) return o.size() >= *annoncee;
  const auto commence = [&](std::string_view texte) {
    return debut.size() >= texte.size() &&
           std::equal(texte.begin(), texte.end(), debut.begin(),
                      [](char a, uint8_t b) { return uint8_t(a) == b; });
  };
  if (commence("\x89PNG\r\n\x1A\n")) return png_entier(o);
  if (commence("\xFF\xD8\xFF")) return jpeg_entier(o);
  if (commence("GIF87a") || commence("GIF89a")) return gif_entier(o);
  return std::nullopt;
}

}  // namespace

std::optional<bool> image_entiere(std::span<const uint8_t> octets) {
  OctetsEnMemoire o(octets);
  return verifier_entiere(o);
}

std::optional<bool> fichier_image_entier(const std::filesystem::path& chemin) {
  auto fd = ouvrir_fichier(chemin, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  struct stat etat;
  if (::fstat(fd.valeur().get(), &etat) != 0 || !S_ISREG(etat.st_mode)) return std::nullopt;
  OctetsDeFichier o(fd.valeur().get(), static_cast<size_t>(etat.st_size));
  const auto entiere = verifier_entiere(o);
  if (o.echec()) return std::nullopt;
  return entiere;
}

}  // namespace vireol
