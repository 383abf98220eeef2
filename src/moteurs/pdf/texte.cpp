/*
 * Runs pdftotext in the work folder and turns its output into boxed words or plain text, page by
 * page. Both extractions count the alphanumeric characters of each page and pass the counts to
 * reconnaitre_pages, whose results replace the pages they are given for. In the plain text,
 * recognised words go through grouper_lignes and texte_ligne, so those pages also become lines of
 * text. The CSV conversion works on a text already extracted and runs no program.
 */
#include "moteurs/pdf/texte.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "commun/decouper.hpp"
#include "moteurs/pdf/lecture_lignes.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

using lecture::blanc;
using lecture::lignes;
using lecture::rogner;

// The value of `nom="…"` in a word's attributes.
std::optional<double> attribut_nombre(std::string_view attributs, std::string_view nom) {
  const std::string motif = std::string(nom) + "=\"";
  auto p = attributs.find(motif);
  if (p == std::string_view::npos) return std::nullopt;
  std::string_view v = attributs.substr(p + motif.size());
  v = v.substr(0, v.find('"'));
  double x = 0;
  auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  // The whole value must be a number: "12.5pt" stops before its end and gives nothing, as an empty
  // value does. from_chars ignores the locale, so the decimal sign is a point on every system.
  if (ec != std::errc() || fin != v.data() + v.size() || v.empty()) return std::nullopt;
  return x;
}

// Negative before positive, NaN after everything (the IEEE total order, for sorts).
bool avant(double a, double b) {
  auto cle = [](double x) {
    int64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Positive doubles already sort like their bits read as integers. For negative ones the other
    // 63 bits are flipped, so that the larger magnitude gives the smaller key: -2.0 comes before
    // -1.0. A plain < would not give std::stable_sort the strict order it needs once a NaN is
    // present.
    return bits < 0 ? bits ^ INT64_MAX : bits;
  };
  return cle(a) < cle(b);
}

double centre(const Mot& m) { return (m.haut + m.bas) / 2; }

// pdftotext reads `pdf` and writes the file its last argument names.
ResultatV<std::string> lancer_pdftotext(NumeroTache tache, const ProgrammesPdf& programmes,
                                        std::vector<std::string> arguments, const fs::path& pdf) {
  // The output path must be the last argument: it is declared as the output here, then read back
  // below.
  ESSAYER_VIDE(
      programmes.lancer(tache, "pdftotext", arguments,
                        Portee{.lectures = {pdf}, .sorties = {fs::path(arguments.back())}}));
  return lire_texte_produit(arguments.back());
}

}  // namespace

// Reads line by line rather than as XML: a word counts only when its line starts with the tag and
// a page has been opened before it.
std::vector<std::vector<Mot>> lire_mots_bbox(std::string_view html) {
  std::vector<std::vector<Mot>> pages;
  lignes(html, [&](std::string_view ligne) {
    while (!ligne.empty() && blanc(ligne.front())) ligne.remove_prefix(1);
    if (ligne.size() < 6) return;
    if (ligne.starts_with("<page ")) {
      // A page without words keeps its empty entry, so an index here stays the rank of the page.
      pages.emplace_back();
      return;
    }
    if (!ligne.starts_with("<word ") || pages.empty()) return;
    std::string_view reste = ligne.substr(6);
    auto chevron = reste.find('>');
    if (chevron == std::string_view::npos) return;
    std::string_view attributs = reste.substr(0, chevron);
    std::string_view texte = reste.substr(chevron + 1);
    if (texte.ends_with("</word>")) texte.remove_suffix(7);
    auto g = attribut_nombre(attributs, "xMin"), h = attribut_nombre(attributs, "yMin");
    auto d = attribut_nombre(attributs, "xMax"), b = attribut_nombre(attributs, "yMax");
    // A word lacking one readable edge is dropped whole, since its place could not be compared
    // with the others.
    if (!g || !h || !d || !b) return;
    std::string t(texte);
    t = remplacer_tout(t, "&lt;", "<");
    t = remplacer_tout(t, "&gt;", ">");
    t = remplacer_tout(t, "&quot;", "\"");
    t = remplacer_tout(t, "&apos;", "'");
    // The ampersand comes last: "&amp;lt;" must give the text "&lt;", and decoding it first would
    // go on to make "<" of it.
    t = remplacer_tout(t, "&amp;", "&");
    pages.back().push_back({std::move(t), *g, *h, *d, *b});
  });
  return pages;
}

ResultatV<MotsDocument> extraire_mots(NumeroTache tache, const fs::path& travail,
                                      const fs::path& pdf, const ProgrammesPdf& programmes,
                                      const ReconnaissancePdf& reconnaissance) {
  std::string html = ESSAYER(lancer_pdftotext(
      tache, programmes,
      {"-enc", "UTF-8", "-bbox-layout", pdf.string(), (travail / "mots.html").string()}, pdf));
  MotsDocument document{lire_mots_bbox(html), false};
  std::vector<size_t> comptes;
  for (const auto& page : document.pages) {
    size_t n = 0;
    for (const auto& m : page) n += nombre_alphanumeriques(m.texte);
    comptes.push_back(n);
  }
  auto reconnues =
      ESSAYER(reconnaitre_pages(tache, travail, pdf, comptes, programmes, reconnaissance));
  // The two lists may differ in length, so both bound the loop. A page without a result keeps the
  // words pdftotext found.
  for (size_t i = 0; i < reconnues.size() && i < document.pages.size(); ++i)
    if (reconnues[i]) {
      document.pages[i] = std::move(*reconnues[i]);
      document.reconnu = true;
    }
  return document;
}

ResultatV<std::string> extraire_texte(NumeroTache tache, const fs::path& travail,
                                      const fs::path& pdf, bool disposition,
                                      const ProgrammesPdf& programmes,
                                      const ReconnaissancePdf& reconnaissance) {
  std::vector<std::string> arguments{"-enc", "UTF-8"};
  if (disposition) arguments.push_back("-layout");
  arguments.push_back(pdf.string());
  arguments.push_back((travail / "texte.txt").string());
  std::string texte = ESSAYER(lancer_pdftotext(tache, programmes, arguments, pdf));

  std::vector<std::string> pages;
  // Cuts at form feeds: "A\fB\f" gives "A", "B" and an empty last part, which is dropped below. An
  // empty text still counts as one page.
  for (size_t debut = 0;;) {
    auto fin = texte.find('\f', debut);
    pages.push_back(
        texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  if (pages.size() >= 2 && pages.back().empty()) pages.pop_back();
  std::vector<size_t> comptes;
  for (const auto& p : pages) comptes.push_back(nombre_alphanumeriques(p));
  auto reconnues =
      ESSAYER(reconnaitre_pages(tache, travail, pdf, comptes, programmes, reconnaissance));
  std::string resultat;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i < reconnues.size() && reconnues[i]) {
      std::string t;
      for (const auto& ligne : grouper_lignes(*reconnues[i])) t += texte_ligne(ligne) + "\n";
      pages[i] = std::move(t);
    }
    // The form feed is put back after each page, the last included, whether or not pdftotext had
    // ended it with one.
    resultat += pages[i] + "\f";
  }
  return resultat;
}

std::vector<std::vector<Mot>> grouper_lignes(const std::vector<Mot>& mots) {
  std::vector<Mot> tries;
  for (const auto& m : mots)
    if (!rogner(m.texte).empty()) tries.push_back(m);
  // Once sorted by vertical centre, a word needs comparing with the latest line only.
  std::stable_sort(tries.begin(), tries.end(),
                   [](const Mot& a, const Mot& b) { return avant(centre(a), centre(b)); });
  std::vector<std::vector<Mot>> lignes_;
  for (const auto& m : tries) {
    if (!lignes_.empty()) {
      // The reference is the line's first word, not the last one added, so a run of slightly lower
      // words cannot drag the line down the page.
      const Mot& f = lignes_.back().front();
      const double h1 = m.bas - m.haut, h2 = f.bas - f.haut;
      // std::min with a NaN depends on the order of its arguments, so the other height is taken
      // instead.
      double plus_petite = std::isnan(h1) ? h2 : std::isnan(h2) ? h1 : std::min(h1, h2);
      // With heights 10 and 12 the limit is 5: centres 4 apart share a line, centres 5 apart do
      // not. A NaN makes the comparison false and starts a new line.
      if (plus_petite / 2 > std::abs(centre(m) - centre(f))) {
        lignes_.back().push_back(m);
        continue;
      }
    }
    lignes_.push_back({m});
  }
  for (auto& l : lignes_)
    std::stable_sort(l.begin(), l.end(),
                     [](const Mot& a, const Mot& b) { return avant(a.gauche, b.gauche); });
  return lignes_;
}

std::string texte_ligne(const std::vector<Mot>& ligne) {
  std::string t;
  for (size_t i = 0; i < ligne.size(); ++i) t += (i ? " " : "") + ligne[i].texte;
  return t;
}

std::string texte_en_csv(std::string_view texte) {
  std::string t(texte);
  // A page break becomes a line end, so that it also ends the CSV row.
  std::replace(t.begin(), t.end(), '\f', '\n');
  std::string csv;
  lignes(t, [&](std::string_view ligne) {
    std::string_view reste = rogner(ligne);
    std::vector<std::string> cellules;
    while (true) {
      // Cuts at each pair of spaces. With four spaces between "a" and "b", the piece between the
      // two pairs is empty and skipped; with three, the space left over is trimmed. A run of any
      // length from two up therefore counts as one cut.
      auto p = reste.find("  ");
      std::string_view morceau = rogner(reste.substr(0, p));
      if (!morceau.empty()) {
        std::string c = "\"";
        // A quote inside a cell is doubled, as CSV asks: 5" is written as "5""".
        for (char x : morceau) c += x == '"' ? std::string("\"\"") : std::string(1, x);
        cellules.push_back(c + "\"");
      }
      if (p == std::string_view::npos) break;
      reste.remove_prefix(p + 2);
    }
    for (size_t i = 0; i < cellules.size(); ++i) csv += (i ? "," : "") + cellules[i];
    csv += '\n';
  });
  return csv;
}

}  // namespace vireol
