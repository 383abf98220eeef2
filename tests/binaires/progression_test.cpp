/*
 * Checks the path of a progress fraction from the work that produces it to the event sent to the
 * pages. ComptePreparation turns counts into fractions, PourCentNouveau keeps one per whole
 * percent, progression_globale places one item among several, and EmetteurProgression encodes the
 * result as JSON and emits it. The tests record what comes out at each stage and compare it with
 * exact lists. Emitters that refuse, throw or are empty must not disturb the caller.
 */
#include "binaires/progression.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace vireol {
namespace {

struct Evenement {
  std::string nom;
  std::string charge;
};

// A recording emitter; `accepter` false makes it refuse every emit.
Emetteur emetteur_enregistreur(std::vector<Evenement>& recus, bool accepter = true) {
  Emetteur e;
  // The event is recorded before the answer is given, so a refused one is in the list too. The
  // list is held by reference and must outlive the emitter.
  e.tous = [&recus, accepter](const std::string& nom, const nlohmann::ordered_json& charge) {
    recus.push_back({nom, charge.dump()});
    return accepter;
  };
  return e;
}

TEST(EncoderProgression, MembresDansLOrdreEtFractionLaPlusCourte) {
  struct Cas {
    float fraction;
    std::string texte;
  };
  // The fraction is written with the fewest digits that read back as the same float: a third gives
  // 0.33333334, where widening to double first would give 0.3333333432674408. Whole values keep
  // their ".0", and NaN and infinity become null because JSON has no number for them.
  const float infini = std::numeric_limits<float>::infinity();
  for (const auto& c : std::vector<Cas>{
           {0.1f, R"({"tache":7,"fraction":0.1,"fichier":"/a/é b.mp4"})"},
           {1.0f, R"({"tache":7,"fraction":1.0,"fichier":"/a/é b.mp4"})"},
           {0.625f, R"({"tache":7,"fraction":0.625,"fichier":"/a/é b.mp4"})"},
           {1.0f / 3, R"({"tache":7,"fraction":0.33333334,"fichier":"/a/é b.mp4"})"},
           {std::numeric_limits<float>::quiet_NaN(),
            R"({"tache":7,"fraction":null,"fichier":"/a/é b.mp4"})"},
           {infini, R"({"tache":7,"fraction":null,"fichier":"/a/é b.mp4"})"},
       }) {
    EXPECT_EQ(encoder_progression({NumeroTache(7), c.fraction, "/a/é b.mp4"}), c.texte);
  }
  // The largest unsigned 64-bit number must come out whole; passing through a signed integer or a
  // double would change it.
  EXPECT_EQ(encoder_progression({NumeroTache(18446744073709551615u), 0.f, ""}),
            R"({"tache":18446744073709551615,"fraction":0.0,"fichier":""})");
}

TEST(EmetteurProgression, EmetVersToutesLesPagesEtIgnoreLesRefus) {
  std::vector<Evenement> recus;
  EmetteurProgression emetteur{emetteur_enregistreur(recus), NumeroTache(3), "a.mkv"};
  RappelProgression rappel = emetteur;
  rappel(0.5f);
  EmetteurProgression refuse{emetteur_enregistreur(recus, false), NumeroTache(4), ""};
  refuse(1.0f);
  // An Emetteur with no function set is passed over without a call, so only the first two emitters
  // leave an event.
  EmetteurProgression sans_coquille{Emetteur{}, NumeroTache(5), "x"};
  sans_coquille(1.0f);
  ASSERT_EQ(recus.size(), 2u);
  EXPECT_EQ(recus[0].nom, "vireol://progression");
  EXPECT_EQ(recus[0].charge, R"({"tache":3,"fraction":0.5,"fichier":"a.mkv"})");
  EXPECT_EQ(recus[1].charge, R"({"tache":4,"fraction":1.0,"fichier":""})");

  Emetteur qui_lance;
  qui_lance.tous = [](const std::string&, const nlohmann::ordered_json&) -> bool {
    throw std::runtime_error("fenetre fermee");
  };
  // The exception stops inside emettre_progression, so a failing emitter does not interrupt the
  // work that reports its progress.
  EXPECT_NO_THROW(emettre_progression({qui_lance, NumeroTache(6), "x"}, 0.2f));
}

TEST(ProgressionGlobale, ElementIDeN) {
  std::vector<float> recus;
  RappelProgression exterieur = [&](float f) { recus.push_back(f); };
  // The index starts at 0 and the result is (index + f) / total: (2 + 0.5) / 4 = 0.625. Nothing is
  // held back here, so a lower fraction after a higher one passes through.
  auto troisieme = progression_globale(exterieur, 2, 4.f);
  troisieme(0.5f);
  troisieme(0.f);
  troisieme(1.f);
  EXPECT_EQ(recus, (std::vector<float>{0.625f, 0.5f, 0.75f}));
}

TEST(ComptePreparation, FractionsBornéesUneFoisParPourCentEntier) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infini = std::numeric_limits<double>::infinity();
  struct Cas {
    const char* nom;
    double total;
    // Amounts to add, not running totals: 1, 1, 2, 4 out of 8 reach 1, 2, 4 and 8. In the case of
    // 1000 the sums are 1, 2, 3, 11, 12 and 21, and only 1, 11 and 21 open a new percent. A total
    // that is zero, negative, infinite or NaN gives no report.
    std::vector<double> comptes;
    std::vector<float> attendus;
  };
  for (const auto& c : std::vector<Cas>{
           {"fractions du total", 8, {1, 1, 2, 4}, {0.125f, 0.25f, 0.5f, 1.0f}},
           // 1/1000 at a time: only the first count of each whole percent goes out.
           {"pour cent entier une fois", 1000, {1, 1, 1, 8, 1, 9}, {0.001f, 0.011f, 0.021f}},
           {"au-delà du total : 1 une fois", 10, {5, 10, 10}, {0.5f, 1.0f}},
           {"rien compté : 0 %", 10, {0}, {0.0f}},
           {"durée inconnue (0)", 0, {1, 2}, {}},
           {"durée inconnue (NaN)", nan, {1, 2}, {}},
           {"total infini", infini, {1e9}, {}},
           {"total négatif", -5, {1}, {}},
       }) {
    std::vector<float> recus;
    ComptePreparation compte(c.total, [&recus](float f) { recus.push_back(f); });
    for (double n : c.comptes) compte.compter(n);
    EXPECT_EQ(recus.size(), c.attendus.size()) << c.nom;
    // The size check above does not stop the test, so the loop keeps to the shorter list.
    for (size_t i = 0; i < std::min(recus.size(), c.attendus.size()); ++i)
      EXPECT_FLOAT_EQ(recus[i], c.attendus[i]) << c.nom << " #" << i;
  }
  // Without a callback nothing is called (and nothing fails).
  ComptePreparation sans(10, {});
  sans.compter(5);
}

TEST(PourCentNouveau, ChaquePourCentEntierUneFoisEtJamaisEnArriere) {
  // The object remembers the last percent it let through, so one instance serves one run. 0.004 is
  // still 0 % and 0.019 still 1 %; 0.3 after 0.5 would go backwards; NaN is refused. 0.01f lies
  // slightly below 0.01 and must still count as 1 %.
  PourCentNouveau nouveau;
  std::vector<float> passes;
  for (float f : {0.0f, 0.004f, 0.01f, 0.019f, 0.5f, 0.3f, 0.5f, 0.999f, 1.0f, 1.0f,
                  std::numeric_limits<float>::quiet_NaN()})
    if (nouveau(f)) passes.push_back(f);
  EXPECT_EQ(passes, (std::vector<float>{0.0f, 0.01f, 0.5f, 0.999f, 1.0f}));
}

}  // namespace
}  // namespace vireol
