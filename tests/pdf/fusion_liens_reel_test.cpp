// Merging with the real qpdf: every internal link of each merged copy reaches that copy's
// pages, forward and backward, through /Dest, an action and an action of its own.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vireol::tests
