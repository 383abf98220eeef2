/*
 * Checks that lancer_ffmpeg turns the progress report FFmpeg writes on standard output into
 * fractions of a known duration, passed to a callback during the run. Shell scripts supply awkward
 * reports, failures and an absent program; a second group of tests runs the installed ffmpeg on
 * generated video. In each case a Releve collects the fractions, and its list is compared once the
 * call has returned. A run that started ends with a closing 1, whether it succeeded or failed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "nommage/travail.hpp"

namespace vireol {
namespace {

using tests::DossierTemporaire;
using tests::script;
using tests::VariableTemporaire;

// Records the fractions in the order they arrive. The callback holds a pointer to this object, so
// the object must stay in place and outlive the run.
struct Releve {
  std::vector<float> fractions;
  RappelProgression rappel() {
    return [this](float f) { fractions.push_back(f); };
  }
};

TEST(LancerFfmpeg, LignesDeProgression) {
  DossierTemporaire outils;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // A stand-in that checks its first arguments and writes a progress report, with a line
  // that is not UTF-8 and a long tail that must still be read to its end.
  script(outils, "ffmpeg/ffmpeg",
         "[ \"$1 $2 $3 $4\" = '-progress pipe:1 -nostats -i' ] || exit 9\n"
         "printf 'out_time_us=250\\r\\nout_time_ms=900\\nprogress=continue\\n'\n"
         "printf 'out_time_us=N/A\\nout_time_us=-5\\nout_time_us= +500 \\n'\n"
         "printf 'out_time_us=400\\nout_time_us=18446744073709551616\\nx_out_time_us=900\\n'\n"
         "printf '\\377\\376 not utf-8\\n'\n"
         "head -c 1000000 /dev/zero | tr '\\000' z; echo\n"
         "printf 'out_time_us=750\\nout_time_us=5000\\n'\n"
         "printf 'out_time_us=999'");
  // Against a total of 1000, 250 gives 0.25 and 750 gives 0.75. N/A, -5 and 18446744073709551616
  // (one past the largest unsigned 64-bit value) give no report, nor do the out_time_ms and
  // x_out_time_us keys. A carriage return, a plus sign and spaces around the number are accepted.
  // The final 999 stays at 1 after 5000, and the closing 1 makes seven fractions.
  Releve releve;
  auto r = lancer_ffmpeg(hors_tache, {"-i", "x"}, {}, 1000, releve.rappel());
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // The report uses up standard output, so none of it, not even the long line of z, comes back in
  // the capture.
  EXPECT_TRUE(r.valeur().sortie_standard.empty());
  // 400 after 500 is held at 0.5; above the duration is 1; the last line has no line feed.
  EXPECT_EQ(releve.fractions, (std::vector<float>{0.25f, 0.5f, 0.5f, 0.75f, 1.f, 1.f, 1.f}));

  // With a duration of 0 no position can become a fraction, so only the closing 1 is left.
  Releve sans_duree;
  ASSERT_TRUE(lancer_ffmpeg(hors_tache, {"-i", "x"}, {}, 0, sans_duree.rappel()).ok());
  EXPECT_EQ(sans_duree.fractions, (std::vector<float>{1.f}));
}

TEST(LancerFfmpeg, EchecRapporteQuandMemeLaFin) {
  DossierTemporaire outils;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  script(outils, "ffmpeg/ffmpeg", "echo out_time_us=10; echo 'l1\nl2\nl3\nl4\nl5' >&2; exit 1");
  Releve releve;
  auto r = lancer_ffmpeg(hors_tache, {}, {}, 100, releve.rappel());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "ffmpeg a échoué (code 1) : l2 / l3 / l4 / l5");
  // 10 out of 100 gives 0.1; the 1 that follows means the run is over, not that it succeeded.
  EXPECT_EQ(releve.fractions, (std::vector<float>{0.1f, 1.f}));
}

TEST(LancerFfmpeg, ProgrammeAbsent) {
  DossierTemporaire vide;
  VariableTemporaire bin{"VIREOL_BIN", vide.chemin().string()};
  // PATH has to point at the empty folder too, or an ffmpeg installed on the machine would be
  // found there.
  VariableTemporaire path{"PATH", vide.chemin().string()};
  Releve releve;
  auto r = lancer_ffmpeg(hors_tache, {}, {}, 100, releve.rappel());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "FFmpeg manquant");
  // The closing 1 belongs to a program that was started; here the callback is not called at all.
  EXPECT_TRUE(releve.fractions.empty());
}

class FfmpegReel : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, though the work folder, a member, has
  // already been created by then.
  void SetUp() override {
    if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
  }
  // A confined program writes in a work folder of its job.
  DossierTravail dossier = creer_dossier_travail().valeur();
};

TEST_F(FfmpegReel, ProgressionCroissanteJusquAUn) {
  auto sortie = (dossier.chemin() / "t.mkv").string();
  Releve releve;
  // The total is in microseconds: 3'000'000 matches the three seconds of the generated source.
  auto r = lancer_ffmpeg(hors_tache,
                         {"-hide_banner", "-f", "lavfi", "-i",
                          "testsrc=duration=3:size=64x48:rate=25", "-c:v", "ffv1", sortie},
                         {.sorties = {sortie}}, 3'000'000, releve.rappel());
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // Fatal on purpose, since back() on an empty list is undefined.
  ASSERT_GE(releve.fractions.size(), 2u);
  EXPECT_EQ(releve.fractions.back(), 1.f);
  for (size_t i = 0; i < releve.fractions.size(); ++i) {
    EXPECT_GE(releve.fractions[i], 0.f);
    EXPECT_LE(releve.fractions[i], 1.f);
    if (i > 0) {
      EXPECT_GE(releve.fractions[i], releve.fractions[i - 1]);
    }
  }
  // At least one report came from the run itself, before the final 1.
  EXPECT_GT(releve.fractions.size(), 1u);
  EXPECT_GT(std::filesystem::file_size(sortie), 0u);
}

TEST_F(FfmpegReel, EchecAvecLaFinDeSaSortieDErreur) {
  Releve releve;
  auto r = lancer_ffmpeg(
      hors_tache, {"-hide_banner", "-f", "lavfi", "-i", "filtre_inexistant", "-f", "null", "-"}, {},
      1'000'000, releve.rappel());
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.erreur().est_echec());
  const auto& e = std::get<Erreur::Echec>(r.erreur().genre);
  EXPECT_EQ(e.outil, "ffmpeg");
  EXPECT_NE(e.code, 0);
  auto texte = afficher_erreur(r.erreur());
  EXPECT_TRUE(texte.starts_with("ffmpeg a échoué (code ")) << texte;
  EXPECT_NE(texte.find("filtre_inexistant"), std::string::npos) << texte;
  // The unknown filter stops ffmpeg before it has any position to report, which leaves the closing
  // 1 alone.
  EXPECT_EQ(releve.fractions, (std::vector<float>{1.f}));
}

}  // namespace
}  // namespace vireol
