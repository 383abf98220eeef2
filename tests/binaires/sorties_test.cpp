// What a program a hostile document has taken over leaves in place of its output: a link to a
// private file of the user, a second name of the user's file, a pipe. The real runner, under each
// way of confining this system offers and without any, never makes it an output.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "binaires/confinement.hpp"
#include "binaires/executer.hpp"
#include "binaires/outils_test.hpp"
#include "commun/hors_tache.hpp"
#include "commun/refus.hpp"
#include "nommage/sortie.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::script;
using tests::VariableTemporaire;

mode_t mode_de(const fs::path& chemin) {
  struct stat etat {};
  ::lstat(chemin.c_str(), &etat);
  return etat.st_mode & 07777;
}

// The stand-in is given the user's file and the place of its output ("$2").
struct Attaque {
  const char* nom;
  std::string corps;
  // The system itself may refuse the attack (a second name across the confinement's bounds):
  // the run then made no output at all.
  bool le_systeme_peut_refuser = false;
};

TEST(SortiesProgramme, UnLienOuUnFichierSpecialNestJamaisPrisPourSortie) {
  DossierTemporaire outils, utilisateur;
  VariableTemporaire bin("VIREOL_BIN", outils.chemin().string());
  const fs::path cle = utilisateur.ecrire(".ssh/id_rsa", "CANARI-CLE-PRIVEE");
  ::chmod(cle.c_str(), 0600);
  const fs::path source = utilisateur.ecrire("doc.txt", "texte du document");
  ::chmod(source.c_str(), 0600);
  const Attaque attaques[] = {
      {"lien vers la clé", "ln -s '" + cle.string() + "' \"$2\""},
      {"second nom de la source", "ln \"$1\" \"$2\"", true},
      {"tube", "mkfifo \"$2\""},
      {"dossier tenant un lien", "mkdir \"$2\" && ln -s '" + cle.string() + "' \"$2/x\""},
  };
  std::vector<std::pair<std::string, std::optional<std::string>>> modes{{"aucun", "aucun"}};
  if (version_landlock() >= 1) modes.emplace_back("Landlock", std::nullopt);
  if (espace_disponible()) modes.emplace_back("espace de noms", "espace");
  int n = 0;
  for (const auto& [nom_mode, valeur] : modes) {
    VariableTemporaire force("VIREOL_CONFINEMENT", valeur);
    for (const auto& attaque : attaques) {
      SCOPED_TRACE(nom_mode + " : " + attaque.nom);
      script(outils, "qpdf/qpdf", attaque.corps);
      const auto refuse = [&](const ResultatVide& r) {
        ASSERT_FALSE(r.ok());
        if (!attaque.le_systeme_peut_refuser || r.erreur() == refus_produit()) {
          EXPECT_EQ(r.erreur(), refus_produit()) << afficher_erreur(r.erreur());
        } else if (!r.erreur().est_echec()) {
          EXPECT_EQ(afficher_erreur(r.erreur()), "aucune sortie produite");
        }
      };
      // A job's output, written through its temporary name.
      const fs::path destination = utilisateur / ("sortie-" + std::to_string(++n) + ".txt");
      refuse(ecrire_sortie(tests::HorsTache(), destination,
                           [&](const fs::path& temporaire) -> ResultatVide {
                             ESSAYER(lancer_binaire(hors_tache, "qpdf",
                                                    {source.string(), temporaire.string()},
                                                    {.lectures = {source}, .sorties = {temporaire}}));
                             return {};
                           }));
      // A file the run makes beside the user's (confined, written in the run's folder first).
      if (valeur != "aucun") {
        const fs::path place = utilisateur / ("place-" + std::to_string(n) + ".txt");
        auto r = lancer_binaire(hors_tache, "qpdf", {source.string(), place.string()},
                                {.lectures = {source}, .sorties = {place}});
        refuse(r.ok() ? ResultatVide() : ResultatVide(echec(std::move(r).erreur())));
      }
      // The user's files are as they were, and nothing else is beside them.
      EXPECT_EQ(utilisateur.entrees(), (std::vector<std::string>{".ssh", "doc.txt"}));
      EXPECT_EQ(tests::lire_fichier(cle), "CANARI-CLE-PRIVEE");
      EXPECT_EQ(mode_de(cle), 0600u);
      EXPECT_EQ(mode_de(source), 0600u);
    }
    // The same stand-in writing a file of its own: that one is taken.
    SCOPED_TRACE(nom_mode + " : fichier ordinaire");
    script(outils, "qpdf/qpdf", "cat \"$1\" > \"$2\"");
    const fs::path destination = utilisateur / ("bonne-" + std::to_string(++n) + ".txt");
    auto r = ecrire_sortie(tests::HorsTache(), destination, [&](const fs::path& t) -> ResultatVide {
      ESSAYER(lancer_binaire(hors_tache, "qpdf", {source.string(), t.string()},
                            {.lectures = {source}, .sorties = {t}}));
      return {};
    });
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    EXPECT_EQ(tests::lire_fichier(destination), "texte du document");
    fs::remove(destination);
  }
}

}  // namespace
}  // namespace vireol
