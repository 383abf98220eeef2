// The rows a text export of a workbook must hold, read without LibreOffice: CSV records, and
// the sheets of hand-made xlsx and ods files.
#include "moteurs/documents/classeur.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "documents/aides_classeur.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::ecrire_zip;
using tests::xlsx;

// The sheets of a small xlsx: rows 1 to 3 used in the first, none in the second.
fs::path petit_classeur(const DossierTemporaire& d) {
  const fs::path f = d / "entree.xlsx";
  ecrire_zip(f, xlsx({R"(<row r="3"><c r="A3"><v>1</v></c></row>)", ""}, {}));
  return f;
}

TEST(Classeur, EnregistrementsCsv) {
  struct Cas {
    std::string quoi, texte;
    uint64_t enregistrements, utilises;
    bool fin_de_ligne;
  };
  const std::string large = std::string(colonnes_max_tableur, ',') + "x\n";
  const Cas cas[] = {
      {"deux lignes", "a,b\n1,2\n", 2, 2, true},
      {"lignes vides en fin", "a,b\r\n\r\n,\r\n", 3, 1, true},
      {"lignes vides en tête", "\n\n,x\n", 3, 3, true},
      {"champ sur deux lignes, fin sans saut", "\"un\ndeux\",x\nfin", 1, 2, false},
      {"guillemet doublé dans un champ", "\"a\"\"\nb\"\nc\n", 2, 2, true},
      {"guillemet au milieu d'un champ", "a\"b\nc\n", 2, 2, true},
      {"retours chariot seuls", "a\rb\r", 2, 2, true},
      {"blancs et guillemets vides", "\"\",  \n", 1, 0, true},
      {"feuille vide", "\n", 1, 0, true},
      {"texte vide", "", 0, 0, false},
      {"coupé", "a,b\n1,", 1, 2, false},
      {"marque d'ordre seule", "\xEF\xBB\xBF\n", 1, 0, true},
      {"au-delà des colonnes gardées", large, 1, 0, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    const auto compte = compter_csv(c.texte, ',');
    EXPECT_EQ(compte.enregistrements, c.enregistrements);
    EXPECT_EQ(compte.utilises, c.utilises);
    EXPECT_EQ(compte.fin_de_ligne, c.fin_de_ligne);
  }
  // The same text read piece by piece, split inside a CR LF and inside quotes.
  LecteurCsv l(';');
  for (std::string_view morceau : {"a;\"b\r", "\nc\";d\r", "\ne\n"}) l.lire(morceau);
  const auto compte = l.finir();
  EXPECT_EQ(compte.enregistrements, 2u);
  EXPECT_EQ(compte.utilises, 2u);

  DossierTemporaire d;
  const auto fichier = compter_fichier_csv(d.ecrire("t.tsv", "\xEF\xBB\xBF\tx\n\n"), '\t');
  ASSERT_TRUE(fichier.ok());
  EXPECT_EQ(fichier.valeur().enregistrements, 2u);
  EXPECT_EQ(fichier.valeur().utilises, 1u);
}

TEST(Classeur, FeuillesXlsx) {
  DossierTemporaire d;
  const fs::path f = d / "c.xlsx";
  ecrire_zip(f, xlsx({// Values at rows 1 and 5; a cell past the last column kept at row 7.
                      R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="5"><c r="C5" t="s"><v>0</v></c></row>)"
                      R"(<row r="7"><c r="AMK7"><v>2</v></c></row>)",
                      // Row 2 holds an inline text; row 3 an empty shared string, row 9 a style.
                      R"(<row><c/></row><row><c t="inlineStr"><is><t>oui</t></is></c></row>)"
                      R"(<row><c t="s"><v>1</v></c></row><row r="9"><c s="3"/></row>)",
                      // A formula whose result is empty, at row 4; a phonetic reading alone.
                      R"(<row r="4"><c t="str"><f>""</f><v></v></c></row><row r="6"><c t="s"><v>2</v></c></row>)",
                      ""},
                     {"<t>texte</t>", "<t></t>", "<rPh><t>よみ</t></rPh>"}));
  EXPECT_EQ(lignes_des_feuilles(f, "xlsx"), (std::vector<uint64_t>{5, 2, 4, 0}));

  // A sheet whose part is missing, and files that are no workbook: none.
  std::vector<std::pair<std::string, std::string>> sans = xlsx({"", ""}, {});
  sans.erase(sans.begin());
  ecrire_zip(d / "sans.xlsx", sans);
  EXPECT_EQ(lignes_des_feuilles(d / "sans.xlsx", "xlsx"), std::nullopt);
  EXPECT_EQ(lignes_des_feuilles(d.ecrire("texte.xlsx", "a,b\n"), "xlsx"), std::nullopt);
  EXPECT_EQ(lignes_des_feuilles(f, "xls"), std::nullopt);
}

TEST(Classeur, FeuillesOds) {
  DossierTemporaire d;
  auto table = [](const std::string& nom, const std::string& lignes) {
    return "<table:table table:name=\"" + nom + "\">" + lignes + "</table:table>";
  };
  const std::string vide = "<table:table-row><table:table-cell/></table:table-row>";
  const std::string texte = R"(<table:table-row><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)";
  const std::string contenu =
      R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
      R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
      R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
      R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"><office:body><office:spreadsheet>)" +
      // Two empty rows repeated, then a text: row 3; a number repeated over rows 4 to 6.
      table("Un", R"(<table:table-row table:number-rows-repeated="2"><table:table-cell/></table:table-row>)" +
                      texte +
                      R"(<table:table-row table:number-rows-repeated="3"><table:table-cell office:value-type="float" office:value="4"/></table:table-row>)" +
                      vide) +
      // In a row group: a covered cell's value at row 2; a note and a drawing's text at row 3; an
      // empty text at row 4; a value past the last column kept at row 5.
      table("Deux", "<table:table-row-group>" + vide +
                        R"(<table:table-row><table:table-cell table:number-columns-repeated="2"/><table:covered-table-cell office:value-type="string"><text:p>c</text:p></table:covered-table-cell></table:table-row>)"
                        R"(<table:table-row><table:table-cell><office:annotation><text:p>note</text:p></office:annotation><draw:frame><text:p>dessin</text:p></draw:frame></table:table-cell></table:table-row>)"
                        R"(<table:table-row><table:table-cell office:value-type="string"><text:p> </text:p></table:table-cell></table:table-row>)"
                        R"(<table:table-row><table:table-cell table:number-columns-repeated="1024"/><table:table-cell table:formula="of:=1"/></table:table-row>)"
                        "</table:table-row-group>") +
      table("Vide", vide) + "</office:spreadsheet></office:body></office:document-content>";
  ecrire_zip(d / "c.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                           {"content.xml", contenu}});
  EXPECT_EQ(lignes_des_feuilles(d / "c.ods", "ods"), (std::vector<uint64_t>{6, 2, 0}));
  ecrire_zip(d / "coupe.ods", {{"content.xml", contenu.substr(0, contenu.size() / 2)}});
  EXPECT_EQ(lignes_des_feuilles(d / "coupe.ods", "ods"), std::nullopt);
}

// The sheets are read by vireol-analyse: the real program gives the counts read here. What a
// program in its place answers is held as untrusted: anything but whole counts of rows, or an end
// without an answer, refuses the export in words naming the user's file, never the work copy's.
TEST(Classeur, FeuillesLuesAPart) {
  DossierTemporaire d;
  const fs::path copie = petit_classeur(d);
  const fs::path fichier = d / "compta.xlsx";
  auto reel = lignes_des_feuilles_a_part(hors_tache, copie, "xlsx", fichier);
  ASSERT_TRUE(reel.ok()) << afficher_erreur(reel.erreur());
  EXPECT_EQ(reel.valeur(), (std::vector<uint64_t>{3, 0}));
  EXPECT_EQ(reel.valeur(), lignes_des_feuilles(copie, "xlsx"));
  auto texte = lignes_des_feuilles_a_part(hors_tache, d.ecrire("t.ods", "a,b\n"), "ods", fichier);
  ASSERT_TRUE(texte.ok()) << afficher_erreur(texte.erreur());
  EXPECT_EQ(texte.valeur(), std::nullopt);

  struct Cas {
    std::string lignes;
    std::optional<std::vector<uint64_t>> feuilles;  // when accepted
    std::string refus;                              // what the user reads, when refused
  };
  const std::string incomplet = "compta.xlsx : le tableur produit est incomplet";
  const std::string trop_grand = "non pris en charge : compta.xlsx est trop grand pour être converti";
  const Cas cas[] = {
      {R"(echo '{"feuilles": [0, 1048576]}')", std::vector<uint64_t>{0, 1'048'576}, ""},
      {R"(echo '{"feuilles": []}')", std::vector<uint64_t>{}, ""},
      {R"(echo '{"feuilles": null}')", std::nullopt, ""},
      {R"(echo '{"feuilles": [3, -1]}')", std::nullopt, incomplet},
      {R"(echo '{"feuilles": [2.0]}')", std::nullopt, incomplet},
      {R"(echo '{"feuilles": [1048577]}')", std::nullopt, incomplet},
      {R"(echo '{"feuilles": [18446744073709551616]}')", std::nullopt, incomplet},
      {R"(echo '{"feuilles": ["3"]}')", std::nullopt, incomplet},
      {R"(echo '{"feuilles": [[3]]}')", std::nullopt, incomplet},
      {R"(echo '{"feuilles": 3}')", std::nullopt, incomplet},
      {R"(echo '{"lignes": [3]}')", std::nullopt, incomplet},
      {R"(echo '[3]')", std::nullopt, incomplet},
      {R"(echo '{"feuilles": [3]')", std::nullopt, incomplet},
      {"echo 'feuilles 3 0'", std::nullopt, incomplet},
      {"", std::nullopt, incomplet},
      // Its own words never reach the user.
      {R"(echo '{"type": "io", "message": "compta.xlsx est introuvable"}'; exit 1)", std::nullopt,
       incomplet},
      {R"(echo '{"feuilles": [3]}'; exit 7)", std::nullopt, incomplet},
      {"kill -SEGV $$", std::nullopt, incomplet},
      {"kill -XCPU $$", std::nullopt, trop_grand},
      {"exit 4", std::nullopt, trop_grand},
      {"head -c 67108865 /dev/zero", std::nullopt, "compta.xlsx : le résultat est trop grand"},
  };
  tests::VariableTemporaire modules("VIREOL_MODULES", (d / "modules").string());
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.lignes);
    // It is asked for the sheets of the work copy, which it may read.
    tests::script(d, "modules/vireol-analyse",
                  "[ \"$1 $2\" = \"feuilles xlsx\" ] && [ \"$3\" = \"" + copie.string() +
                      "\" ] && [ -r \"$3\" ] || exit 9\n" + c.lignes);
    const auto r = lignes_des_feuilles_a_part(hors_tache, copie, "xlsx", fichier);
    if (c.refus.empty()) {
      ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
      EXPECT_EQ(r.valeur(), c.feuilles);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(afficher_erreur(r.erreur()), c.refus);
    }
  }
  // Another key: no run, nothing told.
  const auto xls = lignes_des_feuilles_a_part(hors_tache, copie, "xls", fichier);
  ASSERT_TRUE(xls.ok());
  EXPECT_EQ(xls.valeur(), std::nullopt);
}

}  // namespace
}  // namespace vireol
