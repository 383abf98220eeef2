#include "nommage/droits.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;

mode_t mode_de(const fs::path& chemin) {
  struct stat etat{};
  EXPECT_EQ(::lstat(chemin.c_str(), &etat), 0) << chemin;
  return etat.st_mode & 07777;
}

// The process's umask as the program sets it, the user's being 022; put back at the end.
class CreationsPrivees : public ::testing::Test {
 protected:
  void SetUp() override {
    avant_ = ::umask(022);
    rendre_creations_privees();
  }
  void TearDown() override { ::umask(avant_); }
  mode_t avant_ = 0;
};

// What a job writes is its owner's alone until it is complete (the reserved name, the temporary,
// a folder being filled); then a file gets the default of the user's umask, never more open than
// its source.
TEST_F(CreationsPrivees, SortiesPriveesPendantLEcriturePuisAuModeDeLaSource) {
  ASSERT_EQ(masque_utilisateur(), 022u);
  DossierTemporaire d;
  struct Cas {
    mode_t source;
    mode_t fichier;
    mode_t dossier;
    mode_t executable;
  };
  for (const Cas c : {Cas{0600, 0600, 0700, 0700}, Cas{0640, 0640, 0750, 0750},
                      Cas{0644, 0644, 0755, 0755}, Cas{0666, 0644, 0755, 0755},
                      Cas{0604, 0604, 0705, 0705}}) {
    SCOPED_TRACE(testing::Message() << std::oct << c.source);
    const fs::path source = d.ecrire("secret.jpg", "octets");
    ASSERT_EQ(::chmod(source.c_str(), c.source), 0);
    tests::HorsTache hors_tache;
    ContexteTache partie(hors_tache, {source});

    const fs::path sortie = nom_libre(d / "secret Sans métadonnées.jpg", false).valeur();
    EXPECT_EQ(mode_de(sortie), 0600u);
    mode_t pendant = 0777;
    ASSERT_TRUE(ecrire_sortie(partie, sortie, [&](const fs::path& p) -> ResultatVide {
                  std::ofstream(p) << "converti";
                  pendant = mode_de(p);
                  return {};
                }).ok());
    EXPECT_EQ(pendant & 077, 0u);
    EXPECT_EQ(mode_de(sortie), c.fichier);

    const fs::path dossier = nom_libre(d / "secret Extrait", true).valeur();
    EXPECT_EQ(mode_de(dossier), 0700u);
    ASSERT_TRUE(ecrire_sortie(partie, dossier, [&](const fs::path& p) -> ResultatVide {
                  fs::create_directory(p / "sous");
                  std::ofstream(p / "sous" / "a.txt") << "a";
                  std::ofstream(p / "outil") << "#!/bin/sh";
                  ::chmod((p / "outil").c_str(), 0700);
                  fs::create_symlink("sous", p / "lien");
                  return {};
                }).ok());
    EXPECT_EQ(mode_de(dossier), c.dossier);
    EXPECT_EQ(mode_de(dossier / "sous"), c.dossier);
    EXPECT_EQ(mode_de(dossier / "sous" / "a.txt"), c.fichier);
    EXPECT_EQ(mode_de(dossier / "outil"), c.executable);
    fs::remove_all(dossier);
    fs::remove(sortie);
    fs::remove(source);
  }
  // Without a job's sources, the default as before.
  const fs::path libre = nom_libre(d / "libre.txt", false).valeur();
  ASSERT_TRUE(ecrire_sortie(tests::HorsTache(), libre, [](const fs::path& p) -> ResultatVide {
                std::ofstream(p) << "x";
                return {};
              }).ok());
  EXPECT_EQ(mode_de(libre), 0644u);
}

// A job of several sources (a merge): its output is no more open than any of them.
TEST_F(CreationsPrivees, PlusieursSourcesLaPlusFermeeLEmporte) {
  DossierTemporaire d;
  struct Cas {
    mode_t a, b, sortie;
  };
  for (const Cas c : {Cas{0600, 0644, 0600}, Cas{0644, 0640, 0640}, Cas{0640, 0604, 0600},
                      Cas{0644, 0644, 0644}}) {
    SCOPED_TRACE(testing::Message() << std::oct << c.a << " + " << c.b);
    const fs::path a = d.ecrire("a.pdf", "a"), b = d.ecrire("b.pdf", "b");
    ASSERT_EQ(::chmod(a.c_str(), c.a), 0);
    ASSERT_EQ(::chmod(b.c_str(), c.b), 0);
    tests::HorsTache hors_tache;
    ContexteTache partie(hors_tache, {a, b});
    const fs::path sortie = nom_libre(d / "fusion.pdf", false).valeur();
    ASSERT_TRUE(ecrire_sortie(partie, sortie, [](const fs::path& p) -> ResultatVide {
                  std::ofstream(p) << "fusion";
                  return {};
                }).ok());
    EXPECT_EQ(mode_de(sortie), c.sortie);
    fs::remove(sortie);
  }
}

}  // namespace
}  // namespace vireol
