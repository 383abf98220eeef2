// Merging with the real qpdf: every internal link of each merged copy reaches that copy's
// pages, forward and backward, through /Dest, an action and an action of its own.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "commun/hors_tache.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "pdf/aides_pdf.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(FusionPdfReelle, LiensDeChaqueCopie) {
  if (!programme_present("qpdf") || !programme_present("pdftotext")) GTEST_SKIP() << "qpdf or Poppler missing";
  DossierTemporaire d;
  const auto a = trois_pages(d, "a.pdf");
  DocumentPdf sommaire;
  sommaire.pages = {page_texte("Sommaire"), page_texte("Chapitre")};
  sommaire.pages[0].liens.push_back({72, 600, 300, 630, 1});
  const auto b = ecrire_pdf(sommaire, d / "b.pdf");
  auto sorties = fusionner_pdf(tests::HorsTache(), {a, b}, json{{"ordre", {1, 0, 0}}}, nullptr);
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  const fs::path sortie = sorties.valeur()[0];
  EXPECT_EQ(sortie, d / "b Fusionné.pdf");
  EXPECT_EQ(textes_pages(sortie), (std::vector<std::string>{"Sommaire", "Chapitre", "Un", "Deux", "Trois",
                                                            "Un", "Deux", "Trois"}));
  EXPECT_EQ(cibles_liens(sortie),
            (std::vector<std::vector<int>>{{1}, {}, {4}, {2}, {3}, {7}, {5}, {6}}));
  EXPECT_TRUE(ateliers_restants().empty());
}

// The attached files of a document, with what each holds.
std::map<std::string, std::string> pieces_jointes(const fs::path& pdf) {
  std::map<std::string, std::string> pieces;
  std::istringstream lignes(sortie_de({"qpdf", "--list-attachments", pdf.string()}));
  for (std::string ligne; std::getline(lignes, ligne);) {
    const std::string cle = ligne.substr(0, ligne.find(" -> "));
    pieces[cle] = sortie_de({"qpdf", "--show-attachment=" + cle, pdf.string()});
  }
  return pieces;
}

// Two documents with bookmarks, a named destination of the same name, links to it and attached
// files, one of the same name.
struct DeuxDocuments {
  DossierTemporaire d;
  fs::path a, b;
  DeuxDocuments() {
    StructurePdf sa{{"A1", "A2"}};
    sa.signets = {{"Chapitre A", "page:1"}};
    sa.noms = {{"suite", 1}};
    sa.liens = {{0, "nom:suite"}};
    sa.titre = "Document A";
    StructurePdf sb{{"B1", "B2"}};
    sb.signets = {{"Partie B", "nom:suite", {{"Sous-partie", "page:0"}}}, {"Annexe", "/fin"},
                  {"Sans page", ""}};
    sb.noms = {{"suite", 1}};
    sb.noms_dests = {{"fin", 1}};
    sb.liens = {{0, "nom:suite"}};
    sb.titre = "Document B";
    a = joindre(ecrire_structure(sa, d / "brut-a.pdf"), "a.pdf", {"a.xml", "notes.txt"});
    b = joindre(ecrire_structure(sb, d / "brut-b.pdf"), "b.pdf", {"b.xml", "notes.txt"});
  }
  // The document with these attached files, each holding its name and the document's.
  fs::path joindre(const fs::path& brut, const std::string& nom, std::vector<std::string> pieces) {
    std::vector<std::string> arguments{"qpdf", brut.string()};
    for (const auto& p : pieces) {
      const auto f = d.ecrire("pieces-" + nom + "/" + p, p + " de " + nom + "\n");
      arguments.insert(arguments.end(), {"--add-attachment", f.string(), "--"});
    }
    arguments.push_back((d / nom).string());
    EXPECT_EQ(executer(arguments), 0);
    fs::remove(brut);
    fs::remove_all(d / ("pieces-" + nom));
    return d / nom;
  }
};

// qpdf keeps the first document's bookmarks and attached files alone: the others' follow its
// own, nested as they were, each leading to its own pages (through /Dest, a named destination of
// its own, a name of its /Dests dictionary); their links to a named destination reach their own
// page, never the first document's of the same name; the attached files of a document one of
// whose keys is taken come under keys of their own ("2-notes.txt"). The title is the first's.
TEST(FusionPdfReelle, SignetsEtPiecesJointesDeChaqueDocument) {
  if (!programme_present("qpdf") || !programme_present("pdftotext")) GTEST_SKIP() << "qpdf or Poppler missing";
  DeuxDocuments f;
  auto sorties = fusionner_pdf(tests::HorsTache(), {f.a, f.b}, json::object(), nullptr);
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  const fs::path sortie = sorties.valeur()[0];
  EXPECT_EQ(textes_pages(sortie), (std::vector<std::string>{"A1", "A2", "B1", "B2"}));
  EXPECT_EQ(signets_pdf(sortie),
            (std::vector<std::string>{"Chapitre A→2", "Partie B→4", "Partie B/Sous-partie→3",
                                      "Annexe→4", "Sans page→0"}));
  EXPECT_EQ(cibles_liens(sortie), (std::vector<std::vector<int>>{{1}, {}, {3}, {}}));
  EXPECT_EQ(pieces_jointes(sortie),
            (std::map<std::string, std::string>{{"a.xml", "a.xml de a.pdf\n"},
                                                {"notes.txt", "notes.txt de a.pdf\n"},
                                                {"2-b.xml", "b.xml de b.pdf\n"},
                                                {"2-notes.txt", "notes.txt de b.pdf\n"}}));
  EXPECT_TRUE(contient(sortie_de({"pdfinfo", sortie.string()}), "Document A"));
  EXPECT_TRUE(contient(sortie_de({"qpdf", "--check", sortie.string()}),
                       "No syntax or stream encoding errors"));
  EXPECT_TRUE(ateliers_restants().empty());
}

// A first document without bookmarks gets an outline of the others'; a document listed twice
// brings its bookmarks each time, to its own copy, and its attached files once.
TEST(FusionPdfReelle, SignetsSansPremierOutlineEtDocumentRepete) {
  if (!programme_present("qpdf") || !programme_present("pdftotext")) GTEST_SKIP() << "qpdf or Poppler missing";
  DeuxDocuments f;
  DocumentPdf seule;
  seule.pages = {page_texte("C")};
  const auto c = ecrire_pdf(seule, f.d / "c.pdf");
  auto sorties = fusionner_pdf(tests::HorsTache(), {f.a, f.b, c}, json{{"ordre", {2, 1, 1}}}, nullptr);
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  const fs::path sortie = sorties.valeur()[0];
  EXPECT_EQ(textes_pages(sortie), (std::vector<std::string>{"C", "B1", "B2", "B1", "B2"}));
  EXPECT_EQ(signets_pdf(sortie),
            (std::vector<std::string>{"Partie B→3", "Partie B/Sous-partie→2", "Annexe→3",
                                      "Sans page→0", "Partie B→5", "Partie B/Sous-partie→4",
                                      "Annexe→5", "Sans page→0"}));
  EXPECT_EQ(cibles_liens(sortie), (std::vector<std::vector<int>>{{}, {2}, {}, {4}, {}}));
  EXPECT_EQ(pieces_jointes(sortie),
            (std::map<std::string, std::string>{{"b.xml", "b.xml de b.pdf\n"},
                                                {"notes.txt", "notes.txt de b.pdf\n"}}));
  EXPECT_TRUE(ateliers_restants().empty());
}

}  // namespace
}  // namespace vireol::tests
