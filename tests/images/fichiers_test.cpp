// Whether a picture holds itself to the end its format marks: the files ImageMagick writes, cut
// at the places a stopped download or a truncated copy leaves them.

#include "moteurs/images/fichiers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commun/fixtures.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;

std::optional<bool> entiere(const std::string& octets) {
  return image_entiere(
      std::span(reinterpret_cast<const uint8_t*>(octets.data()), octets.size()));
}

TEST(ImageEntiere, CoupeSelonLeFormat) {
  tests::DossierTemporaire d;
  struct Image {
    std::string nom;
    std::vector<std::string> arguments;
    bool sans_dernier_octet;  // whole still without its last byte
    size_t plus_court = 16;   // the shortest cut told (a BMP is known by its first 18 bytes)
  };
  const Image images[] = {
      {"photo.png", {"-size", "64x48", "plasma:"}, false},
      {"photo.jpg", {"-size", "64x48", "plasma:"}, false},
      {"photo.webp", {"-size", "64x48", "plasma:"}, false},
      // Three frames with a global colour table, a comment block and a loop extension; only its
      // trailer byte may be missing.
      {"anim.gif",
       {"-delay", "10", "-size", "64x48", "plasma:", "plasma:", "plasma:", "-set", "comment",
        "note", "-loop", "0"},
       true},
      {"photo.bmp", {"-size", "64x48", "plasma:"}, false, 18},
      // Larger than the window a file is read through.
      {"bruit.png", {"-size", "300x300", "xc:gray", "+noise", "Random"}, false},
      {"bruit.jpg", {"-size", "600x600", "xc:gray", "+noise", "Random", "-quality", "95"}, false},
  };
  for (const auto& image : images) {
    SCOPED_TRACE(image.nom);
    std::vector<std::string> commande{"convert"};
    commande.insert(commande.end(), image.arguments.begin(), image.arguments.end());
    commande.push_back((d / image.nom).string());
    ASSERT_EQ(tests::executer(commande), 0);
    const std::string tout = tests::lire_fichier(d / image.nom);
    // The bytes in memory, and the same written as a file, read through.
    const auto pareils = [&](const std::string& octets, std::optional<bool> attendu,
                             const std::string& quoi) {
      EXPECT_EQ(entiere(octets), attendu) << quoi;
      const fs::path fichier = d.ecrire("copie", octets);
      EXPECT_EQ(fichier_image_entier(fichier), attendu) << quoi << " (fichier)";
    };
    pareils(tout, true, "entière");
    pareils(tout + "fin", true, "bytes after its end");
    for (const size_t taille : {image.plus_court, size_t(100), tout.size() / 2, tout.size() - 2})
      pareils(tout.substr(0, taille), false, std::to_string(taille) + " octets");
    pareils(tout.substr(0, tout.size() - 1), image.sans_dernier_octet, "sans son dernier octet");
  }
  // A GIF with a block no GIF holds, and a file of no format that marks its end.
  const std::string gif = tests::lire_fichier(d / "anim.gif");
  EXPECT_EQ(entiere(gif.substr(0, gif.size() - 1) + "\x2A"), false);
  EXPECT_EQ(entiere(std::string("II*\0\x08\0\0\0", 8)), std::nullopt);
  // A BMP whose writer left its size at 0 tells nothing.
  std::string bmp = tests::lire_fichier(d / "photo.bmp");
  bmp.replace(2, 4, std::string(4, '\0'));
  EXPECT_EQ(entiere(bmp.substr(0, bmp.size() / 2)), std::nullopt);
}

}  // namespace
}  // namespace vireol
