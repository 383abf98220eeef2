// The program's own table: each family reaches its converter for real.
#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;

TEST(ConversionsReelles, ChaqueFamilleAtteintSonConvertisseur) {
  tests::DossierTemporaire d;
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:red", (d / "a.png").string()}), 0);
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "sine=duration=0.5", (d / "b.wav").string()}),
            0);
  d.ecrire("c.srt", "1\n00:00:01,000 --> 00:00:02,000\nSalut\n");
  d.ecrire("d/x.txt", "x");
  ASSERT_EQ(tests::executer({"tar", "-C", (d / "d").string(), "-cf", (d / "e.tar").string(), "x.txt"}), 0);

  struct Cas {
    std::string entree, cible, sortie;
  };
  const Cas cas[] = {
      {"a.png", "webp", "a.webp"},
      {"b.wav", "mp3", "b.mp3"},
      {"c.srt", "vtt", "c.vtt"},
      {"e.tar", "zip", "e.zip"},
  };
  for (const auto& c : cas) {
    std::vector<float> progres;
    auto r = convertir_fichier(tests::HorsTache(), d / c.entree, c.cible,
                               [&](float f) { progres.push_back(f); });
    ASSERT_TRUE(r.ok()) << c.entree << ": " << afficher_erreur(r.erreur());
    EXPECT_EQ(r.valeur(), (Chemins{d / c.sortie}));
    EXPECT_GT(fs::file_size(d / c.sortie), 0u) << c.sortie;
  }
}

}  // namespace
}  // namespace vireol
