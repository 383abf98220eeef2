// SVG to PDF through the confined renderer, checked with Poppler's readers.

#include "moteurs/images/svg_pdf.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <optional>
#include <thread>

#include "binaires/annulation.hpp"
#include "binaires/executer.hpp"
#include "binaires/localiser.hpp"
#include "commun/fixtures.hpp"
#include "images/outils_test.hpp"
#include "nommage/travail.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::contient;
using tests::sortie_de;

std::string svg(const std::string& attributs, const std::string& contenu) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )" +
         attributs + ">" + contenu + "</svg>";
}

class SvgVersPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"pdfinfo", "pdffonts", "pdftotext", "pdfimages"})
      if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  }

  // Converts a document written into the test folder; returns the PDF's path.
  fs::path convertir(const std::string& nom, const std::string& document) {
    auto source = dossier.ecrire(nom, document);
    auto pdf = dossier / (nom + ".pdf");
    auto r = svg_vers_pdf(hors_tache, source, pdf);
    EXPECT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    return pdf;
  }

  size_t images(const fs::path& pdf) {
    auto liste = sortie_de({"pdfimages", "-list", pdf.string()});
    return size_t(std::count(liste.begin(), liste.end(), '\n')) - 2;  // less the two header lines
  }

  tests::DossierTemporaire dossier;
};

TEST_F(SvgVersPdf, UneUniteSvgParPoint) {
  struct Cas {
    std::string attributs, taille;
  } cas[] = {
      {R"(width="200" height="100")", "200 x 100 pts"},
      {R"(viewBox="0 0 50 40")", "50 x 40 pts"},
      {R"(width="1in" height="2in" viewBox="0 0 10 10")", "72 x 144 pts"},
  };
  for (const auto& c : cas) {
    auto pdf = convertir("page.svg", svg(c.attributs, R"(<rect width="10" height="10"/>)"));
    auto info = sortie_de({"pdfinfo", pdf.string()});
    EXPECT_TRUE(contient(info, "Page size:       " + c.taille + "\n")) << c.attributs << "\n" << info;
    EXPECT_TRUE(contient(info, "Pages:           1\n")) << info;
  }
}

TEST_F(SvgVersPdf, TexteGardeEnTexteAvecDesPolicesReduites) {
  auto pdf = convertir(
      "texte.svg",
      svg(R"(width="300" height="120")",
          R"(<text x="10" y="30" font-family="serif" font-size="20">Bonjour serif</text>)"
          R"(<text x="10" y="60" font-family="sans-serif" font-size="20">Salut sans</text>)"
          R"(<text x="10" y="90" font-family="monospace" font-size="20">Code fixe</text>)"));
  auto texte = sortie_de({"pdftotext", pdf.string(), "-"});
  for (const char* mots : {"Bonjour serif", "Salut sans", "Code fixe"})
    EXPECT_TRUE(contient(texte, mots)) << texte;

  // Every font embedded as a subset ("ABCDEF+Name", emb yes, sub yes).
  auto polices = sortie_de({"pdffonts", pdf.string()});
  EXPECT_FALSE(contient(polices, " no ")) << polices;
  EXPECT_TRUE(contient(polices, "+")) << polices;
  // The generic families go to the faces compatible with Times New Roman, Arial and Courier New
  // when the system has them.
  if (contient(sortie_de({"fc-match", "Times New Roman"}), "Liberation")) {
    for (const char* face : {"+LiberationSerif", "+LiberationSans", "+LiberationMono"})
      EXPECT_TRUE(contient(polices, face)) << polices;
  }
}

// The document reaches nothing outside itself: no linked picture (beside it, elsewhere, on the
// network), no included file; a picture held in the document itself is drawn.
TEST_F(SvgVersPdf, AucuneRessourceHorsDuDocument) {
  if (!binaire_present("magick")) GTEST_SKIP() << "ImageMagick absent";
  auto travail = creer_dossier_travail();
  ASSERT_TRUE(travail.ok());
  const fs::path motif_travail = travail.valeur().chemin() / "motif.png";
  ASSERT_TRUE(
      tests::executer_outil({"magick", "-size", "8x8", "xc:red", motif_travail.string()}));
  const auto motif = dossier / "motif.png";
  ASSERT_TRUE(fs::copy_file(motif_travail, motif));
  tests::DossierTemporaire ailleurs;
  auto lointain = ailleurs / "lointain.png";
  ASSERT_TRUE(fs::copy_file(motif, lointain));
  dossier.ecrire(".ssh/id_rsa", "CANARI-CLE-PRIVEE");

  auto image = [](const std::string& lien) {
    return svg(R"(width="20" height="20")",
               R"(<image width="8" height="8" xlink:href=")" + lien + R"("/>)");
  };
  EXPECT_EQ(images(convertir("relatif.svg", image("motif.png"))), 0u);
  EXPECT_EQ(images(convertir("absolu.svg", image("file://" + lointain.string()))), 0u);
  EXPECT_EQ(images(convertir("remonte.svg", image("../" + ailleurs.chemin().filename().string() +
                                                  "/lointain.png"))),
            0u);
  EXPECT_EQ(images(convertir("reseau.svg", image("http://127.0.0.1:9/motif.png"))), 0u);
  const std::string donnees = tests::base64(tests::lire_fichier(motif));
  EXPECT_EQ(images(convertir("inclus.svg", image("data:image/png;base64," + donnees))), 1u);

  const auto pdf = convertir(
      "cle.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xi="http://www.w3.org/2001/XInclude")"
      R"( width="400" height="100"><text x="5" y="20">début )"
      R"(<xi:include href=".ssh/id_rsa" parse="text"/> fin</text></svg>)");
  const auto texte = sortie_de({"pdftotext", pdf.string(), "-"});
  EXPECT_FALSE(contient(texte, "CANARI")) << texte;
  EXPECT_FALSE(contient(tests::lire_fichier(pdf), "CANARI"));
}

// A document that needs gigabytes to draw is refused by the renderer's limits: the renderer
// itself never holds more than its limit, the process that runs the jobs stays small, and both
// convert the next one.
TEST_F(SvgVersPdf, BombeRefuseeSousLaLimiteDeMemoire) {
  const auto bombe = dossier.ecrire(
      "bombe.svg", svg(R"(width="30000" height="30000")",
                       R"(<filter id="f"><feGaussianBlur stdDeviation="5000"/></filter>)"
                       R"x(<rect width="30000" height="30000" fill="red" filter="url(#f)"/>)x"));
  // The peak resident memory, in kilobytes, of this process and of the largest of the processes
  // it has waited for (each test runs in a process of its own: before the renderer, none ran).
  // A descendant's peak reaches it through every parent that waited for it, the runner's guard
  // included.
  auto pic = [](int qui) {
    rusage usage{};
    EXPECT_EQ(::getrusage(qui, &usage), 0);
    return usage.ru_maxrss;
  };
  const long limite_ko = long(limite_memoire_svg / 1024);
  const long avant = pic(RUSAGE_SELF);
  ASSERT_LT(pic(RUSAGE_CHILDREN), limite_ko / 8);
  for (const char* cible : {"pdf", "png"}) {
    SCOPED_TRACE(cible);
    const auto sortie = dossier / (std::string("bombe.") + cible);
    auto r = std::string(cible) == "pdf" ? svg_vers_pdf(hors_tache, bombe, sortie)
                                         : svg_vers_png(hors_tache, bombe, sortie);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(afficher_erreur(r.erreur()),
              "non pris en charge : bombe.svg est trop grand pour être converti");
    EXPECT_FALSE(fs::exists(sortie));
    // The renderer ran, and within its limit.
    EXPECT_GT(pic(RUSAGE_CHILDREN), 4L * 1024) << "ko";
    EXPECT_LE(pic(RUSAGE_CHILDREN), limite_ko) << "ko";
  }
  EXPECT_LT(pic(RUSAGE_SELF) - avant, 256L * 1024) << "ko";
  convertir("apres.svg", svg(R"(width="10" height="10")", R"(<rect width="10" height="10"/>)"));
  EXPECT_TRUE(fs::exists(dossier / "apres.svg.pdf"));
}

TEST_F(SvgVersPdf, Echecs) {
  auto texte = dossier.ecrire("pas.svg", "ceci n'est pas du SVG");
  auto r = svg_vers_pdf(hors_tache, texte, dossier / "pas.pdf");
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.erreur().est_non_pris_en_charge());
  EXPECT_TRUE(afficher_erreur(r.erreur()).starts_with("non pris en charge : SVG illisible : "))
      << afficher_erreur(r.erreur());

  r = svg_vers_pdf(hors_tache, dossier / "absent.svg", dossier / "absent.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_io());

  auto vide = dossier.ecrire("vide.svg", svg(R"(width="0" height="10")", ""));
  r = svg_vers_pdf(hors_tache, vide, dossier / "vide.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(afficher_erreur(r.erreur()).starts_with("non pris en charge : SVG vers PDF : "))
      << afficher_erreur(r.erreur());

  // Nothing written on failure.
  EXPECT_EQ(dossier.entrees(), (std::vector<std::string>{"pas.svg", "vide.svg"}));
}

// The renderer's run carries its limits, and the runner sets them on the program: a stand-in run
// with the same command says what it was given.
TEST(RenduSvg, LimitesPoseesSurLeProgramme) {
  Commande commande = commande_rendu_svg();
  EXPECT_EQ(commande.programme.filename(), "vireol-svg");
  commande.programme = "/bin/sh";
  commande.arguments = {"-c", "ulimit -v; ulimit -t"};
  const auto r = lancer_commande(hors_tache, commande);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur().sortie_standard, std::to_string(limite_memoire_svg / 1024) + "\n" +
                                            std::to_string(limite_temps_svg) + "\n");
}

// Conversions wait for the one renderer turn: a job cancelled while it waits ends without an
// output, the other converts once the turn is free.
TEST_F(SvgVersPdf, UnRenduALaFoisEtAttenteAnnulable) {
  const std::string document = svg(R"(width="10" height="10")", R"(<rect width="10" height="10"/>)");
  const auto a = dossier.ecrire("a.svg", document), b = dossier.ecrire("b.svg", document);
  constexpr NumeroTache tache_a(7'100'001), tache_b(7'100'002);
  std::optional<TourRenduSvg> tour;
  {
    auto pris = attendre_tour_svg(hors_tache);
    ASSERT_TRUE(pris.ok());
    tour.emplace(std::move(pris).valeur());
  }
  std::optional<ResultatVide> fin_a, fin_b;
  const InscriptionTache inscription_a(tache_a), inscription_b(tache_b);
  std::thread fil_a([&] { fin_a = svg_vers_pdf(tache_a, a, dossier / "a.pdf"); });
  std::thread fil_b([&] { fin_b = svg_vers_pdf(tache_b, b, dossier / "b.pdf"); });
  (void)tests::attendre([] { return rendus_svg_en_attente() >= 2; });
  ASSERT_EQ(rendus_svg_en_attente(), 2u);
  EXPECT_TRUE(annuler_groupes_tache(tache_a));
  fil_a.join();
  ASSERT_FALSE(fin_a->ok());
  EXPECT_EQ(afficher_erreur(fin_a->erreur()), "tâche annulée");
  EXPECT_FALSE(fs::exists(dossier / "a.pdf"));
  EXPECT_EQ(rendus_svg_en_attente(), 1u);  // the other still waits
  tour.reset();
  fil_b.join();
  EXPECT_TRUE(fin_b->ok()) << afficher_erreur(fin_b->erreur());
  EXPECT_TRUE(fs::exists(dossier / "b.pdf"));
}

TEST_F(SvgVersPdf, ConversionsSimultanees) {
  const std::string document = svg(R"(width="120" height="40")",
                                   R"(<text x="5" y="25" font-family="serif">En parallèle</text>)");
  std::vector<fs::path> pdfs;
  std::vector<std::thread> fils;
  std::atomic<int> reussites{0};
  for (int i = 0; i < 4; ++i) {
    auto source = dossier.ecrire("p" + std::to_string(i) + ".svg", document);
    pdfs.push_back(dossier / ("p" + std::to_string(i) + ".pdf"));
    fils.emplace_back([&, source, pdf = pdfs.back()] {
      if (svg_vers_pdf(hors_tache, source, pdf).ok()) ++reussites;
    });
  }
  for (auto& f : fils) f.join();
  EXPECT_EQ(reussites.load(), 4);
  const auto polices = sortie_de({"pdffonts", pdfs.front().string()});
  for (const auto& pdf : pdfs) {
    EXPECT_TRUE(contient(sortie_de({"pdftotext", pdf.string(), "-"}), "En parallèle"));
    EXPECT_EQ(sortie_de({"pdffonts", pdf.string()}), polices);
  }
}

}  // namespace
}  // namespace vireol
