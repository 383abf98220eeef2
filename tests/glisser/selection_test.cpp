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

// The same two files, ended as the file managers end their payloads: without an end, with a
// final LF, in CR LF, with a NUL after the last line (libfm) or after a final end of line.
TEST(SelectionPressePapiers, FinsDeTexteDesGestionnaires) {
  const std::set<std::string> presents{"/d/son.wav", "/d/Ré sumé.pdf"};
  auto existe = [&](const std::string& c) { return presents.count(c) > 0; };
  const L attendus{"/d/son.wav", "/d/Ré sumé.pdf"};
  const std::string liste = "file:///d/son.wav\nfile:///d/R%C3%A9%20sum%C3%A9.pdf";
  const std::string liste_crlf = "file:///d/son.wav\r\nfile:///d/R%C3%A9%20sum%C3%A9.pdf";
  using namespace std::string_literals;
  const std::string fins[] = {""s, "\n"s, "\0"s, "\n\0"s, "\0\0"s};
  for (const auto& corps : {liste, liste_crlf}) {
    const bool crlf = corps.find('\r') != std::string::npos;
    for (const auto& fin : fins) {
      std::string f = fin;
      if (crlf && f.starts_with('\n')) f.insert(0, "\r");
      const std::string uri = corps + f;
      const std::string copies = std::string(crlf ? "copy\r\n" : "copy\n") + corps + f;
      EXPECT_EQ(fichiers_liste_uri(uri, existe), attendus) << testing::PrintToString(uri);
      EXPECT_EQ(fichiers_copies(copies, existe), attendus) << testing::PrintToString(copies);
    }
  }
}

}  // namespace
}  // namespace vireol
