/*
 * Follows an output from its reserved name to its final content. A writer callback is given a
 * path, fills it and returns success or an error, after which the output is either put in place or
 * cleared away. A file is written under a temporary name beside the reserved one and then renamed
 * onto it, while a folder is filled where it stands. Some tests reserve the name themselves and
 * call ecrire_sortie; others use creer_sortie_convertie or creer_sortie_dossier, which choose a
 * free name and return the paths made. Each test works in its own DossierTemporaire, whose listing
 * shows up stray reservations and temporary files.
 */
#include "nommage/sortie.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "nommage/noms.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::lire_fichier;

// Opening truncates an existing file in place, so it stays the same file with new bytes;
// NomReserveRepris relies on this to differ from a removal followed by a new file. The unnamed
// stream closes at the end of the statement, so the content is written out before a writer
// returns.
void ecrire(const fs::path& chemin, const std::string& contenu) {
  std::ofstream(chemin, std::ios::binary) << contenu;
}

// A writer that records the path it was given and writes the content there.
Ecrivain ecrivain_qui_ecrit(std::string contenu, fs::path* recu = nullptr) {
  // The content is captured by value because the writer runs after this function has returned;
  // `recu` is a bare pointer, so the path it names must outlive the writer's run.
  return [contenu, recu](const fs::path& p) -> ResultatVide {
    if (recu) *recu = p;
    ecrire(p, contenu);
    return {};
  };
}

TEST(EcrireSortie, FichierEcritSousLeNomTemporairePuisRenomme) {
  struct Cas {
    const char* destination;
    const char* temporaire;
  };
  // The tag goes before the extension, and ".tar.gz" counts as one extension: "x Compressé.tar.gz"
  // gives "x Compressé.vireol-tmp.tar.gz", not "x Compressé.tar.vireol-tmp.gz". Without an
  // extension it goes at the end, and bytes that are not UTF-8 must come through unchanged.
  const Cas cas[] = {
      {"rapport Fusionné.pdf", "rapport Fusionné.vireol-tmp.pdf"},
      {"x Compressé.tar.gz", "x Compressé.vireol-tmp.tar.gz"},
      {"y.tgz", "y.vireol-tmp.tgz"},
      {"LISEZMOI", "LISEZMOI.vireol-tmp"},
      {"\xFF\xFE.pdf", "\xFF\xFE.vireol-tmp.pdf"},
  };
  for (const auto& c : cas) {
    DossierTemporaire t;
    const fs::path destination = t.ecrire(c.destination, "");
    fs::path recu;
    bool reserve_present = false;
    auto r = ecrire_sortie(tests::HorsTache(), destination, [&](const fs::path& p) -> ResultatVide {
      recu = p;
      // Looked up while the writer runs, since after the rename the name exists in any case and
      // would prove nothing about the reservation.
      reserve_present = fs::exists(destination);
      ecrire(p, "contenu");
      return {};
    });
    ASSERT_TRUE(r.ok()) << c.destination;
    EXPECT_EQ(recu, t / c.temporaire);
    EXPECT_TRUE(reserve_present);
    EXPECT_EQ(lire_fichier(t / c.destination), "contenu");
    // A single entry shows that the temporary file was renamed and not copied and left behind.
    EXPECT_EQ(t.entrees(), std::vector<std::string>{c.destination});
  }
}

TEST(EcrireSortie, EchecsNeLaissentRien) {
  struct Cas {
    const char* nom;
    Ecrivain ecrivain;
    std::string message;
  };
  // A writer that reports success without creating a file is still a failure, with its own
  // message. When the writer itself fails, its error is passed on as it is, whether or not it had
  // begun to write.
  const Cas cas[] = {
      {"rien écrit",
       [](const fs::path&) -> ResultatVide { return {}; },
       "aucune sortie produite"},
      {"écrit puis échoue",
       [](const fs::path& p) -> ResultatVide {
         ecrire(p, "partiel");
         return echec(Erreur::echec("ffmpeg", "boum\n", 1));
       },
       "ffmpeg a échoué (code 1) : boum"},
      {"échoue sans écrire",
       [](const fs::path&) -> ResultatVide { return echec(Erreur::non_pris_en_charge("x")); },
       "non pris en charge : x"},
  };
  for (const auto& c : cas) {
    DossierTemporaire t;
    auto reserve = nom_libre(t / "film Coupé.mp4", false);
    ASSERT_TRUE(reserve.ok());
    auto r = ecrire_sortie(tests::HorsTache(), reserve.valeur(), c.ecrivain);
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(afficher_erreur(r.erreur()), c.message) << c.nom;
    // Empty means that the reservation of "film Coupé.mp4" went as well as the partial temporary
    // file.
    EXPECT_TRUE(t.entrees().empty()) << c.nom;
  }
}

TEST(EcrireSortie, FichierTemporaireVideEstUneSortie) {
  DossierTemporaire t;
  auto reserve = nom_libre(t / "vide.txt", false);
  ASSERT_TRUE(reserve.ok());
  // What counts is that the temporary file exists, not its size: writing "" creates it, unlike the
  // writer above that creates nothing.
  ASSERT_TRUE(ecrire_sortie(tests::HorsTache(), reserve.valeur(), ecrivain_qui_ecrit("")).ok());
  EXPECT_EQ(t.entrees(), std::vector<std::string>{"vide.txt"});
  EXPECT_EQ(fs::file_size(t / "vide.txt"), 0u);
}

// A file already named like the temporary file belongs to someone else: it is
// neither overwritten, nor put in place of the output, nor removed on failure.
TEST(EcrireSortie, FichierPortantLeNomTemporaireIntact) {
  DossierTemporaire t;
  t.ecrire("a.vireol-tmp.pdf", "à moi");
  {
    auto reserve = nom_libre(t / "a.pdf", false);
    ASSERT_TRUE(reserve.ok());
    // This writer creates nothing, so the other file must not be taken for its output just because
    // it bears the usual temporary name.
    auto r = ecrire_sortie(tests::HorsTache(), reserve.valeur(),
                           [](const fs::path&) -> ResultatVide { return {}; });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(afficher_erreur(r.erreur()), "aucune sortie produite");
  }
  {
    // The failure above gave the name back, so "a.pdf" can be reserved a second time without a
    // number.
    auto reserve = nom_libre(t / "a.pdf", false);
    ASSERT_TRUE(reserve.ok());
    fs::path recu;
    ASSERT_TRUE(
        ecrire_sortie(tests::HorsTache(), reserve.valeur(), ecrivain_qui_ecrit("nouveau", &recu))
            .ok());
    EXPECT_EQ(recu, t / "a.vireol-tmp 2.pdf");
    EXPECT_EQ(lire_fichier(t / "a.pdf"), "nouveau");
  }
  EXPECT_EQ(lire_fichier(t / "a.vireol-tmp.pdf"), "à moi");
  EXPECT_EQ(t.entrees(), (std::vector<std::string>{"a.pdf", "a.vireol-tmp.pdf"}));
}

// While the job runs, another program of the user's writes under the reserved output name, puts
// another file there or removes it: what it left is never removed nor overwritten, and the
// output is kept only where the reserved name was still free.
TEST(EcrireSortie, NomReserveRepris) {
  struct Cas {
    const char* nom;
    std::function<void(const fs::path&)> ailleurs;  // done to the reserved name mid-job
    bool ecrit;                                     // the job's writer succeeds
    std::optional<std::string> reste;               // what the reserved name holds after
    bool ok;
  };
  const auto notes = [](const fs::path& p) { ecrire(p, "mes notes"); };
  // The newcomer has the same name and the same zero size as the reservation, so neither is enough
  // to tell them apart.
  const auto autre_vide = [](const fs::path& p) {
    fs::remove(p);
    ecrire(p, "");
  };
  const auto retire = [](const fs::path& p) { fs::remove(p); };
  // The last two cases leave the name free: a successful job puts "sortie" there, a failed one
  // leaves nothing. In the first four the name is taken, so even a successful job ends in an
  // error.
  const Cas cas[] = {
      {"écrit, le travail échoue", notes, false, "mes notes", false},
      {"écrit, le travail réussit", notes, true, "mes notes", false},
      {"un autre fichier vide, le travail échoue", autre_vide, false, "", false},
      {"un autre fichier vide, le travail réussit", autre_vide, true, "", false},
      {"retiré, le travail réussit", retire, true, "sortie", true},
      {"retiré, le travail échoue", retire, false, std::nullopt, false},
  };
  for (const auto& c : cas) {
    DossierTemporaire t;
    auto reserve = nom_libre(t / "son.mp3", false);
    ASSERT_TRUE(reserve.ok());
    auto r = ecrire_sortie(tests::HorsTache(), reserve.valeur(),
                           [&](const fs::path& p) -> ResultatVide {
                             // Done before the writer returns, so the change is already there when
                             // ecrire_sortie comes to put the output in place or clean up.
                             c.ailleurs(reserve.valeur());
                             ecrire(p, "sortie");
                             if (!c.ecrit) return echec(Erreur::io("boum"));
                             return {};
                           });
    EXPECT_EQ(r.ok(), c.ok) << c.nom;
    // Only a job whose writer succeeded gets this message; otherwise the error is the writer's
    // own.
    if (!r.ok() && c.ecrit) {
      EXPECT_EQ(afficher_erreur(r.erreur()),
                "son.mp3 a été écrit par un autre programme pendant le travail : il est gardé "
                "tel quel")
          << c.nom;
    }
    // An empty string means an empty file must remain, nullopt that no file may. The listing also
    // proves that the job's temporary file is gone after a refusal.
    if (c.reste) {
      EXPECT_EQ(lire_fichier(t / "son.mp3"), *c.reste) << c.nom;
      EXPECT_EQ(t.entrees(), std::vector<std::string>{"son.mp3"}) << c.nom;
    } else {
      EXPECT_TRUE(t.entrees().empty()) << c.nom;
    }
  }
}

TEST(EcrireSortie, DossierRempliSurPlaceOuRetireAvecSonContenu) {
  DossierTemporaire t;
  auto reserve = nom_libre(t / "film Clips", true);
  ASSERT_TRUE(reserve.ok());
  auto r =
      ecrire_sortie(tests::HorsTache(), reserve.valeur(), [&](const fs::path& p) -> ResultatVide {
        // A folder has no temporary name: the writer gets the reserved path itself, already
        // created, and can write in it at once.
        EXPECT_EQ(p, reserve.valeur());
        ecrire(p / "clip 1.mp4", "1");
        fs::create_directory(p / "sous");
        ecrire(p / "sous" / "clip 2.mp4", "2");
        return echec(Erreur::echec("ffmpeg", "", 1));
      });
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_echec());
  // The failed folder goes with everything the writer put in it, sub-folder included, which frees
  // the name for the reservation below.
  EXPECT_TRUE(t.entrees().empty());

  reserve = nom_libre(t / "film Clips", true);
  ASSERT_TRUE(reserve.ok());
  ASSERT_TRUE(
      ecrire_sortie(tests::HorsTache(), reserve.valeur(), [](const fs::path& p) -> ResultatVide {
        ecrire(p / "clip 1.mp4", "1");
        return {};
      }).ok());
  EXPECT_EQ(lire_fichier(t / "film Clips" / "clip 1.mp4"), "1");
}

TEST(CreerSortieConvertie, NommeApresLEntreeEtNeTouchePasLExistant) {
  DossierTemporaire t;
  auto entree = t.ecrire("rapport.docx", "docx");
  t.ecrire("rapport.pdf", "ancien");
  auto r = creer_sortie_convertie(tests::HorsTache(), entree, "pdf", ecrivain_qui_ecrit("pdf"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur(), std::vector<fs::path>{t / "rapport 2.pdf"});
  EXPECT_EQ(lire_fichier(t / "rapport 2.pdf"), "pdf");
  EXPECT_EQ(lire_fichier(t / "rapport.pdf"), "ancien");

  auto zip = t.ecrire("photos.zip", "zip");
  fs::path recu;
  auto gz = creer_sortie_convertie(tests::HorsTache(), zip, "gz", ecrivain_qui_ecrit("tgz", &recu));
  ASSERT_TRUE(gz.ok());
  // Converting to "gz" yields a ".tar.gz" name, and the number goes before the whole of it: the
  // second run gives "photos 2.tar.gz", not "photos.tar 2.gz".
  EXPECT_EQ(gz.valeur(), std::vector<fs::path>{t / "photos.tar.gz"});
  EXPECT_EQ(recu, t / "photos.vireol-tmp.tar.gz");
  gz = creer_sortie_convertie(tests::HorsTache(), zip, "gz", ecrivain_qui_ecrit("tgz"));
  ASSERT_TRUE(gz.ok());
  EXPECT_EQ(gz.valeur(), std::vector<fs::path>{t / "photos 2.tar.gz"});
}

TEST(CreerSortieConvertie, EchecsDeReservationEtDEcriture) {
  DossierTemporaire t;
  bool lance = false;
  // The parent folder does not exist, so the reservation fails first and the writer must never be
  // started.
  auto r = creer_sortie_convertie(tests::HorsTache(), t / "absent" / "a.srt", "vtt",
                                  [&](const fs::path&) {
                                    lance = true;
                                    return ResultatVide{};
                                  });
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est_io());
  EXPECT_EQ(afficher_erreur(r.erreur()), "No such file or directory (os error 2)");
  EXPECT_FALSE(lance);

  auto entree = t.ecrire("a.srt", "srt");
  r = creer_sortie_convertie(tests::HorsTache(), entree, "vtt",
                             [](const fs::path& p) -> ResultatVide {
                               ecrire(p, "partiel");
                               return echec(Erreur::io("disque plein"));
                             });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "disque plein");
  EXPECT_EQ(t.entrees(), std::vector<std::string>{"a.srt"});
}

// The outputs of a job part are noted in its own batch whichever thread writes them: they stay
// only when the part and the job around it are both kept.
TEST(EcrireSortie, SortiesNoteesDansLeLotDeLaPartieDepuisUnAutreFil) {
  struct Cas {
    bool partie_gardee, tache_gardee, restent;
  };
  // The third case is the telling one: keeping the part is not enough, as its outputs still depend
  // on the job around it.
  for (const Cas c : {Cas{true, true, true}, Cas{false, true, false}, Cas{true, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.partie_gardee << c.tache_gardee);
    DossierTemporaire t;
    ecrire(t / "a.srt", "1");
    // Declared outside both contexts so that the paths can still be checked once the part, then
    // the job, have ended.
    fs::path fichier, dossier;
    {
      ContexteTache tache(NumeroTache(7));
      {
        ContexteTache partie(tache, {t / "a.srt"});
        // Joined at once, so nothing runs in parallel: the point is that the writing thread is not
        // the one that made the contexts, and the batch must be found through `partie`.
        std::thread([&] {
          fichier = creer_sortie_convertie(partie, t / "a.srt", "vtt", ecrivain_qui_ecrit("v"))
                        .valeur()
                        .front();
          dossier = creer_sortie_dossier(partie, t / "a Clips",
                                         [](const fs::path& p) {
                                           ecrire(p / "1.mp4", "1");
                                           return ResultatVide();
                                         })
                        .valeur()
                        .front();
        }).join();
        // Both outputs exist before anything is kept, so their absence later comes from the
        // batches and not from a failed write.
        EXPECT_TRUE(fs::exists(fichier) && fs::exists(dossier / "1.mp4"));
        if (c.partie_gardee) partie.lot().garder();
      }
      if (c.tache_gardee) tache.lot().garder();
    }
    EXPECT_EQ(fs::exists(fichier), c.restent);
    EXPECT_EQ(fs::exists(dossier), c.restent);
  }
}

TEST(CreerSortieDossier, NumeroteLeDossier) {
  DossierTemporaire t;
  // The first pass leaves "film Clips" in place, which forces the second, asking for the same
  // name, to take "film Clips 2".
  for (const char* attendu : {"film Clips", "film Clips 2"}) {
    auto r = creer_sortie_dossier(tests::HorsTache(), t / "film Clips",
                                  [](const fs::path& p) -> ResultatVide {
                                    ecrire(p / "1.mp4", "1");
                                    return {};
                                  });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.valeur(), std::vector<fs::path>{t / attendu});
    EXPECT_TRUE(fs::is_regular_file(t / attendu / "1.mp4"));
  }
  auto r = creer_sortie_dossier(tests::HorsTache(), t / "x", [](const fs::path&) -> ResultatVide {
    return echec(Erreur::io("non"));
  });
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(fs::exists(t / "x"));
}

}  // namespace
}  // namespace vireol
