// Organising pages with a recording stand-in for qpdf (argument vectors, the order of the
// checks) and the blank document's bytes.
#include <gtest/gtest.h>

#include <fstream>

#include "commun/hors_tache.hpp"
#include "moteurs/pdf/largeur.hpp"
#include "moteurs/pdf/organisation.hpp"
#include "pdf/aides_pdf.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Replaces the external programs and the page measurements, and keeps a trace of the calls. The
// lambdas hold a pointer to this object, so it must outlive the values returned by programmes()
// and mesures() and must not be moved meanwhile.
struct Enregistreur {
  std::vector<std::vector<std::string>> runs;
  uint32_t pages = 3;
  std::vector<std::string> comptes;  // the paths whose pages were counted

  ProgrammesPdf programmes() {
    ProgrammesPdf p;
    p.lancer = [this](NumeroTache, std::string_view nom, const std::vector<std::string>& a,
                      const Portee&) -> ResultatV<Capture> {
      EXPECT_EQ(nom, "qpdf");
      runs.push_back(a);
      Capture c;
      // A JSON request is answered on standard output, with no pages and no objects, so there is
      // no link to mend. Other runs must leave a file at their last argument, the output path,
      // because the code under test goes on to use it.
      if (std::find(a.begin(), a.end(), "--json=2") != a.end())
        c.sortie_standard = R"({"pages":[],"qpdf":[{"jsonversion":2},{}]})";
      else
        std::ofstream(a.back()) << "%PDF";
      return c;
    };
    return p;
  }
  MesuresPagesPdf mesures() {
    MesuresPagesPdf m;
    m.nombre_pages = [this](NumeroTache, const std::string& pdf) -> ResultatV<uint32_t> {
      // Just the file name is kept, since the working folder changes from one run to the next.
      comptes.push_back(fs::path(pdf).filename().string());
      return pages;
    };
    m.tailles_pages = [](NumeroTache, const std::string&) -> ResultatV<std::vector<TaillePage>> {
      return std::vector<TaillePage>{{595.276, 841.89}};
    };
    return m;
  }
};

json page(uint64_t source, int64_t rotation) {
  return json{{"source", source}, {"rotation", rotation}};
}

// Source pages count from 0 and qpdf's from 1, so pages 2 and 0 become "3,1". Turns are attached
// to positions in the output, not to source pages: in the first case the turned page comes second,
// hence "+90:2". Angles are brought between 0 and 359, so -90 gives 270 and 450 gives 90, while
// 360 amounts to no turn and yields no argument.
TEST(OrganisationPdf, ArgumentsDeQpdf) {
  struct Cas {
    std::vector<json> pages;
    std::vector<std::string> attendus;  // between "--warning-exit-0" and the input
    std::string liste;
  };
  const std::vector<Cas> cas = {
      {{page(2, 0), page(0, 90)}, {"--rotate=+90:2"}, "3,1"},
      {{page(0, -90)}, {"--rotate=+270:1"}, "1"},
      {{page(0, 360), page(1, 0), page(1, 450)}, {"--rotate=+90:3"}, "1,2,2"},
      {{page(2, 0), page(0, 180), page(0, -270), page(1, 0)},
       {"--rotate=+180:2", "--rotate=+90:3"},
       "3,1,1,2"},
  };
  DossierTemporaire d;
  auto source = d.ecrire("Rapport final.pdf", "x");
  // The four cases write beside the same source, so the later names take a number: the first
  // result has none, the second ends in 2.
  int numero = 0;
  for (const auto& k : cas) {
    Enregistreur r;
    std::vector<float> fractions;
    auto sorties = organiser_pdf(
        tests::HorsTache(), {source}, json{{"pages", k.pages}},
        [&](float f) { fractions.push_back(f); }, r.programmes(), r.mesures());
    ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
    ++numero;
    EXPECT_EQ(sorties.valeur()[0].filename().string(),
              numero == 1 ? "Rapport final Organisé.pdf"
                          : "Rapport final Organisé " + std::to_string(numero) + ".pdf");
    // Progress is reported twice, halfway and at the end.
    EXPECT_EQ(fractions, (std::vector<float>{0.5f, 1.0f}));
    // Pages are counted once, on the work copy entree.pdf rather than on the user's file.
    EXPECT_EQ(r.comptes, std::vector<std::string>{"entree.pdf"});
    ASSERT_FALSE(r.runs.empty());
    std::vector<std::string> noms;
    // Absolute paths are cut down to their file names, because the working folder is different for
    // each run; the other arguments are compared as they are.
    for (const auto& x : r.runs[0])
      noms.push_back(x.starts_with("/") ? fs::path(x).filename().string() : x);
    std::vector<std::string> attendu{"--warning-exit-0"};
    attendu.insert(attendu.end(), k.attendus.begin(), k.attendus.end());
    // In qpdf's page selection "." stands for the main input and "--" closes the list. Taking
    // pages from the main input itself is what keeps the document's own data, such as its title.
    attendu.insert(attendu.end(), {"entree.pdf", "--pages", ".", k.liste, "--", "organise.pdf"});
    EXPECT_EQ(noms, attendu);
  }
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(OrganisationPdf, RefusDansLOrdre) {
  DossierTemporaire d;
  auto source = d.ecrire("a.pdf", "x");
  struct Cas {
    std::vector<fs::path> entrees;
    json options;
    std::string message;
    bool compte;  // the pages were counted before the refusal
  };
  // The order shows in the cases: inputs, then options, then an empty selection, all before the
  // pages are counted. After the count, a missing page is reported before a wrong turn, even when
  // the wrong turn comes first in the list: {page(0, 45), page(3, 0)} complains about page 4.
  // Messages count pages from 1 and quote the angle as given.
  const std::vector<Cas> cas = {
      {{}, json{{"pages", {page(0, 0)}}}, "non pris en charge : aucun PDF", false},
      {{source}, json::object(), "non pris en charge : options d'organisation : ", false},
      {{source}, nullptr, "non pris en charge : options d'organisation : ", false},
      {{source}, json{{"pages", json::array()}}, "non pris en charge : aucune page gardée", false},
      {{source},
       json{{"pages", {page(0, 45)}}},
       "non pris en charge : rotation de 45 degrés",
       true},
      {{source},
       json{{"pages", {page(0, 45), page(3, 0)}}},
       "non pris en charge : page 4 absente (le PDF en a 3)",
       true},
      {{source},
       json{{"pages", {page(1, -100)}}},
       "non pris en charge : rotation de -100 degrés",
       true},
  };
  for (const auto& k : cas) {
    Enregistreur r;
    auto resultat = organiser_pdf(tests::HorsTache(), k.entrees, k.options, nullptr, r.programmes(),
                                  r.mesures());
    ASSERT_FALSE(resultat.ok()) << k.message;
    // Compared by prefix, because the message about the options ends with details that vary.
    EXPECT_TRUE(afficher_erreur(resultat.erreur()).starts_with(k.message))
        << afficher_erreur(resultat.erreur());
    // No refusal gets as far as running qpdf.
    EXPECT_TRUE(r.runs.empty());
    EXPECT_EQ(r.comptes.size(), k.compte ? 1u : 0u);
  }
  // Two inputs: the first is organised and names the result.
  auto b = d.ecrire("b.pdf", "y");
  Enregistreur r;
  auto sorties = organiser_pdf(tests::HorsTache(), {b, source}, json{{"pages", {page(0, 0)}}},
                               nullptr, r.programmes(), r.mesures());
  ASSERT_TRUE(sorties.ok());
  EXPECT_EQ(sorties.valeur(), std::vector<fs::path>{d / "b Organisé.pdf"});
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"a.pdf", "b Organisé.pdf", "b.pdf"}));
  EXPECT_TRUE(ateliers_restants().empty());
}

// The cross-reference table holds byte offsets, so a change in the text before it shifts them:
// object 1 starts at 9, after the 9 bytes of the header line, and object 2 at 58, after the 49
// bytes of object 1. Sizes are written with three decimals, so 841.89 becomes 841.890. /Size is 5
// for four objects plus the free entry 0.
TEST(LargeurPdf, DocumentVierge) {
  const std::string attendu =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 841.890] /Resources << >> "
      ">>\nendobj\n"
      "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 770.357] /Resources << >> "
      ">>\nendobj\n"
      "xref\n0 5\n0000000000 65535 f \n"
      "0000000009 00000 n \n0000000058 00000 n \n0000000121 00000 n \n0000000217 00000 n \n"
      "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n313\n%%EOF\n";
  const std::string octets = octets_vierge({{595.276, 841.89}, {595.276, 792 * 595.276 / 612}});
  EXPECT_EQ(octets, attendu);
  // The first "xref" is the table itself, as "startxref" comes later, and its position must match
  // the 313 written at the end.
  EXPECT_EQ(octets.find("xref"), 313u);
  // The bytes have already been compared by now, so a machine without qpdf skips just the check by
  // qpdf itself.
  if (!programme_present("qpdf")) GTEST_SKIP() << "qpdf missing";
  DossierTemporaire d;
  auto chemin = d.ecrire("vierge.pdf", octets);
  EXPECT_EQ(executer({"qpdf", "--check", chemin.string()}), 0);
}

// A NaN width is left out of the comparison, even between two valid ones, and when no valid width
// remains there is no minimum.
TEST(LargeurPdf, LargeurMinimale) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(largeur_minimale({}), std::nullopt);
  EXPECT_EQ(largeur_minimale({{nan, 10}}), std::nullopt);
  EXPECT_EQ(largeur_minimale({{612, 792}, {nan, 1}, {595.276, 841.89}}), 595.276);
}

}  // namespace
}  // namespace vireol::tests
