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
  };
  const Image images[] = {
      {"photo.png", {"-size", "64x48", "plasma:"}, false},
      {"photo.jpg", {"-size", "64x48", "plasma:"}, false},
      {"photo.webp", {"-size", "64x48", "plasma:"}, false},
      // Three frames with a global colour table, a comment block and a loop extension; only its
      // trailer byte may be missing.
      {"anim.gif", {"-delay", "10", "-size", "64x48", "plasma:", "plasma:", "plasma:", "-set",
                    "comment", "note", "-loop", "0"}, true},
  };
  for (const auto& image : images) {
    SCOPED_TRACE(image.nom);
    std::vector<std::string> commande{"convert"};
    commande.insert(commande.end(), image.arguments.begin(), image.arguments.end());
    commande.push_back((d / image.nom).string());
    ASSERT_EQ(tests::executer(commande), 0);
    const std::string tout = tests::lire_fichier(d / image.nom);
    EXPECT_EQ(entiere(tout), true);
    EXPECT_EQ(entiere(tout + "fin"), true) << "bytes after its end";
    for (const size_t taille : {size_t(16), size_t(100), tout.size() / 2, tout.size() - 2})
      EXPECT_EQ(entiere(tout.substr(0, taille)), false) << taille << " octets";
    EXPECT_EQ(entiere(tout.substr(0, tout.size() - 1)), image.sans_dernier_octet);
  }
  // A GIF with a block no GIF holds, and a file of no format that marks its end.
  const std::string gif = tests::lire_fichier(d / "anim.gif");
  EXPECT_EQ(entiere(gif.substr(0, gif.size() - 1) + "\x2A"), false);
  EXPECT_EQ(entiere(std::string("II*\0\x08\0\0\0", 8)), std::nullopt);
}

}  // namespace
}  // namespace vireol
