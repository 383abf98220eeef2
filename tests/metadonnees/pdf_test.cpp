#include "moteurs/metadonnees/pdf.hpp"

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "metadonnees/aides.hpp"

namespace vireol::metadonnees {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using options::OptionsMetadonnees;
using tests::contient;
using tests::sortie_de;

TEST(PdfQpdf, TexteDesValeurs) {
  struct Cas {
    json valeur;
    std::string texte;
  };
  const Cas cas[] = {
      {"u:Été", "Été"},
      {"b:c3a9t\u00e9", "é"},        // pairs that are not two hexadecimal digits are skipped
      {"b:C3A9", "é"},
      {"b:ff41", "\uFFFDA"},         // invalid UTF-8 replaced
      {"//Nom", "Nom"},
      {"/Nom", "Nom"},
      {"12 0 R", "12 0 R"},
      {"u:", ""},
      {"u", "u"},
      {42, ""},
      {nullptr, ""},
      {json::array({"u:x"}), ""},
  };
  for (const auto& c : cas) EXPECT_EQ(texte_valeur_qpdf(c.valeur), c.texte) << c.valeur.dump();
}

class PdfReel : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"qpdf", "convert", "exiftool", "pdfinfo"})
      if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  }
  // A PDF written by ImageMagick, then given a title, an author and XMP by ExifTool (an
  // incremental update that leaves the older dictionary in the file).
  fs::path pdf_etiquete() {
    const auto pdf = d / "doc.pdf";
    EXPECT_EQ(tests::executer({"convert", "-size", "40x40", "xc:white", pdf.string()}), 0);
    EXPECT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Title=TitreSecret",
                               "-Author=AuteurSecret", "-XMP-dc:Creator=CreateurSecret",
                               pdf.string()}),
              0);
    return pdf;
  }
  tests::DossierTemporaire d;
};

TEST_F(PdfReel, ToutRetirer) {
  const auto pdf = pdf_etiquete();
  auto avant = lire_pdf_qpdf(pdf);
  ASSERT_TRUE(avant.ok());
  EXPECT_TRUE(avant.valeur().reference_info.has_value());
  EXPECT_TRUE(avant.valeur().xmp);
  EXPECT_EQ(texte_valeur_qpdf(avant.valeur().info.at("/Title")), "TitreSecret");
  const auto octets_avant = tests::lire_fichier(pdf);

  const auto sortie = d / "net.pdf";
  // An edit given with the removal changes nothing more.
  OptionsMetadonnees options{true, {{"document", "Title", "Autre"}}};
  auto r = nettoyer_pdf(pdf, sortie, options);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  const auto info = sortie_de({"pdfinfo", sortie.string()});
  EXPECT_FALSE(contient(info, "Title:")) << info;
  EXPECT_FALSE(contient(info, "Author:")) << info;
  auto apres = lire_pdf_qpdf(sortie);
  ASSERT_TRUE(apres.ok());
  EXPECT_FALSE(apres.valeur().trailer.contains("/Info"));
  EXPECT_FALSE(apres.valeur().xmp);
  const auto octets = tests::lire_fichier(sortie);
  for (const char* secret : {"TitreSecret", "AuteurSecret", "CreateurSecret", "Autre"})
    EXPECT_FALSE(contient(octets, secret)) << secret;
  EXPECT_EQ(tests::lire_fichier(pdf), octets_avant);
  // Only the input and the output: the update file went with its work folder.
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"doc.pdf", "net.pdf"}));
}

TEST_F(PdfReel, ModifierEtRetirerDesChamps) {
  const auto pdf = pdf_etiquete();
  const auto sortie = d / "modifie.pdf";
  OptionsMetadonnees options{false,
                             {{"document", "Title", "Nouveau titre"},
                              {"document", "Author", std::nullopt},
                              {"xmp", "Metadata", "ignoré"}}};
  ASSERT_TRUE(nettoyer_pdf(pdf, sortie, options).ok());
  auto l = lire_pdf_qpdf(sortie);
  ASSERT_TRUE(l.ok());
  EXPECT_EQ(l.valeur().info.at("/Title"), "u:Nouveau titre");
  EXPECT_FALSE(l.valeur().info.contains("/Author"));
  EXPECT_TRUE(l.valeur().info.contains("/Producer"));
  EXPECT_FALSE(l.valeur().xmp);  // an edit drops the XMP copy of the old values
  EXPECT_FALSE(contient(tests::lire_fichier(sortie), "AuteurSecret"));

  // No option: qpdf rewrites the file as it is.
  const auto copie = d / "copie.pdf";
  ASSERT_TRUE(nettoyer_pdf(pdf, copie, {}).ok());
  EXPECT_TRUE(contient(sortie_de({"pdfinfo", copie.string()}), "TitreSecret"));
}

TEST_F(PdfReel, TitreSansDictionnaire) {
  const auto pdf = d.ecrire("nu.pdf", tests::pdf_nu());
  auto avant = lire_pdf_qpdf(pdf);
  ASSERT_TRUE(avant.ok());
  EXPECT_FALSE(avant.valeur().reference_info);
  EXPECT_TRUE(avant.valeur().info.empty());
  EXPECT_EQ(avant.valeur().max_objet, 3u);

  const OptionsMetadonnees options{false, {{"document", "Title", "Été"}}};
  auto maj = mise_a_jour_pdf(avant.valeur(), options);
  ASSERT_TRUE(maj);
  EXPECT_EQ(maj->dump(),
            R"({"qpdf":[{"calledgetallpages":false,"jsonversion":2,"maxobjectid":4,)"
            R"("pushedinheritedpageresources":false},{"obj:4 0 R":{"value":{"/Title":"u:Été"}},)"
            R"("trailer":{"value":{"/Info":"4 0 R","/Root":"1 0 R","/Size":4}}}]})");
  const auto sortie = d / "titre.pdf";
  ASSERT_TRUE(nettoyer_pdf(pdf, sortie, options).ok());
  EXPECT_TRUE(contient(sortie_de({"pdfinfo", sortie.string()}), "Title:           Été"));
  // Nothing to remove: no update at all.
  EXPECT_FALSE(mise_a_jour_pdf(avant.valeur(), {true, {}}));
}

TEST_F(PdfReel, FichierReparéAvecAvertissements) {
  const auto pdf = pdf_etiquete();
  // The same file with a wrong startxref: qpdf repairs it and warns (exit code 3).
  auto octets = tests::lire_fichier(pdf);
  const auto p = octets.rfind("startxref\n");
  ASSERT_NE(p, std::string::npos);
  octets.replace(p + 10, octets.find('\n', p + 10) - (p + 10), "12");
  const auto casse = d.ecrire("casse.pdf", octets);
  auto lu = lire_pdf_qpdf(casse);
  ASSERT_FALSE(lu.ok());
  EXPECT_TRUE(lu.erreur().est_echec());

  const auto sortie = d / "net.pdf";
  auto r = nettoyer_pdf(casse, sortie, {true, {}});
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_FALSE(contient(sortie_de({"pdfinfo", sortie.string()}), "TitreSecret"));
  EXPECT_FALSE(contient(tests::lire_fichier(sortie), "TitreSecret"));
}

TEST_F(PdfReel, PasUnPdf) {
  const auto faux = d.ecrire("faux.pdf", "pas un PDF");
  auto r = lire_json_qpdf(faux, {"trailer"});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_echec());
  EXPECT_FALSE(nettoyer_pdf(faux, d / "x.pdf", {true, {}}).ok());
}

}  // namespace
}  // namespace vireol::metadonnees
