#include "glisser/selection.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vireol {
namespace {

using L = std::vector<std::string>;

TEST(SelectionPressePapiers, ListesDeFichiers) {
  const std::set<std::string> presents{"/d/a b.wav", "/d/é.png", "/d/dossier"};
  auto existe = [&](const std::string& c) { return presents.count(c) > 0; };
  struct Cas {
    const char* texte;
    std::optional<L> copies;  // as x-special/gnome-copied-files
    L liste;                  // as text/uri-list
  };
  const Cas cas[] = {
      {"copy\nfile:///d/a%20b.wav\nfile:///d/%C3%A9.png", L{"/d/a b.wav", "/d/é.png"},
       L{"/d/a b.wav", "/d/é.png"}},
      {"cut\nfile:///d/dossier\n", L{"/d/dossier"}, L{"/d/dossier"}},
      {"copy\r\nfile:///d/a%20b.wav\r\n", L{"/d/a b.wav"}, L{"/d/a b.wav"}},
      // Web addresses, remote places and files gone since the copy are left out.
      {"copy\nhttps://exemple.org/x.png\nfile:///d/a%20b.wav\nsftp://h/d/x\nfile:///d/parti.wav",
       L{"/d/a b.wav"}, L{"/d/a b.wav"}},
      {"copy", L{}, L{}},
      {"file:///d/a%20b.wav\nfile:///d/%C3%A9.png\n", std::nullopt,
       L{"/d/a b.wav", "/d/é.png"}},
      {"# commentaire\nfile://localhost/d/dossier\n\n", std::nullopt, L{"/d/dossier"}},
      {"link\nfile:///d/dossier", std::nullopt, L{"/d/dossier"}},
      {"", std::nullopt, L{}},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(fichiers_copies(c.texte, existe), c.copies) << c.texte;
    EXPECT_EQ(fichiers_liste_uri(c.texte, existe), c.liste) << c.texte;
  }
}

}  // namespace
}  // namespace vireol
