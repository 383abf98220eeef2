/*
 * Table-driven checks of three text functions: reading a request out of launch arguments,
 * comparing two paths, and cutting a string on one character. The rows of the first table are
 * written as a single command line, which the splitter checked last cuts into arguments. A change
 * in how it treats spaces therefore also shows up in the request tests. Nothing here touches the
 * disk or keeps state between tests.
 */
#include <gtest/gtest.h>

#include "commun/decouper.hpp"
#include "instance/demande.hpp"

namespace vireol {
namespace {

// The empty line needs its own case: the splitter would give one empty argument, not an empty
// list.
std::vector<std::string> mots(std::string_view texte) {
  if (texte.empty()) return {};
  return decouper_chaine(texte, ' ');
}

TEST(LireDemande, Grammaire) {
  using G = GenreDemande;
  struct Cas {
    const char* arguments;
    std::optional<Demande> attendu;
  };
  // A flag counts at any position and in exact case only. The word after the kind is taken as the
  // id even when it is "--roue", while a path starting with "--" is dropped and a lone "-" is
  // kept. A "--menu" with an unknown kind gives no request, even with a valid "--roue" after it.
  const Cas cas[] = {
      {"--roue", Demande::roue()},
      {"--roue --menu", Demande::roue()},
      {"--roue /a/b.png", Demande::roue("/a/b.png")},
      {"--roue -", Demande::roue("-")},
      {"--roue --", Demande::roue()},
      {"x --roue y", Demande::roue("y")},
      {"--menu convertir png /a/b.jpg", Demande::menu(G::Convertir, "png", "/a/b.jpg")},
      {"--menu outil cropVideo /v.mp4 reste", Demande::menu(G::Outil, "cropVideo", "/v.mp4")},
      {"--menu action --roue", Demande::menu(G::Action, "--roue")},
      {"--menu convertir png --x", Demande::menu(G::Convertir, "png")},
      {"--menu convertir png", Demande::menu(G::Convertir, "png")},
      {"--menu outil", std::nullopt},
      {"--menu", std::nullopt},
      {"--menu ouvrir x y --roue z", std::nullopt},
      {"--menu Outil x", std::nullopt},
      {"--ROUE a", std::nullopt},
      {"--Menu convertir png a", std::nullopt},
      {"a b", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(lire_demande(mots(c.arguments)), c.attendu) << c.arguments;
  }
  // Empty arguments: an empty path, an empty id.
  EXPECT_EQ(lire_demande(std::vector<std::string>{"--roue", ""}), Demande::roue(""));
  EXPECT_EQ(lire_demande(std::vector<std::string>{"--menu", "outil", "", ""}),
            Demande::menu(G::Outil, "", ""));
}

TEST(MemeChemin, BarresFinalesSeulement) {
  struct Cas {
    const char* a;
    const char* b;
    bool meme;
  };
  // "/" equals "" because every trailing slash is ignored; a doubled slash inside a path still
  // counts.
  const Cas cas[] = {
      {"/home/u/Dossier/", "/home/u/Dossier", true},
      {"/home/u/Dossier//", "/home/u/Dossier", true},
      {"/", "", true},
      {"///", "", true},
      {"/home/u/Dossier", "/home/u/dossier", false},
      {"/home/u/Été", "/home/u/été", false},
      {"/home/u/a", "/home/u/a/b", false},
      {"/home//u", "/home/u", false},
  };
  for (const auto& c : cas) EXPECT_EQ(meme_chemin(c.a, c.b), c.meme) << c.a << " | " << c.b;
}

TEST(DecouperChaine, PiecesVidesComprises) {
  using V = std::vector<std::string>;
  EXPECT_EQ(decouper_chaine("", '\t'), V{""});
  EXPECT_EQ(decouper_chaine("abc", '\t'), V{"abc"});
  EXPECT_EQ(decouper_chaine("a\tb", '\t'), (V{"a", "b"}));
  // Four tabs give five pieces: n separators make n + 1.
  EXPECT_EQ(decouper_chaine("\ta\t\tb\t", '\t'), (V{"", "a", "", "b", ""}));
  EXPECT_EQ(decouper_chaine("\f", '\f'), (V{"", ""}));
}

}  // namespace
}  // namespace vireol
