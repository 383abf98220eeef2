#include "binaires/progression.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(encoder_progression({7, c.fraction, "/a/é b.mp4"}), c.texte);
  }
  EXPECT_EQ(encoder_progression({18446744073709551615u, 0.f, ""}),
            R"({"tache":18446744073709551615,"fraction":0.0,"fichier":""})");
}

TEST(EmetteurProgression, EmetVersToutesLesPagesEtIgnoreLesRefus) {
  std::vector<Evenement> recus;
  EmetteurProgression emetteur{emetteur_enregistreur(recus), 3, "a.mkv"};
  RappelProgression rappel = emetteur;
  rappel(0.5f);
  EmetteurProgression refuse{emetteur_enregistreur(recus, false), 4, ""};
  refuse(1.0f);
  EmetteurProgression sans_coquille{Emetteur{}, 5, "x"};
  sans_coquille(1.0f);
  ASSERT_EQ(recus.size(), 2u);
  EXPECT_EQ(recus[0].nom, "vireol://progression");
  EXPECT_EQ(recus[0].charge, R"({"tache":3,"fraction":0.5,"fichier":"a.mkv"})");
  EXPECT_EQ(recus[1].charge, R"({"tache":4,"fraction":1.0,"fichier":""})");

  Emetteur qui_lance;
  qui_lance.tous = [](const std::string&, const nlohmann::ordered_json&) -> bool {
    throw std::runtime_error("fenetre fermee");
  };
  EXPECT_NO_THROW(emettre_progression({qui_lance, 6, "x"}, 0.2f));
}

TEST(ProgressionGlobale, ElementIDeN) {
  std::vector<float> recus;
  RappelProgression exterieur = [&](float f) { recus.push_back(f); };
  auto troisieme = progression_globale(exterieur, 2, 4.f);
  troisieme(0.5f);
  troisieme(0.f);
  troisieme(1.f);
  EXPECT_EQ(recus, (std::vector<float>{0.625f, 0.5f, 0.75f}));
}

}  // namespace
}  // namespace vireol
