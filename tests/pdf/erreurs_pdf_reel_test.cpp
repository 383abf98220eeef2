// Every PDF tool, and the thumbnails of the organiser, on a password-protected document and on a
// file that is not a PDF: the user reads why, about their own file, never about a work copy.
#include <gtest/gtest.h>

#include <functional>

#include "commun/hors_tache.hpp"
#include "moteurs/pdf/erreurs_pdf.hpp"
#include "moteurs/pdf/organisation.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "moteurs/pdf/pages.hpp"
#include "pdf/aides_pdf.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// All three or none: the tools under test do not share one program, and a missing one would give a
// "manquant" error instead of the message expected.
bool programmes_presents() {
  for (const char* p : {"qpdf", "pdfinfo", "pdftoppm"})
    if (!programme_present(p)) return false;
  return true;
}

struct Outil {
  const char* nom;
  // Runs the tool with the document to test as `doc` and a good one as `bon`.
  std::function<ResultatV<CheminsPdf>(const fs::path& doc, const fs::path& bon)> lancer;
};

// Runs 6 tools on 2 bad documents, 12 runs in all, and expects the same sentence from each tool
// for a given document.
TEST(ErreursPdf, ChaqueOutilDitPourquoiEtNommeLeDocumentDeLUtilisateur) {
  if (!programmes_presents()) GTEST_SKIP() << "qpdf or Poppler missing";
  DossierTemporaire d;
  const fs::path bon = trois_pages(d, "bon.pdf");
  const fs::path verrouille = d / "verrou.pdf";
  ASSERT_EQ(executer({"qpdf", "--encrypt", "secret", "secret", "256", "--", bon.string(),
                      verrouille.string()}),
            0);
  // Plain text under a .pdf name, so the extension alone must not make it pass for a PDF.
  const fs::path faux = d.ecrire("faux.pdf", "ceci n'est pas un PDF\n");

  const Outil outils[] = {
      {"fusion (second)",
       [](const fs::path& doc, const fs::path& b) {
         return fusionner_pdf(tests::HorsTache(), {b, doc}, json::object(), nullptr);
       }},
      {"fusion (premier, ordre changé)",
       [](const fs::path& doc, const fs::path& b) {
         // The order lists positions in the inputs, so {1, 0} puts the bad document first in the
         // merge while it stays second in the list. The message must follow the file, not its
         // rank.
         return fusionner_pdf(tests::HorsTache(), {b, doc}, json{{"ordre", {1, 0}}}, nullptr);
       }},
      {"organisation",
       [](const fs::path& doc, const fs::path&) {
         // The extra braces make "pages" an array holding one object: a page of document 0, not
         // turned.
         return organiser_pdf(tests::HorsTache(), {doc},
                              json{{"pages", {{{"source", 0}, {"rotation", 0}}}}}, nullptr,
                              programmes_pdf_systeme());
       }},
      {"découpe",
       [](const fs::path& doc, const fs::path&) {
         return decouper_pdf(tests::HorsTache(), {doc}, json::object(), nullptr);
       }},
      {"compression",
       [](const fs::path& doc, const fs::path&) {
         return compresser_pdf(tests::HorsTache(), {doc}, json::object(), nullptr);
       }},
      {"vignettes",
       [](const fs::path& doc, const fs::path&) { return vignettes_pdf(hors_tache, doc, 20, ""); }},
  };
  // The messages carry the bare file name, without its folder.
  const std::pair<fs::path, std::string> documents[] = {
      {verrouille, "verrou.pdf est protégé par un mot de passe"},
      {faux, "faux.pdf n'est pas un PDF lisible"},
  };
  for (const auto& outil : outils)
    for (const auto& [doc, attendu] : documents) {
      auto r = outil.lancer(doc, bon);
      // Has to stop the test here, as the next line reads an error that a success would not have.
      ASSERT_FALSE(r.ok()) << outil.nom << " " << doc;
      EXPECT_EQ(afficher_erreur(r.erreur()), attendu) << outil.nom;
    }
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"bon.pdf", "faux.pdf", "verrou.pdf"}));
  EXPECT_TRUE(ateliers_restants().empty());
}

// Works on made-up errors alone: no program runs, and none of these paths has to exist.
TEST(ErreursPdf, UnEchecSansCauseConnueNeNommeAucuneCopieDeTravail) {
  const fs::path atelier = "/tmp/vireol-atelier-1-2";
  // e1 is also the start of e11, so a search on the bare stem would blame b.pdf for an error in
  // l.pdf.
  const std::vector<CopiePdf> copies{{atelier / "e0.pdf", "/home/u/a.pdf"},
                                     {atelier / "e1.pdf", "/home/u/b.pdf"},
                                     {atelier / "e11.pdf", "/home/u/l.pdf"}};
  // A known cause, password or missing header, replaces qpdf's whole text. Otherwise the text
  // stays and only paths change: e0.pdf becomes the user's a.pdf, while fusion.pdf, which is no
  // one's copy, just loses its folder. An error without a path comes through as it was.
  const struct {
    Erreur erreur;
    std::string attendu;
  } cas[] = {
      {Erreur::echec("qpdf", "qpdf: /tmp/vireol-atelier-1-2/e11.pdf: invalid password", 2),
       "l.pdf est protégé par un mot de passe"},
      {Erreur::echec("qpdf", "qpdf: /tmp/vireol-atelier-1-2/e1.pdf: can't find PDF header", 2),
       "b.pdf n'est pas un PDF lisible"},
      {Erreur::echec("qpdf", "qpdf: /tmp/vireol-atelier-1-2/e0.pdf: object 3 0: bad stream", 2),
       "qpdf a échoué (code 2) : qpdf: a.pdf: object 3 0: bad stream"},
      {Erreur::io("écriture de /tmp/vireol-atelier-1-2/fusion.pdf impossible"),
       "écriture de fusion.pdf impossible"},
      {Erreur::manquant("qpdf"), "qpdf manquant"},
  };
  for (const auto& c : cas) EXPECT_EQ(afficher_erreur(erreur_sur_pdf(c.erreur, copies)), c.attendu);
}

}  // namespace
}  // namespace vireol::tests
