// Writing archives: walk order, links, formats read back by tar and 7z, zip entry times.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <utility>

#include "archives/aides.hpp"
#include "binaires/annulation.hpp"
#include "commun/fixtures.hpp"
#include "moteurs/archives/archives.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;

// The two 2023–2024 instants lie on either side of a clock change, so a test can tell the offset
// in force when writing from the one in force at the file's date. The 1970 instant comes before
// 1980, where DOS time starts, so it has no DOS form.
constexpr int64_t ete_2023 = 1688212800;     // 2023-07-01 12:00:00 UTC
constexpr int64_t hiver_2024 = 1705312800;   // 2024-01-15 10:00:00 UTC
constexpr int64_t juin_1970 = 13046400;      // 1970-06-01 00:00:00 UTC

// Name and DOS time of every entry of a zip, in central-directory order.
std::vector<std::pair<std::string, uint32_t>> entrees_zip(const fs::path& chemin) {
  std::vector<std::pair<std::string, uint32_t>> entrees;
  unzFile z = unzOpen64(chemin.c_str());
  // A zip that can't be opened gives an empty list, not a failure: callers check the size before
  // they index.
  if (!z) return entrees;
  for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
    unz_file_info64 info;
    // minizip ends the name with a zero byte only when it is shorter than the buffer, so entry
    // names must stay under 512 bytes.
    char nom[512];
    unzGetCurrentFileInfo64(z, &info, nom, sizeof nom, nullptr, 0, nullptr, 0);
    entrees.emplace_back(nom, static_cast<uint32_t>(info.dosDate));
  }
  unzClose(z);
  return entrees;
}

// The "Path = " lines of 7z's technical listing (the archive itself first).
std::vector<std::string> chemins_7z(const fs::path& archive) {
  // -slt prints one "Path = " line per entry and -ba leaves out the headings.
  auto sortie = capturer({"7z", "l", "-slt", "-ba", archive.string()});
  std::vector<std::string> chemins;
  for (const auto& ligne : lignes(sortie.texte))
    if (ligne.rfind("Path = ", 0) == 0) chemins.push_back(ligne.substr(7));
  return chemins;
}

// A source folder: siblings out of byte order, a nested folder, an empty one.
void remplir_source(const DossierTemporaire& d) {
  // 'Z' (0x5A) sorts before 'a' (0x61) in byte order, while a case-blind or locale sort would put
  // alpha.txt first.
  d.ecrire("src/alpha.txt", "alpha");
  d.ecrire("src/Zeta.txt", "zeta");
  d.ecrire("src/docs/a.txt", std::string(20000, 'a'));
  fs::create_directories(d / "src/vide");
}

TEST(DatesZip, BornesEtAllerRetour) {
  struct Cas {
    int64_t secondes;
    std::optional<uint32_t> dos;
  };
  // The high word packs year since 1980, month and day, the low word hours, minutes and seconds
  // halved. 0x56E1 is 43, 7, 1, so 2023-07-01, and 0x6000 is 12 << 11, so 12:00:00. The first and
  // last seconds that fit stand next to their neighbours that don't.
  const Cas cas[] = {
      {315532799, std::nullopt},              // 1979-12-31 23:59:59
      {315532800, 0x00210000},                // 1980-01-01 00:00:00
      {315532801, 0x00210000},                // odd seconds round down
      {4354819199, 0xFF9FBF7D},               // 2107-12-31 23:59:58 (+1)
      {4354819200, std::nullopt},             // 2108-01-01
      {ete_2023, 0x56E16000},                 // 2023-07-01 12:00:00
  };
  for (const auto& c : cas) {
    EXPECT_EQ(dos_depuis_secondes(c.secondes), c.dos) << c.secondes;
    if (c.dos) {
      // Seconds are stored in steps of two, so an odd instant comes back one second earlier:
      // 315532801 returns as 315532800.
      EXPECT_EQ(secondes_depuis_dos(*c.dos), c.secondes - c.secondes % 2);
    }
  }
  // The bit fields can hold values that no calendar or clock has. Each of these four must be
  // refused, not carried over into the next month, minute or day.
  EXPECT_EQ(secondes_depuis_dos(0), std::nullopt);                          // month 0
  // The low five bits are zero at 12:00:00, so the OR sets them to 31, which means 62 seconds.
  EXPECT_EQ(secondes_depuis_dos(*dos_depuis_secondes(ete_2023) | 0x1F), std::nullopt);  // 62 s
  EXPECT_EQ(secondes_depuis_dos(0x565E0000), std::nullopt);                 // 2023-02-30
  EXPECT_EQ(secondes_depuis_dos(0x00210000 | (24u << 11)), std::nullopt);     // 24:00
}

TEST(Parcours, OrdreOctetsPreordreEtLiens) {
  DossierTemporaire d;
  remplir_source(d);
  const fs::path src = d / "src";
  d.ecrire("dehors.txt", "secret");
  // Of the four links, only the one to a regular file inside the tree is kept. Those that lead
  // outside, to a folder or to nothing are dropped.
  fs::create_symlink(d / "dehors.txt", src / "lien_dehors");
  fs::create_symlink("alpha.txt", src / "lien_dedans");
  fs::create_symlink("docs", src / "lien_dossier");
  fs::create_symlink("nulle-part", src / "lien_casse");
  ASSERT_EQ(::mkfifo((src / "tube").c_str(), 0600), 0);

  std::vector<EntreeArchive> entrees;
  ASSERT_TRUE(parcourir_dossier(src, "", entrees).ok());
  std::vector<std::string> noms;
  for (const auto& e : entrees) noms.push_back(e.nom + (e.dossier ? "/" : ""));
  // A folder comes just before its contents, and siblings follow byte order. The pipe is absent
  // too.
  EXPECT_EQ(noms, (std::vector<std::string>{"Zeta.txt", "alpha.txt", "docs/", "docs/a.txt",
                                            "lien_dedans", "vide/"}));
  EXPECT_EQ(entrees[3].chemin, src / "docs" / "a.txt");

  // A tree holding a pipe and links is archived without blocking or leaving the tree.
  ASSERT_TRUE(creer_archive(src, d / "x.tar", "tar").ok());
  auto liste = capturer({"tar", "-tf", (d / "x.tar").string()});
  EXPECT_EQ(lignes(liste.texte), (std::vector<std::string>{"Zeta.txt", "alpha.txt", "docs/",
                                                           "docs/a.txt", "lien_dedans", "vide/"}));
}

TEST(Parcours, DossierIlisibleEchoueAvantToute) {
  DossierTemporaire d;
  remplir_source(d);
  // Root reads every folder: as root, the tree goes to nobody and the check runs in a child that
  // has become nobody for good.
  constexpr uid_t personne = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    // The iterator below doesn't yield its starting folder, so that one is handed over separately.
    // The child needs to own the tree to change its modes and to create x.zip.
    ASSERT_EQ(::chown(d.chemin().c_str(), personne, personne), 0);
    for (const auto& e : fs::recursive_directory_iterator(d.chemin()))
      ASSERT_EQ(::lchown(e.path().c_str(), personne, personne), 0) << e.path();
  }
  // The child drops its groups, then its gid, then its uid: once the uid is gone it could no
  // longer change the others. A setuid(0) that succeeds would mean the drop is not final. The
  // folder's mode is restored before exit so that the tree can be deleted, and _Exit skips the
  // destructors, leaving that deletion to the parent.
  EXPECT_EXIT(
      {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(personne) != 0 ||
                     ::setuid(personne) != 0 || ::setuid(0) == 0)) {
          std::fputs("impossible de devenir nobody\n", stderr);
          std::_Exit(1);
        }
        std::error_code ec;
        fs::permissions(d / "src/docs", fs::perms::none, ec);
        if (ec) {
          std::fprintf(stderr, "src/docs : %s\n", ec.message().c_str());
          std::_Exit(1);
        }
        auto r = creer_archive(d / "src", d / "x.zip", "zip");
        fs::permissions(d / "src/docs", fs::perms::owner_all, ec);
        const char* faute = r.ok()                    ? "l'archive a été écrite"
                            : !r.erreur().est_io()    ? "erreur autre qu'une entrée-sortie"
                            : fs::exists(d / "x.zip") ? "x.zip est resté"
                                                      : nullptr;
        if (faute) std::fprintf(stderr, "%s\n", faute);
        std::_Exit(faute ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Ecriture, LesTroisFormatsRelusParTarEt7z) {
  if (!programme_present("7z") || !programme_present("tar")) GTEST_SKIP();
  DossierTemporaire d;
  remplir_source(d);
  d.ecrire("src/été.txt", "accent");
  // "é" starts with byte 0xC3 in UTF-8, so été.txt sorts after every ASCII name.
  const std::vector<std::string> attendu_tar{"Zeta.txt", "alpha.txt", "docs/", "docs/a.txt",
                                             "vide/", "été.txt"};
  ASSERT_TRUE(creer_archive(d / "src", d / "x.tar", "tar").ok());
  EXPECT_EQ(lignes(capturer({"tar", "-tf", (d / "x.tar").string()}).texte), attendu_tar);
  ASSERT_TRUE(creer_archive(d / "src", d / "x.tar.gz", "gz").ok());
  EXPECT_EQ(lignes(capturer({"tar", "-tzf", (d / "x.tar.gz").string()}).texte), attendu_tar);
  ASSERT_TRUE(creer_archive(d / "src", d / "x.zip", "zip").ok());
  EXPECT_EQ(chemins_7z(d / "x.zip"), (std::vector<std::string>{"Zeta.txt", "alpha.txt", "docs",
                                                               "docs/a.txt", "vide", "été.txt"}));
  // 7z's test command decompresses each entry and compares its checksum, which the listing doesn't
  // do.
  EXPECT_EQ(capturer({"7z", "t", (d / "x.zip").string()}).statut, 0);

  // Contents survive: extract each with the system tools and compare.
  for (const auto& [archive, commande] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"x.tar", {"tar", "-xf"}}, {"x.tar.gz", {"tar", "-xzf"}}, {"x.zip", {"7z", "x", "-y"}}}) {
    const fs::path sortie = d / ("sortie-" + archive);
    fs::create_directories(sortie);
    auto args = commande;
    args.push_back((d / archive).string());
    // tar takes the folder as a separate argument after -C, while 7z wants it joined to -o without
    // a space.
    if (args[0] == "tar") {
      args.push_back("-C");
      args.push_back(sortie.string());
    } else {
      args.push_back("-o" + sortie.string());
    }
    ASSERT_EQ(executer(args), 0) << archive;
    EXPECT_EQ(lire_fichier(sortie / "docs/a.txt"), std::string(20000, 'a')) << archive;
    EXPECT_EQ(lire_fichier(sortie / "été.txt"), "accent") << archive;
    // No file lies in this folder, so it can only come from an entry of its own.
    EXPECT_TRUE(fs::is_directory(sortie / "vide")) << archive;
  }
}

TEST(Ecriture, DossierVideDonneUneArchiveVide) {
  DossierTemporaire d;
  fs::create_directories(d / "vide");
  ASSERT_TRUE(creer_archive(d / "vide", d / "x.zip", "zip").ok());
  // A zip without entries is just its 22-byte end record: the 4-byte signature and 18 zero bytes.
  EXPECT_EQ(lire_fichier(d / "x.zip"), std::string("PK\5\6", 4) + std::string(18, '\0'));
  ASSERT_TRUE(creer_archive(d / "vide", d / "x.tar", "tar").ok());
  const std::string tar = lire_fichier(d / "x.tar");
  // A tar ends with two zero blocks of 512 bytes. Writers may pad further, so the size is only a
  // minimum, but every byte must be zero.
  EXPECT_GE(tar.size(), 1024u);
  EXPECT_EQ(tar, std::string(tar.size(), '\0'));
  ASSERT_TRUE(creer_archive(d / "vide", d / "x.tar.gz", "gz").ok());
  EXPECT_EQ(executer({"tar", "-tzf", (d / "x.tar.gz").string()}), 0);
}

TEST(Ecriture, FormatInconnuRefuse) {
  DossierTemporaire d;
  fs::create_directories(d / "src");
  // The source folder exists, so the format is the only reason for a refusal.
  auto r = creer_archive(d / "src", d / "x.7z", "7z");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : archive vers 7z");
}

TEST(Ecriture, HeuresZipDecaleesParLeDecalageDuMoment) {
  DossierTemporaire d;
  const fs::path ete = d.ecrire("src/ete.txt", "été");
  const fs::path ancien = d.ecrire("src/ancien.txt", "1970");
  fs::create_directories(d / "src/dossier");
  dater(ete, ete_2023);
  dater(ancien, juin_1970);
  dater(d / "src/dossier", ete_2023);
  // Written in winter at UTC+1: the summer file is stored at 13:00, not its local 14:00.
  ASSERT_TRUE(creer_archive(d / "src", d / "x.zip", "zip", horloge_fixe(3600, hiver_2024)).ok());
  const auto entrees = entrees_zip(d / "x.zip");
  ASSERT_EQ(entrees.size(), 3u);
  // 1970 can't be stored, so the entry takes the clock's "now", without the 3600 seconds added to
  // the other two.
  EXPECT_EQ(entrees[0], std::make_pair(std::string("ancien.txt"), *dos_depuis_secondes(hiver_2024)));
  EXPECT_EQ(entrees[1], std::make_pair(std::string("dossier/"), *dos_depuis_secondes(ete_2023 + 3600)));
  EXPECT_EQ(entrees[2], std::make_pair(std::string("ete.txt"), *dos_depuis_secondes(ete_2023 + 3600)));

  // Extracted with the same offset, the instant comes back.
  fs::create_directories(d / "sortie");
  // "Now" is 0 here, so a date wrongly taken from the clock would show. The stored 13:00 less one
  // hour gives 12:00 UTC again, and its even second loses nothing to rounding.
  ASSERT_TRUE(
      extraire_dans_dossier(hors_tache, d / "x.zip", d / "sortie", horloge_fixe(3600, 0)).ok());
  EXPECT_EQ(date_de(d / "sortie/ete.txt"), ete_2023);
  EXPECT_EQ(lire_fichier(d / "sortie/ete.txt"), "été");
}

}  // namespace
}  // namespace vireol::tests
