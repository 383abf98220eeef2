// The sheets of a workbook read from its zip and XML: run in the program vireol-analyse
// (moteurs/analyse/module_analyse.hpp), never in Vireol's own process.
#include "moteurs/documents/classeur.hpp"

#include <libxml/parser.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vireol {

namespace fs = std::filesystem;

namespace {

// Finds, for each sheet of a zipped workbook, the last row that holds a value. Each XML member is
// streamed through libxml, whose callbacks hand elements and text to the functions of a Lecture;
// the xlsx and ods readers keep their state in variables those functions capture. An xlsx needs
// several members in order (sheet list, relationships, shared strings, then each sheet), an ods
// only content.xml. All go through one zip handle, which has a single current member, so they are
// read one after another. A failed member leaves the whole workbook without an answer, except the
// shared strings, which are then taken as empty.
bool a_une_valeur(std::string_view texte) {
  return texte.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

// --- XML of the workbooks ----------------------------------------------------------------------

constexpr std::string_view ns_table = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view ns_office = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view ns_dessin = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
constexpr std::string_view ns_relations =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// libxml gives a null URI for an element without a namespace, and a string_view cannot be built
// from null.
std::string_view vue(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

// The attributes of an element as libxml hands them: local name, prefix, URI, value, its end.
struct Attributs {
  const xmlChar** a;
  int n;
  std::optional<std::string_view> valeur(std::string_view nom, std::string_view ns = {}) const {
    for (int i = 0; i < n; ++i) {
      const xmlChar** x = a + 5 * i;
      // An empty `ns` accepts the attribute in any namespace. The value is not zero-terminated, so
      // its length comes from the end pointer; the view is only good during the callback, and what
      // must last is copied.
      if (vue(x[0]) == nom && (ns.empty() || vue(x[2]) == ns))
        return std::string_view(reinterpret_cast<const char*>(x[3]),
                                static_cast<size_t>(x[4] - x[3]));
    }
    return std::nullopt;
  }
};

// What a pass over one XML text does with its elements and texts.
struct Lecture {
  // A function left empty is skipped. One run of text may reach `texte` in several pieces, so a
  // reader must gather them or judge each alone.
  std::function<void(std::string_view ns, std::string_view nom, const Attributs&)> debut;
  std::function<void(std::string_view ns, std::string_view nom)> fin;
  std::function<void(std::string_view texte)> texte;
};

void sur_debut(void* c, const xmlChar* nom, const xmlChar*, const xmlChar* ns, int, const xmlChar**,
               int n, int, const xmlChar** attributs) {
  auto& l = *static_cast<Lecture*>(c);
  if (l.debut) l.debut(vue(ns), vue(nom), Attributs{attributs, n});
}

void sur_fin(void* c, const xmlChar* nom, const xmlChar*, const xmlChar* ns) {
  auto& l = *static_cast<Lecture*>(c);
  if (l.fin) l.fin(vue(ns), vue(nom));
}

void sur_texte(void* c, const xmlChar* texte, int n) {
  auto& l = *static_cast<Lecture*>(c);
  if (l.texte) l.texte(std::string_view(reinterpret_cast<const char*>(texte), static_cast<size_t>(n)));
}

int lire_membre(void* z, char* tampon, int taille) {
  const int lus = unzReadCurrentFile(static_cast<unzFile>(z), tampon, static_cast<unsigned>(taille));
  // minizip has several negative error codes, while libxml expects -1; 0 means the end of the
  // member for both.
  return lus < 0 ? -1 : lus;
}

// lire_xml closes the member itself, so libxml has nothing to close.
int fermer_rien(void*) { return 0; }

struct FermerZip {
  void operator()(void* z) const { unzClose(z); }
};
using Zip = std::unique_ptr<void, FermerZip>;

// Reads the member `nom` of the zip as it streams, no tree built and nothing fetched or expanded
// (no entity is ever looked up). False when it is missing or not well-formed XML.
bool lire_xml(unzFile z, const std::string& nom, Lecture& lecture) {
  static std::once_flag fait;
  std::call_once(fait, [] { xmlInitParser(); });
  // Locating a member makes it the handle's current one; the 1 asks for a case-sensitive match.
  // When opening fails there is no member to close.
  if (unzLocateFile(z, nom.c_str(), 1) != UNZ_OK || unzOpenCurrentFile(z) != UNZ_OK) return false;
  xmlSAXHandler sax{};
  // Without this mark libxml would not use the two namespace-aware element callbacks below.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = sur_debut;
  sax.endElementNs = sur_fin;
  sax.characters = sur_texte;
  // CDATA sections arrive apart from ordinary text; both count as text of the cell.
  sax.cdataBlock = sur_texte;
  xmlParserCtxtPtr ctx =
      xmlCreateIOParserCtxt(&sax, &lecture, lire_membre, fermer_rien, z, XML_CHAR_ENCODING_NONE);
  bool bien_forme = false;
  if (ctx != nullptr) {
    // XML_PARSE_HUGE lifts libxml's own size limits, which a large sheet could pass. Parse errors
    // are not printed: wellFormed alone tells of them.
    xmlCtxtUseOptions(ctx, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                               XML_PARSE_HUGE);
    xmlParseDocument(ctx);
    // The callbacks have already run by now, so on false what they gathered may be partial, and
    // the callers drop it.
    bien_forme = ctx->wellFormed != 0;
    // Freeing the parser context does not free a document attached to it.
    if (ctx->myDoc != nullptr) xmlFreeDoc(ctx->myDoc);
    ctx->myDoc = nullptr;
    xmlFreeParserCtxt(ctx);
  }
  unzCloseCurrentFile(z);
  return bien_forme;
}

// The whole text must be decimal digits: "12" gives 12, while "", "-1", "12a" and a number too
// large for 64 bits give none.
std::optional<uint64_t> nombre(std::string_view texte) {
  uint64_t n = 0;
  const auto [fin, ec] = std::from_chars(texte.data(), texte.data() + texte.size(), n);
  if (ec != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
  return n;
}

// The rows of one sheet seen so far, up to the last one holding a value.
struct Feuille {
  uint64_t ligne = 0;     // the current row (from 1)
  uint64_t colonne = 0;   // the current cell's column (from 1)
  uint64_t utilises = 0;  // the last row with a value
  void valeur(uint64_t ligne_valeur, uint64_t colonne_valeur) {
    // Cells past the last column kept are left out, but a row past the last one is brought back to
    // it. Taking the maximum lets rows come in any order.
    if (colonne_valeur <= colonnes_max_tableur)
      utilises = std::max(utilises, std::min(ligne_valeur, lignes_max_tableur));
  }
};

// --- Office Open XML (xlsx) --------------------------------------------------------------------

// "B12" → column 2; none without letters.
std::optional<uint64_t> colonne_de(std::string_view reference) {
  // Letters are digits in base 26 with A as 1: "AB7" gives 1 * 26 + 2 = 28. The cap stops a long
  // run of letters from overflowing, and stays far beyond colonnes_max_tableur.
  uint64_t colonne = 0;
  size_t i = 0;
  for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i)
    colonne = std::min<uint64_t>(colonne * 26 + uint64_t(reference[i] - 'A' + 1), 1u << 30);
  if (i == 0) return std::nullopt;
  return colonne;
}

// Which shared strings hold a value (phonetic readings left out).
std::vector<bool> chaines_partagees(unzFile z, const std::string& nom) {
  std::vector<bool> valeurs;
  int phonetique = 0;
  Lecture l;
  l.debut = [&](std::string_view, std::string_view e, const Attributs&) {
    // One entry for each "si", blank or not, since cells refer to these strings by position.
    if (e == "si") valeurs.push_back(false);
    if (e == "rPh") ++phonetique;
  };
  l.fin = [&](std::string_view, std::string_view e) {
    if (e == "rPh") --phonetique;
  };
  l.texte = [&](std::string_view t) {
    if (!valeurs.empty() && phonetique == 0 && a_une_valeur(t)) valeurs.back() = true;
  };
  // With an empty list, cells that point to a shared string count as blank, and the rest of the
  // workbook can still be read.
  if (!lire_xml(z, nom, l)) return {};
  return valeurs;
}

// The rows of one worksheet (or chart sheet, which has none).
std::optional<uint64_t> lignes_xlsx(unzFile z, const std::string& nom,
                                    const std::vector<bool>& chaines) {
  Feuille f;
  bool dans_cellule = false, formule = false, dans_v = false, dans_t = false;
  std::string type, v;
  bool texte_en_ligne = false;
  Lecture l;
  l.debut = [&](std::string_view, std::string_view e, const Attributs& a) {
    if (e == "row") {
      const auto r = a.valeur("r");
      // The row number is optional: without a readable one, the row follows the previous one.
      // Cells do the same below with their column.
      f.ligne = r ? nombre(*r).value_or(f.ligne + 1) : f.ligne + 1;
      f.colonne = 0;
    } else if (e == "c") {
      const auto r = a.valeur("r");
      f.colonne = r ? colonne_de(*r).value_or(f.colonne + 1) : f.colonne + 1;
      type = std::string(a.valeur("t").value_or(""));
      dans_cellule = true;
      // Everything kept about a cell is cleared here, so that nothing from the previous one counts
      // for it.
      formule = texte_en_ligne = false;
      v.clear();
    } else if (dans_cellule && e == "f") {
      formule = true;
    } else if (dans_cellule && e == "v") {
      dans_v = true;
    } else if (dans_cellule && e == "t") {
      dans_t = true;
    }
  };
  l.fin = [&](std::string_view, std::string_view e) {
    if (e == "v") dans_v = false;
    if (e == "t") dans_t = false;
    if (e != "c" || !dans_cellule) return;
    dans_cellule = false;
    // A formula counts even with no stored result, and inline text as soon as one piece is not
    // blank.
    bool valeur = formule || texte_en_ligne;
    if (!valeur && a_une_valeur(v)) {
      // A shared string holds a value when its text does.
      const auto i = type == "s" ? nombre(v) : std::optional<uint64_t>(0);
      // For type "s" the content is an index: "3" looks at chaines[3]. An index that is unreadable
      // or past the end counts as blank; any other type counts by its non-blank content.
      valeur = type != "s" || (i && *i < chaines.size() && chaines[*i]);
    }
    if (valeur) f.valeur(f.ligne, f.colonne);
  };
  l.texte = [&](std::string_view t) {
    // Pieces are joined because an index may be split between two calls. The cap keeps `v` under
    // 128 bytes, ample for an index, whatever the cell holds.
    if (dans_v && v.size() < 64) v.append(t.substr(0, 64));
    if (dans_t && a_une_valeur(t)) texte_en_ligne = true;
  };
  if (!lire_xml(z, nom, l)) return std::nullopt;
  return f.utilises;
}

// A part named by a relationship of the workbook ("worksheets/sheet1.xml" is "xl/worksheets/
// sheet1.xml"; "/xl/…" is absolute).
std::string partie_du_classeur(std::string_view cible) {
  // Zip member names have no leading slash, so it is dropped.
  if (cible.starts_with('/')) return std::string(cible.substr(1));
  return "xl/" + std::string(cible);
}

std::optional<std::vector<uint64_t>> lignes_classeur_xlsx(unzFile z) {
  // The sheets in order, by the id of their relationship.
  std::vector<std::string> ids;
  bool dans_feuilles = false;
  Lecture classeur;
  classeur.debut = [&](std::string_view, std::string_view e, const Attributs& a) {
    if (e == "sheets") dans_feuilles = true;
    // A sheet without an id still takes its place in the list, as an empty one.
    if (dans_feuilles && e == "sheet") ids.emplace_back(a.valeur("id", ns_relations).value_or(""));
  };
  classeur.fin = [&](std::string_view, std::string_view e) {
    if (e == "sheets") dans_feuilles = false;
  };
  if (!lire_xml(z, "xl/workbook.xml", classeur)) return std::nullopt;

  std::vector<std::pair<std::string, std::string>> relations;  // id, part
  // The usual name, kept unless a relationship names another part.
  std::string chaines = "xl/sharedStrings.xml";
  Lecture rels;
  rels.debut = [&](std::string_view, std::string_view e, const Attributs& a) {
    if (e != "Relationship") return;
    const std::string partie = partie_du_classeur(a.valeur("Target").value_or(""));
    if (a.valeur("Type").value_or("").ends_with("/sharedStrings")) chaines = partie;
    relations.emplace_back(a.valeur("Id").value_or(""), partie);
  };
  if (!lire_xml(z, "xl/_rels/workbook.xml.rels", rels)) return std::nullopt;

  const std::vector<bool> valeurs = chaines_partagees(z, chaines);
  std::vector<uint64_t> lignes;
  for (const auto& id : ids) {
    const auto r = std::find_if(relations.begin(), relations.end(),
                                [&](const auto& x) { return x.first == id; });
    // One sheet that cannot be resolved voids the answer: skipping it would shift the counts of
    // the sheets after it.
    if (r == relations.end()) return std::nullopt;
    const auto n = lignes_xlsx(z, r->second, valeurs);
    if (!n) return std::nullopt;
    lignes.push_back(*n);
  }
  return lignes;
}

// --- OpenDocument (ods) ------------------------------------------------------------------------

std::optional<std::vector<uint64_t>> lignes_classeur_ods(unzFile z) {
  std::vector<uint64_t> lignes;
  Feuille f;
  // Depths rather than flags, because a cell can itself contain a table: its rows are at depth 2
  // and must not be counted as the sheet's.
  int tableur = 0;       // depth inside office:spreadsheet
  int tables = 0;        // depth of table:table inside it (1: a sheet)
  int ignore = 0;        // inside a drawing or a note of a cell: no value of the cell's own
  bool dans_cellule = false, valeur_cellule = false, valeur_ligne = false;
  uint64_t repetition_ligne = 1, repetition_colonne = 1, debut_colonne = 0;
  const auto repetition = [](const Attributs& a, std::string_view nom) {
    // A missing or unreadable count is 1. The upper bound keeps a huge one from overflowing the
    // sums of rows and columns.
    return std::clamp<uint64_t>(nombre(a.valeur(nom, ns_table).value_or("1")).value_or(1), 1,
                                lignes_max_tableur);
  };
  Lecture l;
  l.debut = [&](std::string_view ns, std::string_view e, const Attributs& a) {
    if (ns == ns_office && e == "spreadsheet") ++tableur;
    if (tableur == 0) return;
    if (ns == ns_table && e == "table") {
      // Only the outermost table starts a new sheet; a nested one must leave the counts alone.
      if (++tables == 1) f = Feuille{};
      return;
    }
    if (tables != 1) return;
    // `fin` lowers this count under the same condition; the two must change together, or text
    // after a drawing would be ignored or text inside it counted.
    if (dans_cellule && (ns == ns_dessin || (ns == ns_office && e == "annotation"))) ++ignore;
    if (ns == ns_table && e == "table-row") {
      repetition_ligne = repetition(a, "number-rows-repeated");
      valeur_ligne = false;
      f.colonne = 0;
    } else if (ns == ns_table && (e == "table-cell" || e == "covered-table-cell")) {
      repetition_colonne = repetition(a, "number-columns-repeated");
      debut_colonne = f.colonne + 1;
      dans_cellule = true;
      const auto type = a.valeur("value-type", ns_office);
      // A number, date or other typed value counts by its type alone. A cell of type "string" or
      // without a type needs a formula, a non-blank string-value or, later, non-blank text.
      valeur_cellule = (type && *type != "string") || a.valeur("formula", ns_table) ||
                       a_une_valeur(a.valeur("string-value", ns_office).value_or(""));
    }
  };
  l.fin = [&](std::string_view ns, std::string_view e) {
    if (ns == ns_office && e == "spreadsheet") --tableur;
    if (tableur == 0 || tables == 0) return;
    if (ns == ns_table && e == "table") {
      // Sheets are added as they close, in document order; one without any value adds 0.
      if (--tables == 0) lignes.push_back(f.utilises);
      return;
    }
    if (tables != 1) return;
    if (dans_cellule && (ns == ns_dessin || (ns == ns_office && e == "annotation"))) --ignore;
    if (ns == ns_table && (e == "table-cell" || e == "covered-table-cell")) {
      dans_cellule = false;
      // Only the first column of a repeated cell matters: a run starting at column 1000 counts
      // even if it goes past 1024, one starting at 1025 does not.
      if (valeur_cellule && debut_colonne <= colonnes_max_tableur) valeur_ligne = true;
      f.colonne += repetition_colonne;
    } else if (ns == ns_table && e == "table-row") {
      // Here `ligne` is the number of rows already finished. After 4 rows, a row with a value
      // repeated 3 times puts the last used row at 7; a blank row only moves the position, so a
      // long blank tail adds nothing. Column 1 is passed because the columns were checked at each
      // cell.
      if (valeur_ligne) f.valeur(f.ligne + repetition_ligne, 1);
      f.ligne += repetition_ligne;
    }
  };
  l.texte = [&](std::string_view t) {
    if (dans_cellule && ignore == 0 && a_une_valeur(t)) valeur_cellule = true;
  };
  if (!lire_xml(z, "content.xml", l)) return std::nullopt;
  return lignes;
}

}  // namespace

std::optional<std::vector<uint64_t>> lignes_des_feuilles(const fs::path& classeur,
                                                         std::string_view cle) {
  if (cle != "xlsx" && cle != "ods") return std::nullopt;
  // The handle closes itself on every return below.
  Zip z(unzOpen64(classeur.c_str()));
  if (!z) return std::nullopt;
  return cle == "xlsx" ? lignes_classeur_xlsx(z.get()) : lignes_classeur_ods(z.get());
}

}  // namespace vireol
