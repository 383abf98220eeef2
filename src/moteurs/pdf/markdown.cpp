/*
 * Rebuilds Markdown from word boxes in two rounds. The first looks at the whole document: it takes
 * the height that carries the most characters as the body size, then ranks the heights of the
 * lines that pass as headings. The second turns each line into a block by its own words and those
 * sizes, then writes each page, where neighbouring blocks decide what forms one paragraph, list or
 * table. The rounds can't be swapped, as no line can be classed before the body size and heading
 * ranks are known.
 */
#include "moteurs/pdf/markdown.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <limits>
#include <string_view>
#include <utility>

namespace vireol {

namespace {

// The deepest list level written (a line of zero height right of its run's base would
// otherwise ask for an unbounded indentation).
constexpr long long niveau_liste_max = 16;

// The first character of a UTF-8 text and its length in bytes; (0, 0) for an empty text.
std::pair<char32_t, size_t> premier_caractere(std::string_view t) {
  if (t.empty()) return {0, 0};
  const auto o = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
  const unsigned char c = o(0);
  // The lead byte gives the length; a stray or cut-off sequence counts as one byte standing for
  // itself, so the length never passes the end of the text.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (n > t.size()) n = 1;
  if (n == 1) return {c, 1};
  // Keeps the payload bits of the lead byte. For E2 80 A2, n is 3 and the mask 0x0F: 2, then 0x80,
  // then 0x2022.
  char32_t v = c & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((o(i) & 0xC0) != 0x80) return {c, 1};
    v = (v << 6) | (o(i) & 0x3F);
  }
  return {v, n};
}

// Counts every byte that does not continue a UTF-8 sequence, so an accented letter in two bytes
// weighs one.
size_t nombre_caracteres(std::string_view t) {
  size_t n = 0;
  for (unsigned char c : t)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Signs that mark a list item even when glued to the word after them. The range tested first is
// Unicode's Private Use Area, where symbol fonts often place their bullets.
bool est_puce(char32_t c) {
  if (c >= 0xE000 && c <= 0xF8FF) return true;
  switch (c) {
    case 0x2022: case 0x2023: case 0x25A0: case 0x25A1: case 0x25AA: case 0x25AB:
    case 0x25B8: case 0x25BA: case 0x25C6: case 0x25C7: case 0x25CB: case 0x25CF:
    case 0x25E6: case 0x2713: case 0x2714: case 0x27A2:
      return true;
    default:
      return false;
  }
}

// Dashes, stars and dots also begin ordinary words ("-5"), so they count as a marker only when
// they are the whole word.
bool est_marque_seule(std::string_view t) {
  auto [c, n] = premier_caractere(t);
  if (n == 0 || n != t.size()) return false;
  switch (c) {
    case U'*': case U'-': case 0x00B7: case 0x2013: case 0x2014: case 0x2043: case 0x2219:
      return true;
    default:
      return false;
  }
}

// One to three ASCII digits followed by "." or ")".
bool est_numero(std::string_view t) {
  if (t.size() < 2 || t.size() > 4) return false;
  const char fin = t.back();
  if (fin != '.' && fin != ')') return false;
  return std::all_of(t.begin(), t.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

struct Mesures {
  double hauteur = 0, haut = 0, bas = 0;
};

// The height is that of the tallest word, not the span from top to bottom of the line. NaN edges
// are passed over; a line without words gets height 0 and infinite edges.
Mesures mesurer(const Ligne& l) {
  Mesures m;
  m.haut = std::numeric_limits<double>::infinity();
  m.bas = -std::numeric_limits<double>::infinity();
  for (const auto& mot : l) {
    const double h = mot.bas - mot.haut;
    if (!std::isnan(h)) m.hauteur = std::max(m.hauteur, h);
    m.haut = std::min(m.haut, mot.haut);
    m.bas = std::max(m.bas, mot.bas);
  }
  return m;
}

double hauteur_ligne(const Ligne& l) { return mesurer(l).hauteur; }

std::string joindre(const std::vector<std::string>& morceaux, std::string_view separateur) {
  std::string r;
  for (size_t i = 0; i < morceaux.size(); ++i) {
    if (i > 0) r += separateur;
    r += morceaux[i];
  }
  return r;
}

std::string textes(const Ligne& l, size_t depuis) {
  std::vector<std::string> t;
  for (size_t i = depuis; i < l.size(); ++i) t.push_back(l[i].texte);
  return joindre(t, " ");
}

enum class Genre { Titre, Liste, Cellules, Paragraphe };

// One line of a page once classed. `niveau` serves headings, `marque` and `x` list items; rows of
// cells leave `texte` empty until they are turned back into a paragraph.
struct Bloc {
  std::string texte;
  Genre genre = Genre::Paragraphe;
  int niveau = 1;
  std::string marque;
  double x = 0;
  std::vector<std::string> cellules;
  double haut = 0, bas = 0, hauteur = 0;
};

// The IEEE total order of 64-bit floats, as a sortable integer key.
int64_t cle_totale(double x) {
  int64_t i;
  static_assert(sizeof i == sizeof x);
  std::memcpy(&i, &x, sizeof i);
  // Flips all bits but the sign of a negative number, so that larger magnitudes sort lower: -0.0
  // gives -1, just under the 0 of 0.0.
  return i ^ (static_cast<int64_t>(static_cast<uint64_t>(i >> 63) >> 1));
}

// Needs a line of at least one word. The order of the tests decides: marker, number, cells, then
// heading, so a tall "1. Introduction" is a list item and a tall line with a wide gap is a row of
// cells.
std::optional<Bloc> classer(const Ligne& l, double corps, const std::vector<double>& niveaux) {
  const Mesures m = mesurer(l);
  Bloc b;
  b.haut = m.haut;
  b.bas = m.bas;
  b.hauteur = m.hauteur;
  const Mot& w = l.front();
  auto [c, n] = premier_caractere(w.texte);
  if ((n > 0 && est_puce(c)) || est_marque_seule(w.texte)) {
    std::vector<std::string> t;
    // Keeps what is glued to the bullet, such as the word in "•Word".
    if (w.texte.size() > n) t.push_back(w.texte.substr(n));
    for (size_t i = 1; i < l.size(); ++i)
      if (!l[i].texte.empty()) t.push_back(l[i].texte);
    b.texte = joindre(t, " ");
    // A marker with no text after it yields no block, and its line vanishes from the page.
    if (b.texte.empty()) return std::nullopt;
    b.genre = Genre::Liste;
    b.marque = "-";
    b.x = w.gauche;
    return b;
  }
  if (l.size() >= 2 && est_numero(w.texte)) {
    b.genre = Genre::Liste;
    b.marque = w.texte;
    b.x = w.gauche;
    b.texte = textes(l, 1);
    return b;
  }
  // A gap wider than this starts a new cell. At height 10 the threshold is 12: after a right edge
  // at 100, a word at 111 joins the segment and one at 113 opens another.
  const double seuil = m.hauteur * 1.2;
  double limite = std::numeric_limits<double>::lowest();
  std::vector<std::string> segments;
  for (const auto& mot : l) {
    if (!segments.empty() && !(mot.gauche - limite > seuil)) segments.back() += " " + mot.texte;
    else segments.push_back(mot.texte);
    // The furthest right edge so far, not the last word's, so a short word lying over a long one
    // opens no false gap.
    limite = std::max(limite, mot.droite);
  }
  if (segments.size() >= 2) {
    b.genre = Genre::Cellules;
    b.cellules = std::move(segments);
    return b;
  }
  b.texte = textes(l, 0);
  if (l.size() <= 15 && m.hauteur >= corps * 1.2) {
    b.genre = Genre::Titre;
    b.niveau = 1;
    // `niveaux` runs from largest to smallest, so the first size less than a point above the line,
    // or below it, wins. With 24, 18 and 14, a height of 17.5 gets level 2. Ranks past the sixth
    // share level 6.
    for (size_t i = 0; i < niveaux.size(); ++i)
      if (niveaux[i] - m.hauteur < 1.0) {
        b.niveau = i >= 5 ? 6 : static_cast<int>(i) + 1;
        break;
      }
  }
  return b;
}

// Looks only at the start of the line, where a list, heading or quote marker takes effect; the
// same signs further on stay as they are.
std::string echapper_paragraphe(const std::string& t) {
  if (t.empty()) return t;
  const char c = t[0];
  const bool syntaxe = c == '*' || c == '+' || c == '#' || c == '-' || c == '>' || c == '|' ||
                       est_numero(std::string_view(t).substr(0, t.find(' ')));
  return syntaxe ? "\\" + t : t;
}

// Two rows of cells of one table: as many cells, `b` right under `a`.
bool lies(const Bloc& a, const Bloc& b) {  // b follows a
  // The gap must be smaller than the lower row's height: for a height of 10 under a bottom edge at
  // 100, a top at 108 continues the table and one at 112 does not.
  return a.genre == Genre::Cellules && b.genre == Genre::Cellules &&
         a.cellules.size() == b.cellules.size() && b.hauteur > b.haut - a.bas;
}

// Rows of cells with no matching neighbour are paragraphs.
void cellules_isolees_en_paragraphes(std::vector<Bloc>& blocs) {
  for (size_t i = 0; i < blocs.size(); ++i) {
    if (blocs[i].genre != Genre::Cellules) continue;
    // Changing genres during the walk is harmless: a row is changed only when it has no link to
    // the next one, so that row's own test comes out the same.
    const bool avant = i > 0 && lies(blocs[i - 1], blocs[i]);
    const bool apres = i + 1 < blocs.size() && lies(blocs[i], blocs[i + 1]);
    if (!avant && !apres) {
      blocs[i].genre = Genre::Paragraphe;
      blocs[i].texte = joindre(blocs[i].cellules, " ");
    }
  }
}

// A table row, with the header's rule under the table's first row.
std::string ligne_tableau(const Bloc& b, bool suite) {
  std::string ligne;
  std::vector<std::string> cellules;
  for (const auto& c : b.cellules) {
    std::string e;
    // A bare bar inside a cell would be read as a column border.
    for (char ch : c) e += ch == '|' ? std::string("\\|") : std::string(1, ch);
    cellules.push_back(std::move(e));
  }
  ligne += "| " + joindre(cellules, " | ") + " |";
  if (!suite) {
    ligne += "\n|";
    for (size_t k = 0; k < cellules.size(); ++k) ligne += " --- |";
  }
  return ligne;
}

// A list item, indented by its offset from the list's first item (`base`, set by that item).
std::string ligne_liste(const Bloc& b, bool suite, double& base) {
  if (!suite) base = b.x;
  // One level for each 1.5 line heights: 18 points right of the base at height 12 gives level 1,
  // four spaces. A zero height gives infinity or NaN, and the cap is tested before rounding
  // because llround can't represent such values.
  const double q = (b.x - base) / (b.hauteur * 1.5);
  long long niveau = 0;
  if (!std::isnan(q) && q > 0)
    niveau = q >= double(niveau_liste_max) ? niveau_liste_max : std::llround(q);
  return std::string(static_cast<size_t>(niveau) * 4, ' ') + b.marque + " " + b.texte;
}

std::string ecrire_page(std::vector<Bloc> blocs) {
  // Must come first: the links between blocks below depend on the final genres.
  cellules_isolees_en_paragraphes(blocs);
  std::string page;
  double base = 0;
  for (size_t i = 0; i < blocs.size(); ++i) {
    const Bloc& b = blocs[i];
    bool suite = false;
    if (i > 0) {
      const Bloc& p = blocs[i - 1];
      // Paragraph lines stay together when the gap is under 0.6 of the height: at height 10, a gap
      // of 4 gives a single line feed, one of 8 a blank line. List items follow on at any
      // distance.
      suite = (p.genre == Genre::Paragraphe && b.genre == Genre::Paragraphe &&
               b.haut - p.bas < b.hauteur * 0.6) ||
              lies(p, b) || (p.genre == Genre::Liste && b.genre == Genre::Liste);
      page += suite ? "\n" : "\n\n";
    }
    switch (b.genre) {
      case Genre::Titre:
        page += std::string(static_cast<size_t>(b.niveau), '#') + " " + b.texte;
        break;
      case Genre::Cellules:
        page += ligne_tableau(b, suite);
        break;
      case Genre::Liste:
        page += ligne_liste(b, suite, base);
        break;
      case Genre::Paragraphe:
        // Continuation lines are escaped too, since each starts a line of the output.
        page += echapper_paragraphe(b.texte);
        break;
    }
  }
  return page;
}

}  // namespace

bool est_titre(double corps, const Ligne& ligne) {
  // Written as a negated comparison so that a NaN size is refused as well.
  if (ligne.empty() || ligne.size() > 15 || !(hauteur_ligne(ligne) >= corps * 1.2)) return false;
  const std::string& w = ligne.front().texte;
  if (w.empty()) return true;
  return !est_puce(premier_caractere(w).first) && !est_marque_seule(w);
}

std::string mots_en_markdown(const std::vector<std::vector<Mot>>& pages) {
  std::vector<std::vector<Ligne>> lignes;
  for (const auto& p : pages) lignes.push_back(grouper_lignes(p));

  // Body size: the half-point height that carries the most characters (the later key on a tie).
  std::vector<std::pair<double, size_t>> table;
  for (const auto& page : lignes)
    for (const auto& l : page) {
      // Rounded to the half point so that near-equal heights pool their characters: 11.3 becomes
      // 11.5.
      const double h = std::round(hauteur_ligne(l) * 2) / 2;
      size_t n = 0;
      for (const auto& m : l) n += nombre_caracteres(m.texte);
      auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == h; });
      if (it == table.end()) table.emplace_back(h, n);
      else it->second += n;
    }
  double corps = 0;
  size_t meilleur = 0;
  for (size_t i = 0; i < table.size(); ++i)
    if (i == 0 || table[i].second >= meilleur) {
      corps = table[i].first;
      meilleur = table[i].second;
    }

  // Heading sizes, largest first, sizes less than a point apart merged.
  std::vector<double> hauteurs;
  for (const auto& page : lignes)
    for (const auto& l : page)
      if (est_titre(corps, l)) hauteurs.push_back(hauteur_ligne(l));
  std::stable_sort(hauteurs.begin(), hauteurs.end(),
                   [](double a, double b) { return cle_totale(a) > cle_totale(b); });
  std::vector<double> niveaux;
  // Compared with the last size kept, not the previous height: of 24, 23.4 and 22.8, the second
  // merges with 24 and the third, 1.2 below it, opens a new level.
  for (double h : hauteurs)
    if (niveaux.empty() || !(niveaux.back() - h < 1.0)) niveaux.push_back(h);

  std::vector<std::string> textes_pages;
  // Blocks are gathered page by page, so a paragraph or table that runs over a page break is
  // written as two.
  for (const auto& page : lignes) {
    std::vector<Bloc> blocs;
    for (const auto& l : page)
      if (auto b = classer(l, corps, niveaux)) blocs.push_back(std::move(*b));
    std::string t = ecrire_page(std::move(blocs));
    // An empty page is left out, which avoids doubled separators.
    if (!t.empty()) textes_pages.push_back(std::move(t));
  }
  return joindre(textes_pages, "\n\n") + "\n";
}

}  // namespace vireol
