/*
 * Checks values that a process works out once and then keeps: two switches read from environment
 * variables and the list of tags ExifTool can write, along with the splitter that cuts text into
 * words. The parsing functions are tested directly on strings. The kept values last as long as the
 * process, so what a test sees depends on which ran before it: some compare with an earlier
 * answer, and one skips when the list is already filled.
 */
#include "binaires/valeurs_processus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "binaires/annulation.hpp"
#include "binaires/outils_test.hpp"

namespace vireol {
namespace {

using tests::VariableTemporaire;

TEST(Interrupteurs, LectureDesVariables) {
  EXPECT_FALSE(lire_journal(nullptr));
  EXPECT_TRUE(lire_journal(""));
  EXPECT_TRUE(lire_journal("0"));
  EXPECT_TRUE(lire_accepter_injecte("1"));
  // Only the exact text "1" turns this switch on, whereas the journal one is on as soon as its
  // variable exists, even empty or "0".
  for (const char* v : {"1 ", " 1", "true", "", "0", "11"}) EXPECT_FALSE(lire_accepter_injecte(v));
  EXPECT_FALSE(lire_accepter_injecte(nullptr));
}

TEST(Interrupteurs, LusUneSeuleFois) {
  bool journal, injecte;
  {
    VariableTemporaire j{"VIREOL_JOURNAL", ""};
    VariableTemporaire i{"VIREOL_ACCEPTER_INJECTE", "1"};
    // An earlier test may have caused the first read, so the values are recorded here and compared
    // later, not expected to be true.
    journal = journal_actif();
    injecte = accepter_touches_injectees();
  }
  VariableTemporaire i{"VIREOL_ACCEPTER_INJECTE", "0"};
  EXPECT_EQ(journal_actif(), journal);
  EXPECT_EQ(accepter_touches_injectees(), injecte);
}

TEST(Mots, DecoupeAuxBlancs) {
  EXPECT_EQ(mots("Writable EXIF:All tags:\n  Artist Copyright\r\n\tMake  \n"),
            (std::vector<std::string>{"Writable", "EXIF:All", "tags:", "Artist", "Copyright", "Make"}));
  EXPECT_TRUE(mots(" \n ").empty());
}

// The probe runs under the job that asks first: cancelling that job stops it, and what it read
// when cut short is not kept, so the next job's probe reads the tags. First of its suite: the
// probe of this process must not have run yet.
TEST(TagsExif, SondeArreteeAvecSaTachePuisRefaite) {
  tests::DossierTemporaire outils;
  VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
  // The sleep far outlasts the 5 s wait below, so a probe that ends in time was stopped by the
  // cancellation.
  tests::script(outils, "exiftool/exiftool", "exec sleep 30");
  const NumeroTache premiere(987654001), seconde(987654002);
  {
    const InscriptionTache inscription(premiere);
    auto lue = std::async(std::launch::async, [&] {
      return std::vector<std::string>(balises_exif_ecrivables(premiere));
    });
    // Cancelling before the probe's group is registered would find nothing to stop.
    ASSERT_TRUE(tests::attendre([&] { return groupes_inscrits(premiere) == 1; }));
    EXPECT_TRUE(annuler_groupes_tache(premiere));
    EXPECT_TRUE(tests::attendre(
        [&] { return lue.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(5)));
    EXPECT_TRUE(lue.get().empty());
  }
  tests::script(outils, "exiftool/exiftool",
                "echo 'Writable EXIF:All tags:'; echo '  Artist Make'");
  const InscriptionTache inscription(seconde);
  EXPECT_EQ(balises_exif_ecrivables(seconde),
            (std::vector<std::string>{"Writable", "EXIF:All", "tags:", "Artist", "Make"}));
}

TEST(TagsExif, SondeDExifTool) {
  if (!tests::programme_present("exiftool")) GTEST_SKIP() << "ExifTool absent";
  const auto& tags = balises_exif_ecrivables(hors_tache);
  EXPECT_NE(std::find(tags.begin(), tags.end(), "Artist"), tags.end());
  // The same address shows that the kept list is returned, not an equal copy.
  EXPECT_EQ(&balises_exif_ecrivables(hors_tache), &tags);
}

TEST(TagsExif, VideQuandExiftoolManqueEtPourToujours) {
  tests::DossierTemporaire vide;
  {
    VariableTemporaire bin{"VIREOL_BIN", vide.chemin().string()};
    VariableTemporaire path{"PATH", vide.chemin().string()};
    if (!balises_exif_ecrivables(hors_tache).empty())
      GTEST_SKIP() << "sonde deja faite dans ce processus";
  }
  if (!tests::programme_present("exiftool")) GTEST_SKIP() << "ExifTool absent";
  // ExifTool can be found again here, yet the empty list stays: a missing program is a kept
  // answer, unlike a cancelled probe.
  EXPECT_TRUE(balises_exif_ecrivables(hors_tache).empty());
}

}  // namespace
}  // namespace vireol
