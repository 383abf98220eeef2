#include "nommage/reservations.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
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

Horodatage naissance(const fs::path& chemin) {
  struct statx x{};
  EXPECT_EQ(::statx(AT_FDCWD, chemin.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &x), 0) << chemin;
  EXPECT_TRUE(x.stx_mask & STATX_BTIME) << "pas de date de naissance : " << chemin;
  return Horodatage{x.stx_btime.tv_sec, x.stx_btime.tv_nsec};
}

EntreeJournal entree(GenreReservation genre, const fs::path& chemin) {
  auto etat = identite(chemin);
  return EntreeJournal{genre, chemin, true, etat.st_dev, etat.st_ino, naissance(chemin)};
}

// The files and folders below a folder as sorted relative names ("d/" for folders).
std::vector<std::string> arbre(const fs::path& dossier) {
  std::vector<std::string> noms;
  for (auto it = fs::recursive_directory_iterator(dossier);
       it != fs::recursive_directory_iterator(); ++it)
    noms.push_back(fs::relative(it->path(), dossier).string() + (it->is_directory() ? "/" : ""));
  std::sort(noms.begin(), noms.end());
  return noms;
}

TEST(JournalReservations, LectureDesLignes) {
  const std::string texte =
      "R 1 F " + hex("/a/film.webm") + "\n" +   // reserved and identified
      "M 1 2049 77 1700000000 123\n" +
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
      "R 8 S " + hex("/a/ancien") + "\nI 8 2049 80\n" +  // an older journal: no birth time
      "R 10 S " + hex("/a/x Extrait") + "\nM 10 2049 81 1700000000 5\n" +
      "C 10 " + hex("d/a.txt") + " 2049 82 1700000001 6\n" +  // made by the job
      "N 10 " + hex("b/c.txt") + "\n" +                       // announced for a program
      "C 10 " + hex("court") + " 2049 83\n" +                 // malformed
      "C 1 " + hex("f") + " 2049 84 1700000001 7\n" +         // not an output folder
      "R 7 F " + hex("/a/coupe") + "\nI 7 2049";  // cut short by the crash
  const auto entrees = lire_journal(texte);
  ASSERT_EQ(entrees.size(), 6u);
  EXPECT_EQ(entrees[0].chemin, "/a/film.webm");
  EXPECT_EQ(entrees[0].genre, GenreReservation::Finale);
  EXPECT_TRUE(entrees[0].identifiee);
  EXPECT_EQ(entrees[0].peripherique, 2049u);
  EXPECT_EQ(entrees[0].inode, 77u);
  EXPECT_EQ(entrees[0].naissance, (Horodatage{1700000000, 123}));
  EXPECT_EQ(entrees[1].genre, GenreReservation::Temporaire);
  EXPECT_FALSE(entrees[1].identifiee);
  EXPECT_EQ(entrees[2].chemin, "/a/film Clips");
  EXPECT_FALSE(entrees[2].identifiee);
  EXPECT_EQ(entrees[3].chemin, "/a/coupe");
  EXPECT_FALSE(entrees[3].identifiee);
  EXPECT_EQ(entrees[4].chemin, "/a/ancien");
  EXPECT_TRUE(entrees[4].identifiee);
  EXPECT_FALSE(entrees[4].naissance);
  EXPECT_TRUE(entrees[0].creations.empty());
  ASSERT_EQ(entrees[5].creations.size(), 2u);
  EXPECT_EQ(entrees[5].creations[0].relatif, "d/a.txt");
  EXPECT_TRUE(entrees[5].creations[0].identifiee);
  EXPECT_EQ(entrees[5].creations[0].inode, 82u);
  EXPECT_EQ(entrees[5].creations[0].naissance, (Horodatage{1700000001, 6}));
  EXPECT_EQ(entrees[5].creations[1].relatif, "b/c.txt");
  EXPECT_FALSE(entrees[5].creations[1].identifiee);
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
  auto sans_naissance = entree(GenreReservation::Temporaire, tmp);    // an older journal's entry
  sans_naissance.naissance.reset();
  auto autre_naissance = entree(GenreReservation::DossierTravail, travail);  // inode handed again
  autre_naissance.naissance->nanosecondes ^= 1;
  const Cas cas[] = {
      {"autre périphérique", autre_peripherique, false},
      {"autre inode", autre_inode, false},
      {"jamais identifiée", non_identifiee, false},
      {"nom final rempli entre-temps", e_rempli, false},
      {"nom final remplacé", e_remplace, false},
      {"lien posé à la place", e_lien, false},
      {"dossier noté comme temporaire", genre_faux, false},
      {"sans date de naissance", sans_naissance, false},
      {"même inode, né à un autre instant", autre_naissance, false},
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

// A folder left by a dead job is emptied of what the job itself made in it (journalled as made,
// or under a name announced for a program), whenever anything else came; what the user put there
// stays, even saved while the job ran, and so does the folder, said in the clean-up's notes.
void dossier_vide_seulement_de_ce_que_la_tache_y_a_ecrit() {
  DossierTemporaire d, etat;
  const fs::path dossier = d / "big Extrait";
  const fs::path ancien = d.ecrire("ancien.txt", "fait avant la tâche");
  EXPECT_EXIT(
      {
        if (!ouvrir_journal(etat.chemin()).ok()) std::_Exit(3);
        const uint64_t n = annoncer_reservation(GenreReservation::DossierSortie, dossier);
        if (::mkdir(dossier.c_str(), 0700) != 0) std::_Exit(4);
        identifier_reservation(n);
        fs::create_directories(dossier / "sous" / "plus bas");
        noter_creation(dossier / "sous");
        d.ecrire("big Extrait/a.txt", "de la tâche");
        noter_creation(dossier / "a.txt");
        d.ecrire("big Extrait/sous/plus bas/b.txt", "de la tâche");
        noter_creation(dossier / "sous" / "plus bas" / "b.txt");
        // While the job runs, the user saves a note in the folder and moves an old file in.
        d.ecrire("big Extrait/pendant.txt", "à l'utilisateur");
        fs::rename(ancien, dossier / "sous" / "ancien.txt");
        // A job's file the user replaced with their own.
        d.ecrire("big Extrait/remplace.txt", "de la tâche");
        noter_creation(dossier / "remplace.txt");
        fs::remove(dossier / "remplace.txt");
        d.ecrire("big Extrait/remplace.txt", "à l'utilisateur");
        // A program's entries, their names announced first (the folders above them unlisted).
        annoncer_noms(dossier, {"prog/c.txt", "prog/vide"});
        fs::create_directories(dossier / "prog" / "vide");
        d.ecrire("big Extrait/prog/c.txt", "du programme");
        ::kill(::getpid(), SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // After the crash the user saves one more file in a sub-folder of the job's.
  d.ecrire("big Extrait/sous/plus bas/après.txt", "à l'utilisateur");

  EXPECT_EQ(nettoyer_journaux_morts(etat.chemin()), 0u);
  EXPECT_EQ(arbre(dossier),
            (std::vector<std::string>{"pendant.txt", "remplace.txt", "sous/", "sous/ancien.txt",
                                      "sous/plus bas/", "sous/plus bas/après.txt"}));
  EXPECT_EQ(lire_fichier(dossier / "remplace.txt"), "à l'utilisateur");
  const std::string notes = lire_fichier(etat / "nettoyage.txt");
  EXPECT_NE(notes.find("gardé : " + dossier.string()), std::string::npos) << notes;
  for (auto& e : fs::directory_iterator(etat.chemin()))
    EXPECT_NE(e.path().extension(), ".journal") << e.path();
}

// On the disk's file system and on tmpfs (/dev/shm), which both keep birth times.
TEST(JournalReservations, DossierVideSeulementDeCeQueLaTacheYAEcrit) {
  {
    SCOPED_TRACE(fs::temp_directory_path().string());
    dossier_vide_seulement_de_ce_que_la_tache_y_a_ecrit();
  }
  struct statfs fs_shm{};
  if (::statfs("/dev/shm", &fs_shm) != 0 || fs_shm.f_type != TMPFS_MAGIC) {
    ADD_FAILURE() << "/dev/shm n'est pas un tmpfs";
    return;
  }
  SCOPED_TRACE("/dev/shm");
  const tests::VariableTemporaire tmpdir("TMPDIR", "/dev/shm");
  dossier_vide_seulement_de_ce_que_la_tache_y_a_ecrit();
}

// Only a regular journal of a sensible size is read: a FIFO, a link (to a dead journal that
// would remove a file), a folder and a file past the limit, all named "*.journal", are left alone
// at once and said in the notes. Run in a child that an alarm ends if a reading blocks.
TEST(JournalReservations, CeQuiNEstPasUnJournalEstLaisseSansAttendre) {
  DossierTemporaire etat, ailleurs;
  const fs::path vide = ailleurs.ecrire("vide.webm", "");
  const auto e = entree(GenreReservation::Finale, vide);
  const std::string lignes = "R 1 F " + hex(vide.native()) + "\nM 1 " +
                             std::to_string(e.peripherique) + ' ' + std::to_string(e.inode) + ' ' +
                             std::to_string(e.naissance->secondes) + ' ' +
                             std::to_string(e.naissance->nanosecondes) + '\n';
  fs::create_symlink(ailleurs.ecrire("mort.journal", lignes), etat / "lien.journal");
  ASSERT_EQ(::mkfifo((etat / "tube.journal").c_str(), 0600), 0);
  fs::create_directory(etat / "dossier.journal");
  const fs::path gros = etat.ecrire("gros.journal", lignes);
  fs::resize_file(gros, (uint64_t{64} << 20) + 1);  // sparse: past the limit, little on disk
  EXPECT_EXIT(
      {
        ::alarm(20);
        std::_Exit(nettoyer_journaux_morts(etat.chemin()) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::exists(vide));
  const std::string notes = lire_fichier(etat / "nettoyage.txt");
  for (const char* nom : {"lien.journal", "tube.journal", "dossier.journal", "gros.journal"}) {
    EXPECT_NE(notes.find("laissé : " + (etat / nom).string()), std::string::npos) << nom << notes;
    EXPECT_TRUE(fs::exists(fs::symlink_status(etat / nom))) << nom;
  }
}

// The state folder is made and checked as the private runtime folder is: one owned by another
// user (a FIFO in it) or a link is refused at once, without a look inside; the fallback in the
// temporary directory carries the user's id.
TEST(JournalReservations, DossierDEtatVerifie) {
  DossierTemporaire d;
  {
    tests::VariableTemporaire etat("XDG_STATE_HOME", "");
    tests::VariableTemporaire maison("HOME", "");
    tests::VariableTemporaire tmp("TMPDIR", d.chemin().string());
    EXPECT_EQ(dossier_journaux(), d / ("vireol-etat-" + std::to_string(::getuid())));
  }
  fs::create_directory(d / "cible");
  fs::create_directory_symlink(d / "cible", d / "lien");
  auto r = ouvrir_journal(d / "lien");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(afficher_erreur(r.erreur()).find("c'est un lien symbolique"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(d / "cible"));
  if (::geteuid() != 0) GTEST_SKIP() << "donner un dossier à un autre utilisateur demande root";
  const fs::path autre = d / "vireol-etat-4242";
  fs::create_directory(autre);
  ASSERT_EQ(::mkfifo((autre / "x.journal").c_str(), 0600), 0);
  ASSERT_EQ(::chown(autre.c_str(), 4242, 4242), 0);
  ASSERT_EQ(::chmod(autre.c_str(), 0777), 0);
  EXPECT_EXIT(
      {
        ::alarm(20);
        auto refus = ouvrir_journal(autre);
        std::_Exit(!refus.ok() && afficher_erreur(refus.erreur()).find(
                                  "il appartient à un autre utilisateur (uid 4242)") !=
                                  std::string::npos
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(fs::status(autre).permissions() & fs::perms::all, fs::perms::all);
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
  auto r = ecrire_sortie(tests::HorsTache(), destination, [&](const fs::path& p) -> ResultatVide {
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
    const Horodatage ne = naissance(chemin);
    ++n;
    recree += "R " + std::to_string(n) + ' ' + genre + ' ' + hex(chemin.native()) + "\nM " +
              std::to_string(n) + ' ' + std::to_string(etat_fichier.st_dev) + ' ' +
              std::to_string(etat_fichier.st_ino) + ' ' + std::to_string(ne.secondes) + ' ' +
              std::to_string(ne.nanosecondes) + '\n';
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
