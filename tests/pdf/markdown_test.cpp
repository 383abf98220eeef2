// Markdown rebuilt from word boxes: one synthetic page per rule.
#include <gtest/gtest.h>

#include <sstream>

#include "moteurs/pdf/markdown.hpp"

namespace vireol::tests {
namespace {

// A line of words written left to right from x, each 6 points per character plus a 4-point
// space, on the line whose top is y, of height h.
std::vector<Mot> ligne(std::string texte, double y, double h = 10, double x = 72) {
  // Width is taken from size(), which counts bytes rather than characters: in UTF-8 the bullet •
  // takes three, so its box is 18 points wide. From x = 72, "Grand titre" gives the spans 72 to
  // 102 and 106 to 136.
  std::vector<Mot> mots;
  std::istringstream flux(texte);
  std::string mot;
  while (flux >> mot) {
    const double l = 6.0 * static_cast<double>(mot.size());
    mots.push_back({mot, x, y, x + l, y + h});
    x += l + 4;
  }
  return mots;
}

// Cells: each text starts at its own x.
std::vector<Mot> cellules(const std::vector<std::pair<std::string, double>>& c, double y, double h = 10) {
  // Words inside a cell stay 4 points apart, as ligne sets them, while the gap between two cells
  // follows from the given x: "Nom" at 72 ends at 90, so a next cell at 200 leaves 110 points.
  // Keep that contrast when adding a case, since the word boxes are the sole hint of a column.
  std::vector<Mot> mots;
  for (const auto& [t, x] : c) {
    auto l = ligne(t, y, h, x);
    mots.insert(mots.end(), l.begin(), l.end());
  }
  return mots;
}

// Words keep the order in which the lines are passed; nothing is sorted here.
std::vector<Mot> page(std::initializer_list<std::vector<Mot>> lignes) {
  std::vector<Mot> p;
  for (const auto& l : lignes) p.insert(p.end(), l.begin(), l.end());
  return p;
}

// Long enough to make its own height, 10 by default, the body size of the pages it appears on,
// which puts the title threshold at 12 points.
const std::string corps_long = "un texte de corps assez long pour peser le plus lourd";

TEST(Markdown, Titres) {
  struct Cas {
    std::string nom;
    std::vector<std::vector<Mot>> pages;
    std::string attendu;
  };
  // Levels follow the distinct title heights, tallest first. Heights 18 and 17.5 share a level,
  // while 15 and 14, a full point apart, take two. Beyond the sixth height the level stays at 6,
  // as for T7 and T8. When two heights weigh the same, as with "Alpha" at 14 and "Bravo" at 10,
  // the later one is the body: 14 then passes the threshold of 12, whereas a body of 14 would
  // leave no title.
  const std::vector<Cas> cas = {
      {"18 contre 10, 14 en second, 17,5 avec 18",
       {page({ligne("Grand titre", 0, 18), ligne(corps_long, 30), ligne("Moyen", 50, 14),
              ligne("Presque grand", 80, 17.5), ligne(corps_long, 110)})},
       "# Grand titre\n\n" + corps_long + "\n\n## Moyen\n\n# Presque grand\n\n" + corps_long + "\n"},
      {"un point d'écart exact : deux niveaux",
       {page({ligne("A", 0, 15), ligne("B", 30, 14), ligne(corps_long, 60)})},
       "# A\n\n## B\n\n" + corps_long + "\n"},
      {"septième taille et suivantes : niveau 6",
       {page({ligne("T1", 0, 30), ligne("T2", 40, 28), ligne("T3", 80, 26), ligne("T4", 120, 24),
              ligne("T5", 160, 22), ligne("T6", 200, 20), ligne("T7", 240, 18), ligne("T8", 280, 16),
              ligne(corps_long, 320)})},
       "# T1\n\n## T2\n\n### T3\n\n#### T4\n\n##### T5\n\n###### T6\n\n###### T7\n\n###### T8\n\n" +
           corps_long + "\n"},
      {"hauteur exactement 1,2 fois le corps",
       {page({ligne("Juste", 0, 10 * 1.2), ligne(corps_long, 30)})},
       "# Juste\n\n" + corps_long + "\n"},
      {"seize mots ne font pas un titre",
       {page({ligne("a b c d e f g h i j k l m n o p", 0, 18), ligne(corps_long, 30)})},
       "a b c d e f g h i j k l m n o p\n\n" + corps_long + "\n"},
      {"égalité : la taille vue en dernier est le corps",
       {page({ligne("Alpha", 0, 14), ligne("Bravo", 40, 10)})}, "# Alpha\n\nBravo\n"},
      {"aucun mot", {}, "\n"},
      {"pages vides laissées de côté", {{}, page({ligne("Seul", 0)}), {}}, "Seul\n"},
  };
  for (const auto& k : cas) EXPECT_EQ(mots_en_markdown(k.pages), k.attendu) << k.nom;
}

TEST(Markdown, ListesEtEchappements) {
  struct Cas {
    std::string nom;
    std::vector<Mot> page;
    std::string attendu;
  };
  // Indentation is measured from the leftmost base of the list and scaled by the line height: 30
  // points at height 10 give two levels of four spaces, 7 points give none. A zero height must not
  // blow up that ratio, hence the cap of 16 levels, or 64 spaces. A backslash keeps plain text
  // from being read as Markdown, as in "#hashtag" or a lone "3.". Paragraph lines with tops at 0,
  // 15 and 31 leave gaps of 5 and 6 points, and the second gap is the one that splits.
  const std::vector<Cas> cas = {
      {"puce seule puis des mots", page({ligne("• Premier point", 0), ligne("•Item suite", 14)}),
       "- Premier point\n- Item suite\n"},
      {"ligne d'une puce seule", page({ligne("•", 0), ligne("Texte", 30)}), "Texte\n"},
      {"marque seule", page({ligne("- tiret", 0), ligne("– demi", 14)}), "- tiret\n- demi\n"},
      {"numéros", page({ligne("1. Introduction", 0), ligne("2) Suite", 14)}), "1. Introduction\n2) Suite\n"},
      {"pas des numéros", page({ligne("1234. Année", 0), ligne("1.2. Titre", 30), ligne("3.", 60)}),
       "1234. Année\n\n1.2. Titre\n\n\\3.\n"},
      {"retrait de deux niveaux", page({ligne("• Haut", 0, 10, 72), ligne("• Bas", 14, 10, 102)}),
       "- Haut\n        - Bas\n"},
      {"7 points : pas de retrait", page({ligne("• Haut", 0, 10, 72), ligne("• Bas", 14, 10, 79)}),
       "- Haut\n- Bas\n"},
      {"à gauche de la base : pas de retrait", page({ligne("• Haut", 0, 10, 100), ligne("• Bas", 14, 10, 40)}),
       "- Haut\n- Bas\n"},
      {"hauteur nulle : retrait borné",
       page({ligne("• Haut", 0, 10, 72), ligne("•Plat", 14, 0, 300)}),
       "- Haut\n" + std::string(16 * 4, ' ') + "- Plat\n"},
      {"dièse et moins", page({ligne("#hashtag du jour", 0), ligne("-5 °C dehors", 30)}),
       "\\#hashtag du jour\n\n\\-5 °C dehors\n"},
      {"paragraphe suivi à 5 points, coupé à 6",
       page({ligne("ligne un", 0), ligne("ligne deux", 15), ligne("ligne trois", 31)}),
       "ligne un\nligne deux\n\nligne trois\n"},
  };
  for (const auto& k : cas) EXPECT_EQ(mots_en_markdown({k.page}), k.attendu) << k.nom;
}

TEST(Markdown, Tableaux) {
  struct Cas {
    std::string nom;
    std::vector<Mot> page;
    std::string attendu;
  };
  // A table needs at least two neighbouring rows with the same number of cells. A single row, or
  // rows of two and three cells, falls back to plain text with the cells joined by a space. A pipe
  // inside a cell is escaped, otherwise it would open another column.
  const std::vector<Cas> cas = {
      {"deux rangées de trois cellules à 2 points",
       page({cellules({{"Nom", 72}, {"Prix", 200}, {"a|b", 320}}, 0),
             cellules({{"Pain", 72}, {"2", 200}, {"oui", 320}}, 12)}),
       "| Nom | Prix | a\\|b |\n| --- | --- | --- |\n| Pain | 2 | oui |\n"},
      {"rangée isolée", page({cellules({{"Seule", 72}, {"ligne", 300}}, 0), ligne("Après", 40)}),
       "Seule ligne\n\nAprès\n"},
      {"nombres de cellules différents",
       page({cellules({{"a", 72}, {"b", 200}}, 0), cellules({{"c", 72}, {"d", 200}, {"e", 320}}, 12)}),
       "a b\nc d e\n"},
  };
  for (const auto& k : cas) EXPECT_EQ(mots_en_markdown({k.page}), k.attendu) << k.nom;
}

TEST(Markdown, TitrePossible) {
  // est_titre takes a grouped line, not words, so the words go through grouper_lignes first. They
  // share one top and one height and form a single line, and front() needs the text to hold at
  // least one word.
  const auto l = [](std::string t, double h) { return grouper_lignes(ligne(t, 0, h)).front(); };
  // With a body of 10 the threshold is 12, inclusive. A list mark rules a title out whatever the
  // height, but a hyphen counts as a mark when a space follows it, so "-5 degrés" still qualifies.
  EXPECT_TRUE(est_titre(10, l("Titre", 12)));
  EXPECT_FALSE(est_titre(10, l("Titre", 11.9)));
  EXPECT_FALSE(est_titre(10, l("• Puce", 20)));
  EXPECT_FALSE(est_titre(10, l("- Tiret", 20)));
  EXPECT_TRUE(est_titre(10, l("-5 degrés", 20)));
}

}  // namespace
}  // namespace vireol::tests
