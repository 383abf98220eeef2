#include "nommage/reservations.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "commun/fixtures.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::lire_fichier;

std::string hex(const std::string& octets) {
  static const char chiffres[] = "0123456789abcdef";
  std::string t;
  for (unsigned char c : octets) {
    t += chiffres[c >> 4];
    t += chiffres[c & 15];
  }
  return t;
}

struct stat identite(const fs::path& chemin) {
  struct stat etat{};
  EXPECT_EQ(::lstat(chemin.c_str(), &etat), 0) << chemin;
  return etat;
}

EntreeJournal entree(GenreReservation genre, const fs::path& chemin) {
  auto etat = identite(chemin);
  return EntreeJournal{genre, chemin, true, etat.st_dev, etat.st_ino};
}

TEST(JournalReservations, LectureDesLignes) {
  const std::string texte =
      "R 1 F " + hex("/a/film.webm") + "\n" +   // reserved and identified
      "I 1 2049 77\n" +
      "R 2 T " + hex("/a/film.vireol-tmp.webm") + "\n" +
      "I 2 2049 78\n" +
      "U 2\n" +                                  // freed for the writer, not seen again
      "R 3 W " + hex("/tmp/vireol-travail-9-0") + "\n" +
      "I 3 2049 79\n" +
      "D 3\n" +                                  // dropped
      "R 4 S " + hex("/a/film Clips") + "\n" +  // announced, never identified
      "R 5 X " + hex("/a/x") + "\n" +           // unknown kind
      "I 9 1 1\n" +                              // unknown number
      "R 6 F zz\n" +                             // not hexadecimal
      "R 7 F " + hex("/a/coupe") + "\nI 7 2049";  // cut short by the crash
  const auto entrees = lire_journal(texte);
  ASSERT_EQ(entrees.size(), 4u);
  EXPECT_EQ(entrees[0].chemin, "/a/film.webm");
  EXPECT_EQ(entrees[0].genre, GenreReservation::Finale);
  EXPECT_TRUE(entrees[0].identifiee);
  EXPECT_EQ(entrees[0].peripherique, 2049u);
  EXPECT_EQ(entrees[0].inode, 77u);
  EXPECT_EQ(entrees[1].genre, GenreReservation::Temporaire);
  EXPECT_FALSE(entrees[1].identifiee);
  EXPECT_EQ(entrees[2].chemin, "/a/film Clips");
  EXPECT_FALSE(entrees[2].identifiee);
  EXPECT_EQ(entrees[3].chemin, "/a/coupe");
  EXPECT_FALSE(entrees[3].identifiee);
}

// Only what is still exactly what the dead process left is removed.
TEST(JournalReservations, NettoyageSeulementDeCeQuiEstResteTelQuel) {
  DossierTemporaire d;
  auto vide = d.ecrire("film.webm", "");
  auto rempli = d.ecrire("rempli.webm", "");
  auto e_rempli = entree(GenreReservation::Finale, rempli);
  d.ecrire("rempli.webm", "octets de l'utilisateur");
  auto remplace = d.ecrire("remplace.webm", "");
  auto e_remplace = entree(GenreReservation::Finale, remplace);
  fs::remove(remplace);
  d.ecrire("autre", "");  // takes another inode before the name comes back
  d.ecrire("remplace.webm", "");
  auto tmp = d.ecrire("film.vireol-tmp.webm", "moitié");
  auto travail = d / "vireol-travail-1-0";
  fs::create_directories(travail / "sous");
  d.ecrire("vireol-travail-1-0/sous/f", "x");
  auto lien = d / "lien.webm";
  fs::create_symlink(vide, lien);
  auto e_lien = entree(GenreReservation::Finale, vide);
  e_lien.chemin = lien;

  struct Cas {
    const char* quoi;
    EntreeJournal e;
    bool retire;
  };
  auto autre_peripherique = entree(GenreReservation::Finale, vide);
  autre_peripherique.peripherique += 1;
  auto autre_inode = entree(GenreReservation::Temporaire, tmp);
  autre_inode.inode += 1;
  auto non_identifiee = entree(GenreReservation::Temporaire, tmp);
  non_identifiee.identifiee = false;
  auto genre_faux = entree(GenreReservation::Temporaire, travail);  // a folder is no temporary
  const Cas cas[] = {
      {"autre périphérique", autre_peripherique, false},
      {"autre inode", autre_inode, false},
      {"jamais identifiée", non_identifiee, false},
      {"nom final rempli entre-temps", e_rempli, false},
      {"nom final remplacé", e_remplace, false},
      {"lien posé à la place", e_lien, false},
      {"dossier noté comme temporaire", genre_faux, false},
      {"absente", EntreeJournal{GenreReservation::Finale, d / "absent", true, 1, 1}, false},
      {"nom final vide", entree(GenreReservation::Finale, vide), true},
      {"temporaire", entree(GenreReservation::Temporaire, tmp), true},
      {"dossier de travail", entree(GenreReservation::DossierTravail, travail), true},
  };
  for (const auto& c : cas) EXPECT_EQ(nettoyer_entree(c.e), c.retire) << c.quoi;
  EXPECT_FALSE(fs::exists(vide));
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_FALSE(fs::exists(travail));
  EXPECT_EQ(lire_fichier(rempli), "octets de l'utilisateur");
  EXPECT_TRUE(fs::exists(remplace));
  EXPECT_TRUE(fs::is_symlink(lien));
}

// The journal follows the reservations of an output while it is written, so that a crash in the
// middle leaves entries the next start acts on; a dead journal is cleaned and removed, a living
// one (locked) is left alone.
TEST(JournalReservations, EcritureJournaliseeEtJournalMortNettoye) {
  DossierTemporaire etat, sorties, morts;
  ASSERT_TRUE(ouvrir_journal(etat.chemin()).ok());
  auto journal_vivant = [&] {
    for (auto& e : fs::directory_iterator(etat.chemin()))
      if (e.path().extension() == ".journal") return e.path();
    return fs::path();
  };
  const fs::path mien = journal_vivant();
  ASSERT_FALSE(mien.empty());
  EXPECT_EQ(fs::status(etat.chemin()).permissions() & fs::perms::all, fs::perms::owner_all);

  auto destination = sorties / "film.webm";
  std::ofstream(destination).close();
  const auto d_id = annoncer_reservation(GenreReservation::Finale, destination);
  identifier_reservation(d_id);
  std::string au_milieu;
  fs::path temporaire, dossier_travail;
  auto r = ecrire_sortie(destination, [&](const fs::path& p) -> ResultatVide {
    temporaire = p;
    auto travail = creer_dossier_travail();
    if (!travail.ok()) return echec(travail.erreur());
    dossier_travail = travail.valeur().chemin();
    std::ofstream(p) << "moitié";
    identifier_en_attente();
    au_milieu = lire_fichier(mien);
    return echec(Erreur::io("arrêté"));
  });
  ASSERT_FALSE(r.ok());
  // Everything was dropped.
  for (const auto& e : lire_journal(lire_fichier(mien)))
    EXPECT_TRUE(e.chemin != destination && e.chemin != temporaire && e.chemin != dossier_travail)
        << e.chemin;

  // Other tests of this process may have left reservations of their own: only ours are looked at.
  std::vector<EntreeJournal> entrees;
  for (auto& e : lire_journal(au_milieu))
    if (e.chemin.parent_path() == sorties.chemin() || e.chemin == dossier_travail)
      entrees.push_back(e);
  ASSERT_EQ(entrees.size(), 3u);
  EXPECT_EQ(entrees[0].chemin, destination);
  EXPECT_EQ(entrees[1].chemin, temporaire);
  EXPECT_EQ(entrees[1].genre, GenreReservation::Temporaire);
  EXPECT_TRUE(entrees[1].identifiee);
  EXPECT_EQ(entrees[2].chemin, dossier_travail);
  EXPECT_EQ(entrees[2].genre, GenreReservation::DossierTravail);

  // The same state as after a crash: the files are back, the journal is a dead process's.
  std::ofstream(destination).close();
  std::ofstream(temporaire) << "moitié";
  fs::create_directory(dossier_travail);
  std::string recree;
  int n = 0;
  const std::vector<std::pair<fs::path, char>> laisses{
      {destination, 'F'}, {temporaire, 'T'}, {dossier_travail, 'W'}};
  for (const auto& [chemin, genre] : laisses) {
    auto etat_fichier = identite(chemin);
    ++n;
    recree += "R " + std::to_string(n) + ' ' + genre + ' ' + hex(chemin.native()) + "\nI " +
              std::to_string(n) + ' ' + std::to_string(etat_fichier.st_dev) + ' ' +
              std::to_string(etat_fichier.st_ino) + '\n';
  }
  morts.ecrire("reservations-1-1.journal", recree);
  EXPECT_EQ(nettoyer_journaux_morts(morts.chemin()), 3u);
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_FALSE(fs::exists(temporaire));
  EXPECT_FALSE(fs::exists(dossier_travail));
  EXPECT_FALSE(fs::exists(morts / "reservations-1-1.journal"));
  // A journal whose process still lives holds its lock: it is passed over.
  EXPECT_EQ(nettoyer_journaux_morts(etat.chemin()), 0u);
  EXPECT_TRUE(fs::exists(mien));

  // Quitting removes what is still reserved, then the journal goes.
  auto oublie = sorties / "oublié.webm";
  std::ofstream(oublie).close();
  identifier_reservation(annoncer_reservation(GenreReservation::Finale, oublie));
  nettoyer_reservations_vivantes();
  EXPECT_FALSE(fs::exists(oublie));
  fermer_journal();
  EXPECT_FALSE(fs::exists(mien));
  (void)d_id;
}

}  // namespace
}  // namespace vireol
