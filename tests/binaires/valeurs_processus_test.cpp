#include "binaires/valeurs_processus.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "binaires/outils_test.hpp"

namespace vireol {
namespace {

using tests::VariableTemporaire;

TEST(Interrupteurs, LectureDesVariables) {
  EXPECT_FALSE(lire_journal(nullptr));
  EXPECT_TRUE(lire_journal(""));
  EXPECT_TRUE(lire_journal("0"));
  EXPECT_TRUE(lire_accepter_injecte("1"));
  for (const char* v : {"1 ", " 1", "true", "", "0", "11"}) EXPECT_FALSE(lire_accepter_injecte(v));
  EXPECT_FALSE(lire_accepter_injecte(nullptr));
}

TEST(Interrupteurs, LusUneSeuleFois) {
  bool journal, injecte;
  {
    VariableTemporaire j{"VIREOL_JOURNAL", ""};
    VariableTemporaire i{"VIREOL_ACCEPTER_INJECTE", "1"};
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

TEST(TagsExif, SondeDExifTool) {
  if (!tests::programme_present("exiftool")) GTEST_SKIP() << "ExifTool absent";
  const auto& tags = balises_exif_ecrivables();
  EXPECT_NE(std::find(tags.begin(), tags.end(), "Artist"), tags.end());
  EXPECT_EQ(&balises_exif_ecrivables(), &tags);
}

TEST(TagsExif, VideQuandExiftoolManqueEtPourToujours) {
  tests::DossierTemporaire vide;
  {
    VariableTemporaire bin{"VIREOL_BIN", vide.chemin().string()};
    VariableTemporaire path{"PATH", vide.chemin().string()};
    if (!balises_exif_ecrivables().empty()) GTEST_SKIP() << "sonde deja faite dans ce processus";
  }
  if (!tests::programme_present("exiftool")) GTEST_SKIP() << "ExifTool absent";
  EXPECT_TRUE(balises_exif_ecrivables().empty());
}

}  // namespace
}  // namespace vireol
