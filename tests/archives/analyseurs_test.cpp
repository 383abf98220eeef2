// The parse programs seen from Vireol's side: whatever they do with a hostile file, what reaches
// the user is a refusal naming the file, and nothing of theirs is kept.
#include "moteurs/analyse/analyseurs.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archives/aides.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "moteurs/archives/archives.hpp"
#include "moteurs/documents/odf_liens.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;

// A stand-in for vireol-analyse in front of the real one: its shell lines, "$dossier" standing
// for the folder it is given to write (the last argument of odf, the third of extraire).
void remplacant(const DossierTemporaire& d, const std::string& lignes) {
  const fs::path programme = d.ecrire(
      "modules/vireol-analyse",
      "#!/bin/sh\nif [ \"$1\" = odf ]; then dossier=$3; else dossier=$4; fi\n" + lignes + "\n");
  fs::permissions(programme, fs::perms::owner_all);
}

// Its ends that give no answer: crashed, stopped by its limits (processor time, memory), an
// answer that is none, a link left where it writes. Both an archive's extraction and a document's
// link pass are refused in words naming the user's file; the output folder and the document stay
// as they were.
TEST(Analyseurs, FinsSansReponseRefusentLeFichier) {
  DossierTemporaire d;
  // The stand-in never reads it.
  d.ecrire("x.zip", "PK");
  const std::string document = "<office:document-content/>";
  const fs::path ods = d.ecrire("y.ods", document);
  const std::string lien =
      "ln -s /etc/passwd \"$dossier/a.txt\"; ln -s /etc/passwd \"$dossier/document\"; ";
  struct Cas {
    std::string lignes;
    std::string archive, odf;  // what follows the file's name
  };
  const Cas cas[] = {
      {"kill -SEGV $$", " est une archive incomplète ou illisible",
       " n'est pas un document lisible"},
      {"kill -XCPU $$", " est trop grand pour être converti", " est trop grand pour être converti"},
      {"exit 4", " est trop grand pour être converti", " est trop grand pour être converti"},
      {"echo '[1]'", " est une archive incomplète ou illisible", " n'est pas un document lisible"},
      {lien + "echo '{\"ignores\": [0, 0, 0, 0, 0], \"reecrit\": true}'",
       " : le programme a produit un lien ou un fichier spécial, qui n'est pas gardé",
       " : le programme a produit un lien ou un fichier spécial, qui n'est pas gardé"},
  };
  VariableTemporaire modules("VIREOL_MODULES", (d / "modules").string());
  for (const Cas& c : cas) {
    remplacant(d, c.lignes);
    fs::remove_all(d / "sortie");
    fs::create_directories(d / "sortie");
    const auto extrait = extraire_dans_dossier(hors_tache, d / "x.zip", d / "sortie");
    ASSERT_FALSE(extrait.ok()) << c.lignes;
    EXPECT_NE(afficher_erreur(extrait.erreur()).find("x.zip" + c.archive), std::string::npos)
        << afficher_erreur(extrait.erreur());
    EXPECT_TRUE(fs::is_empty(d / "sortie")) << c.lignes;

    const auto passe = neutraliser_liens_odf(hors_tache, ods);
    ASSERT_FALSE(passe.ok()) << c.lignes;
    EXPECT_NE(afficher_erreur(passe.erreur()).find("y.ods" + c.odf), std::string::npos)
        << afficher_erreur(passe.erreur());
    EXPECT_EQ(lire_fichier(ods), document);
    EXPECT_EQ(d.entrees(), (std::vector<std::string>{"modules", "sortie", "x.zip", "y.ods"}));
  }
}

// Each run is held to its own limits of address space (KiB, as the shell tells them) and
// processor time: the stand-in answers only when they are the ones declared for it.
TEST(Analyseurs, ChaqueRunTenuASesLimites) {
  DossierTemporaire d;
  d.ecrire("x.zip", "PK");
  const fs::path ods = d.ecrire("y.ods", "<office:document-content/>");
  VariableTemporaire modules("VIREOL_MODULES", (d / "modules").string());
  remplacant(d, "if [ $1 = odf ]; then attendu=\"" + std::to_string(limite_memoire_odf >> 10) +
                    " " + std::to_string(limite_temps_odf) + "\"; else attendu=\"" +
                    std::to_string(limite_memoire_extraction >> 10) + " " +
                    std::to_string(limite_temps_extraction) +
                    "\"; fi\n"
                    "[ \"$(ulimit -v) $(ulimit -t)\" = \"$attendu\" ] || exit 9\n"
                    "echo '{\"ignores\": [0, 0, 0, 0, 0], \"reecrit\": false}'");
  fs::create_directories(d / "sortie");
  const auto extrait = extraire_dans_dossier(hors_tache, d / "x.zip", d / "sortie");
  EXPECT_TRUE(extrait.ok()) << afficher_erreur(extrait.erreur());
  const auto passe = neutraliser_liens_odf(hors_tache, ods);
  EXPECT_TRUE(passe.ok()) << afficher_erreur(passe.erreur());
}

// An answer that is valid JSON but larger than Vireol keeps (its own bound, and the runner's far
// above it): the user's file is refused in words naming it, nothing is parsed or taken. Just under
// the bound, the same answer is taken.
TEST(Analyseurs, ReponseTropGrandeRefuseLeFichier) {
  DossierTemporaire d;
  d.ecrire("x.zip", "PK");
  const std::string document = "<office:document-content/>";
  const fs::path ods = d.ecrire("y.ods", document);
  VariableTemporaire modules("VIREOL_MODULES", (d / "modules").string());
  const size_t bornes[] = {taille_max_reponse_analyseur - 1024, taille_max_reponse_analyseur + 1,
                           size_t{65} << 20};
  for (const size_t remplissage : bornes) {
    const bool gardee = remplissage < taille_max_reponse_analyseur;
    const std::string octets = std::to_string(remplissage);
    remplacant(d, "printf '{\"ignores\": [0, 0, 0, 0, 0], \"reecrit\": false, \"r\": \"'\n"
                  "head -c " + octets + " /dev/zero | tr '\\0' a\nprintf '\"}'");
    fs::remove_all(d / "sortie");
    fs::create_directories(d / "sortie");
    const auto extrait = extraire_dans_dossier(hors_tache, d / "x.zip", d / "sortie");
    const auto passe = neutraliser_liens_odf(hors_tache, ods);
    if (gardee) {
      EXPECT_TRUE(extrait.ok()) << afficher_erreur(extrait.erreur());
      EXPECT_TRUE(passe.ok()) << afficher_erreur(passe.erreur());
      continue;
    }
    ASSERT_FALSE(extrait.ok()) << remplissage;
    EXPECT_EQ(afficher_erreur(extrait.erreur()), "x.zip : le résultat est trop grand");
    EXPECT_TRUE(fs::is_empty(d / "sortie"));
    ASSERT_FALSE(passe.ok()) << remplissage;
    EXPECT_EQ(afficher_erreur(passe.erreur()), "y.ods : le résultat est trop grand");
    EXPECT_EQ(lire_fichier(ods), document);
    EXPECT_EQ(d.entrees(), (std::vector<std::string>{"modules", "sortie", "x.zip", "y.ods"}));
  }
}

}  // namespace
}  // namespace vireol::tests
