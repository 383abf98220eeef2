#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "commun/fixtures.hpp"
#include "plateforme/linux/registre_fichiers.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;

// Folds result and error into one string, so a single comparison covers both: a missing value
// reads "<2>" on Linux, which cannot be confused with an empty one.
std::string lire(const Registre& r, std::string_view cle, std::string_view nom) {
  auto v = r.lire_chaine(cle, nom);
  return v.ok() ? v.valeur() : "<" + std::to_string(v.erreur()) + ">";
}

TEST(RegistreFichiers, ValeursEtClesSansEgardALaCasse) {
  DossierTemporaire dossier;
  Registre r = registre_fichiers(dossier / "hive");

  ASSERT_EQ(r.ecrire_chaine("Software\\Classes\\*\\shell\\Vireol", "MUIVerb", "Vireol"), 0);
  ASSERT_EQ(r.ecrire_chaine("SOFTWARE\\classes\\*\\SHELL\\vireol", "muiverb", "Autre"), 0);
  ASSERT_EQ(r.ecrire_chaine("software\\Classes\\*\\shell\\Vireol", "", "défaut"), 0);

  EXPECT_EQ(lire(r, "Software\\Classes\\*\\shell\\Vireol", "MUIVERB"), "Autre");
  EXPECT_EQ(lire(r, "Software\\Classes\\*\\shell\\Vireol", ""), "défaut");
  // The first spelling of a name is kept, as the registry does.
  EXPECT_EQ(r.noms_valeurs("software\\classes\\*\\shell\\vireol").valeur(),
            (std::vector<std::string>{"MUIVerb", ""}));
  // A single name here shows that the write through "SHELL" reused the existing key instead of
  // creating a second one.
  EXPECT_EQ(r.sous_cles("Software\\Classes\\*").valeur(), std::vector<std::string>{"shell"});
  EXPECT_EQ(r.sous_cles("Software").valeur(), std::vector<std::string>{"Classes"});

  // A second registry on the same folder sees the same tree.
  Registre autre = registre_fichiers(dossier / "hive");
  EXPECT_EQ(lire(autre, "Software\\Classes\\*\\shell\\Vireol", "muiverb"), "Autre");
}

TEST(RegistreFichiers, AbsentsEtChemins) {
  DossierTemporaire dossier;
  Registre r = registre_fichiers(dossier / "hive");
  // Nothing exists yet, not even the root folder.
  EXPECT_EQ(lire(r, "Software", "x"), "<" + std::to_string(ENOENT) + ">");
  EXPECT_EQ(r.sous_cles("Software").erreur(), ENOENT);
  EXPECT_EQ(r.effacer_arbre("Software"), ENOENT);

  // One write creates the hive folder and the missing parent keys.
  ASSERT_EQ(r.ecrire_chaine("A\\B", "v", "1"), 0);
  // A missing value in an existing key gives the same code as a missing key.
  EXPECT_EQ(lire(r, "A\\B", "w"), "<" + std::to_string(ENOENT) + ">");
  EXPECT_EQ(r.effacer_valeur("A\\B", "w"), ENOENT);
  EXPECT_EQ(r.effacer_valeur("A\\C", "v"), ENOENT);
  EXPECT_EQ(r.effacer_valeur("a\\b", "V"), 0);
  EXPECT_EQ(lire(r, "A\\B", "v"), "<" + std::to_string(ENOENT) + ">");

  // An empty component is refused wherever it falls: at the start, at the end or in the middle.
  for (std::string_view mauvaise : {"\\A", "A\\", "A\\\\B"})
    EXPECT_EQ(r.ecrire_chaine(mauvaise, "v", "1"), EINVAL) << mauvaise;
  EXPECT_EQ(r.effacer_arbre(""), EINVAL);
}

TEST(RegistreFichiers, NomsEtDonneesQuelconquesRestentDansLaRacine) {
  DossierTemporaire dossier;
  Registre r = registre_fichiers(dossier / "hive");
  const std::vector<std::string> noms{"..", ".", "a/b", "%valeurs", "100%", "*", ".jpg", "é"};
  for (const auto& nom : noms) {
    // The zero byte is built separately because a literal would end at it. The text "%41" must
    // come back as those three characters, not as "A".
    std::string donnee = "x=y\n%41\r" + nom + std::string(1, '\0') + "fin";
    ASSERT_EQ(r.ecrire_chaine("K\\" + nom, nom + "=", donnee), 0) << nom;
    EXPECT_EQ(lire(r, "K\\" + nom, nom + "="), donnee) << nom;
  }
  auto sous = r.sous_cles("K").valeur();
  // Subkeys come back sorted by byte, not in the order written, unlike value names.
  EXPECT_EQ(sous, (std::vector<std::string>{"%valeurs", "*", ".", "..", ".jpg", "100%", "a/b",
                                            "é"}));
  // Nothing was written outside the hive's folder.
  EXPECT_EQ(dossier.entrees(), std::vector<std::string>{"hive"});
}

TEST(RegistreFichiers, EffacerUnArbre) {
  DossierTemporaire dossier;
  Registre r = registre_fichiers(dossier / "hive");
  ASSERT_EQ(r.ecrire_chaine("A\\B\\C\\D", "v", "1"), 0);
  ASSERT_EQ(r.ecrire_chaine("A\\B", "v", "2"), 0);
  ASSERT_EQ(r.ecrire_chaine("A\\E", "v", "3"), 0);
  EXPECT_EQ(r.effacer_arbre("a\\b"), 0);
  EXPECT_EQ(r.sous_cles("A").valeur(), std::vector<std::string>{"E"});
  // Deleting an absent tree is reported, not ignored; callers that accept it must handle ENOENT
  // themselves.
  EXPECT_EQ(r.effacer_arbre("A\\B"), ENOENT);
  EXPECT_EQ(lire(r, "A\\E", "v"), "3");
}

TEST(RegistreFichiers, ErreurRegistre) {
  // Zero means success; any other code tried here becomes an I/O error carrying the system's text.
  EXPECT_TRUE(erreur_registre(0).ok());
  auto e = erreur_registre(EACCES);
  ASSERT_FALSE(e.ok());
  EXPECT_TRUE(e.erreur().est_io());
  EXPECT_EQ(afficher_erreur(e.erreur()), texte_erreur_systeme(EACCES));
}

}  // namespace
}  // namespace vireol
