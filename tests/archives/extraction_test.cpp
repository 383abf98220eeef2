// Extracting archives: unsafe names and links, gzip kinds, the 7-Zip route, the
// extractArchive tool and archive conversion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <optional>

#include "archives/aides.hpp"
#include "binaires/annulation.hpp"
#include "binaires/ignores.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "moteurs/archives/archives.hpp"
#include "nommage/droits.hpp"
#include "nommage/reservations.hpp"
#include "nommage/sortie.hpp"
#include "outils/dispatcher.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;

TEST(NomsSurs, ZipEtTar) {
  struct Cas {
    std::string nom;
    std::optional<std::string> zip;
    std::optional<std::string> tar;
  };
  const Cas cas[] = {
      {"a/b.txt", "a/b.txt", "a/b.txt"},
      {"./a//b.txt", "a/b.txt", "a/b.txt"},
      {"../evil.txt", std::nullopt, std::nullopt},
      {"a/../b.txt", "b.txt", std::nullopt},
      {"a/../../b.txt", std::nullopt, std::nullopt},
      {"/etc/passwd", std::nullopt, "etc/passwd"},
      {"C:/x.txt", std::nullopt, "x.txt"},
      {"a\\b.txt", "a/b.txt", "a\\b.txt"},
      {"\\x.txt", std::nullopt, "\\x.txt"},
      {"./", std::nullopt, std::nullopt},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(chemin_zip_sur(c.nom), c.zip) << c.nom;
    EXPECT_EQ(chemin_tar_sur(c.nom), c.tar) << c.nom;
  }
  EXPECT_EQ(decoder_cp437("caf\x82 \x9E\xE1\xFF"), "café ₧ß\u00A0");
}

TEST(ExtractionZip, NomsDangereuxEtLiensSautes) {
  DossierTemporaire d;
  ecrire_zip_brut(d / "x.zip", {{"../evil.txt", "mal"},
                                {"/tmp/vireol-absolu-evil.txt", "mal"},
                                {"lien", "/etc/passwd", 0120777},
                                {"lien-mac", "/etc/passwd", 0120777, 19},
                                {"sous/", ""},
                                {"sous/ok.txt", "bien"},
                                {"win\\chemin.txt", "dos"}});
  fs::create_directories(d / "sortie");
  const auto ignores = extraire_dans_dossier(hors_tache, d / "x.zip", d / "sortie");
  ASSERT_TRUE(ignores.ok());
  EXPECT_EQ(texte_ignores(ignores.valeur()), "4 éléments ignorés : noms dangereux, liens");
  EXPECT_EQ(arbre(d / "sortie"),
            (std::vector<std::string>{"sous/", "sous/ok.txt", "win/", "win/chemin.txt"}));
  EXPECT_EQ(lire_fichier(d / "sortie/sous/ok.txt"), "bien");
  EXPECT_FALSE(fs::exists(d / "evil.txt"));
  EXPECT_FALSE(fs::exists("/tmp/vireol-absolu-evil.txt"));
}

TEST(ExtractionZip, PasUnZipEchoueSans7Zip) {
  DossierTemporaire d;
  d.ecrire("bin/7zip/7z", "#!/bin/sh\ntouch \"$0.lance\"\n");
  fs::permissions(d / "bin/7zip/7z", fs::perms::owner_all);
  VariableTemporaire bin("VIREOL_BIN", (d / "bin").string());
  d.ecrire("x.zip", "ceci n'est pas un zip");
  fs::create_directories(d / "sortie");
  auto r = extraire_dans_dossier(hors_tache, d / "x.zip", d / "sortie");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "non pris en charge : x.zip est une archive incomplète ou illisible");
  EXPECT_FALSE(fs::exists(d / "bin/7zip/7z.lance"));
}

TEST(ExtractionZip, EntreeChiffreePasseA7Zip) {
  if (!programme_present("7z")) GTEST_SKIP();
  DossierTemporaire d;
  d.ecrire("a/clair.txt", "clair");
  d.ecrire("a/secret.txt", "secret");
  ASSERT_EQ(executer({"7z", "a", (d / "x.zip").string(), (d / "a/clair.txt").string()}), 0);
  ASSERT_EQ(executer({"7z", "a", "-pSECRET", (d / "x.zip").string(),
                      (d / "a/secret.txt").string()}),
            0);
  fs::create_directories(d / "sortie");

  {
    // The real 7-Zip has no password to give: the archive is said to need one.
    auto r = extraire_dans_dossier(hors_tache, d / "x.zip", d / "sortie");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(afficher_erreur(r.erreur()), "x.zip est protégé par un mot de passe");
  }
  {
    // A stand-in 7-Zip shows what it was given and what the folder held by then (its listing
    // has no entries).
    const std::string script =
        "#!/bin/sh\n"
        "[ \"$1\" = l ] && printf -- '----------\\nPath = fait.txt\\nSize = 5\\n' && exit 0\n"
        "printf '%s\\n' \"$@\" > \"$0.args\"\n"
        "dossier=$(pwd)\n"
        "ls -A \"$dossier\" > \"$0.avant\"\n"
        "echo fait > \"$dossier/fait.txt\"\n"
        "ln -s /etc/passwd \"$dossier/lien\"\n"
        "mkfifo \"$dossier/tube\"\n";
    d.ecrire("bin/7zip/7z", script);
    fs::permissions(d / "bin/7zip/7z", fs::perms::owner_all);
    VariableTemporaire bin("VIREOL_BIN", (d / "bin").string());
    VariableTemporaire libre("VIREOL_CONFINEMENT", "aucun");  // it writes beside itself
    d.ecrire("sortie/reste.txt", "avant");
    ASSERT_TRUE(extraire_dans_dossier(hors_tache, d / "x.zip", d / "sortie").ok());
    EXPECT_EQ(lire_fichier(d / "bin/7zip/7z.args"),
              "x\n-y\n-p\n-spd\n-snl-\n-bso0\n-bsp0\n-o.\n--\n" + (d / "x.zip").string() + "\n");
    EXPECT_EQ(lire_fichier(d / "bin/7zip/7z.avant"), "");
    EXPECT_EQ(arbre(d / "sortie"), std::vector<std::string>{"fait.txt"});
  }
}

TEST(Extraction7Zip, JokersDansLesNomsPrisALaLettre) {
  if (!programme_present("7z")) GTEST_SKIP();
  DossierTemporaire d;
  d.ecrire("a/un.txt", "un");
  d.ecrire("b/deux.txt", "deux");
  ASSERT_EQ(executer({"7z", "a", (d / "a*.zip").string(), (d / "a/un.txt").string()}), 0);
  ASSERT_EQ(executer({"7z", "a", (d / "ab.zip").string(), (d / "b/deux.txt").string()}), 0);
  fs::create_directories(d / "x* Extrait");
  ASSERT_TRUE(extraire_7zip(hors_tache, d / "a*.zip", d / "x* Extrait").ok());
  EXPECT_EQ(arbre(d / "x* Extrait"), std::vector<std::string>{"un.txt"});
  EXPECT_FALSE(fs::exists(d / "xa* Extrait"));
}

TEST(ExtractionTar, DossierEnLectureSeuleResteAmovible) {
  if (!programme_present("tar")) GTEST_SKIP();
  DossierTemporaire d;
  d.ecrire("src/docs/a.txt", "a");
  fs::permissions(d / "src/docs", fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_EQ(executer({"tar", "-C", (d / "src").string(), "-cf", (d / "x.tar").string(), "docs"}), 0);
  fs::create_directories(d / "sortie");
  ASSERT_TRUE(extraire_dans_dossier(hors_tache, d / "x.tar", d / "sortie").ok());
  EXPECT_EQ(lire_fichier(d / "sortie/docs/a.txt"), "a");
  EXPECT_NE(fs::status(d / "sortie/docs").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST(ExtractionTar, NomsDangereuxLiensEtSpeciauxSautes) {
  DossierTemporaire d;
  ecrire_tar_brut(d / "x.tar", {{"../evil.txt", "mal"},
                                {"/abs.txt", "absolu"},
                                {"lien", "/tmp", S_IFLNK},
                                {"lien/dedans.txt", "par le lien"},
                                {"dur", "/etc/passwd", S_IFREG, true},
                                {"tube", "", S_IFIFO},
                                {"d", "", S_IFDIR},
                                {"d/ok.txt", "bien"}});
  fs::create_directories(d / "sortie");
  const auto ignores = extraire_dans_dossier(hors_tache, d / "x.tar", d / "sortie");
  ASSERT_TRUE(ignores.ok());
  EXPECT_EQ(texte_ignores(ignores.valeur()), "4 éléments ignorés : nom dangereux, liens, tube");
  EXPECT_EQ(arbre(d / "sortie"), (std::vector<std::string>{"abs.txt", "d/", "d/ok.txt", "lien/",
                                                          "lien/dedans.txt"}));
  EXPECT_FALSE(fs::exists(d / "evil.txt"));
  EXPECT_FALSE(fs::exists("/tmp/dedans.txt"));
  EXPECT_EQ(date_de(d / "sortie/d/ok.txt"), 1700000000);
}

TEST(ExtractionGzip, TarDevineFichierSeulEtMembresMultiples) {
  DossierTemporaire d;
  d.ecrire("src/a.txt", "contenu a");
  ASSERT_EQ(executer({"tar", "-czf", (d / "data.gz").string(), "-C", (d / "src").string(),
                      "a.txt"}),
            0);
  d.ecrire("Notes.TXT", "premier ");
  d.ecrire("suite", "second");
  ASSERT_EQ(executer({"gzip", "-k", (d / "Notes.TXT").string()}), 0);
  ASSERT_EQ(executer({"gzip", "-k", (d / "suite").string()}), 0);
  {
    std::string deux = lire_fichier(d / "Notes.TXT.gz") + lire_fichier(d / "suite.gz");
    d.ecrire("Notes.TXT.gz", deux);
  }
  d.ecrire("vide", "");
  ASSERT_EQ(executer({"gzip", "-k", (d / "vide").string()}), 0);
  d.ecrire("faux.gz", "pas du gzip");

  fs::create_directories(d / "tar");
  ASSERT_TRUE(extraire_dans_dossier(hors_tache, d / "data.gz", d / "tar").ok());
  EXPECT_EQ(lire_fichier(d / "tar/a.txt"), "contenu a");

  fs::create_directories(d / "seul");
  ASSERT_TRUE(extraire_dans_dossier(hors_tache, d / "Notes.TXT.gz", d / "seul").ok());
  EXPECT_EQ(arbre(d / "seul"), std::vector<std::string>{"Notes.TXT"});
  EXPECT_EQ(lire_fichier(d / "seul/Notes.TXT"), "premier second");

  fs::create_directories(d / "vide-sortie");
  ASSERT_TRUE(extraire_dans_dossier(hors_tache, d / "vide.gz", d / "vide-sortie").ok());
  EXPECT_EQ(lire_fichier(d / "vide-sortie/vide"), "");

  fs::create_directories(d / "faux");
  auto r = extraire_dans_dossier(hors_tache, d / "faux.gz", d / "faux");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "non pris en charge : faux.gz est une archive incomplète ou illisible");
}

TEST(ExtractionRar, Passe7ZipOuManque) {
  DossierTemporaire d;
  d.ecrire("x.rar", "Rar!");
  fs::create_directories(d / "sortie");
  d.ecrire("bin/7zip/7z", "#!/bin/sh\necho 'ERROR: Unsupported Method' >&2\nexit 2\n");
  fs::permissions(d / "bin/7zip/7z", fs::perms::owner_all);
  {
    VariableTemporaire bin("VIREOL_BIN", (d / "bin").string());
    auto r = extraire_dans_dossier(hors_tache, d / "x.rar", d / "sortie");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(afficher_erreur(r.erreur()),
              "non pris en charge : x.rar est une archive incomplète ou illisible");
  }
  {
    // Encrypted names: the listing already asks for the password.
    d.ecrire("bin/7zip/7z",
             "#!/bin/sh\necho 'ERROR: x.rar : Can not open encrypted archive. "
             "Wrong password?' >&2\nexit 2\n");
    VariableTemporaire bin("VIREOL_BIN", (d / "bin").string());
    auto r = extraire_dans_dossier(hors_tache, d / "x.rar", d / "sortie");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(afficher_erreur(r.erreur()), "x.rar est protégé par un mot de passe");
  }
  {
    VariableTemporaire bin("VIREOL_BIN", (d / "rien").string());
    VariableTemporaire path("PATH", (d / "rien").string());
    auto r = extraire_dans_dossier(hors_tache, d / "x.rar", d / "sortie");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(afficher_erreur(r.erreur()), "7-Zip manquant");
  }
  {
    // What 7-Zip makes besides files and folders goes, and the job says so.
    d.ecrire("bin/7zip/7z",
             "#!/bin/sh\n[ \"$1\" = x ] || { printf -- '----------\\nPath = ok.txt\\nSize = 5\\n'; "
             "exit 0; }\n"
             "echo bien > ok.txt; ln -s /etc/passwd lien; mkfifo tube\n");
    VariableTemporaire bin("VIREOL_BIN", (d / "bin").string());
    const auto ignores = extraire_dans_dossier(hors_tache, d / "x.rar", d / "sortie");
    ASSERT_TRUE(ignores.ok());
    EXPECT_EQ(arbre(d / "sortie"), std::vector<std::string>{"ok.txt"});
    EXPECT_EQ(texte_ignores(ignores.valeur()), "2 éléments ignorés : lien, tube");
  }
  auto r = extraire_dans_dossier(hors_tache, d / "x.7z", d / "sortie");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : extraire " + (d / "x.7z").string());
}

// A 7-Zip that says it succeeded has extracted the archive only when each file its listing
// announced stands at its size, and it wrote no more than the listing's total.
TEST(ExtractionRar, ExtractionIncompleteOuEnTropRefusee) {
  const std::string liste =
      "[ \"$1\" = l ] && printf -- 'Path = x.rar\\nPhysical Size = 99\\n----------\\n"
      "Path = lettre.txt\\nFolder = -\\nSize = 6\\nAttributes = A_ -rw-r--r--\\n\\n"
      "Path = notes\\nFolder = +\\nSize = 0\\nAttributes = D_ drwxr-xr-x\\n\\n"
      "Path = notes/a.csv\\nFolder = -\\nSize = 3\\nAttributes = A_ -rw-r--r--\\n\\n"
      "Path = lien\\nFolder = -\\nSize = 9\\nAttributes = A_ lrwxrwxrwx\\n' && exit 0\n";
  struct Cas {
    const char* nom;
    const char* extraction;
    bool ok;
  };
  const Cas cas[] = {
      {"tout", "printf lettre > lettre.txt; mkdir notes; printf a,b > notes/a.csv", true},
      {"s'arrête après le premier", "printf lettre > lettre.txt", false},
      {"rien", "", false},
      {"coupé", "printf let > lettre.txt; mkdir notes; printf a,b > notes/a.csv", false},
      {"en trop", "printf lettre > lettre.txt; mkdir notes; printf a,b > notes/a.csv; "
                  "head -c 100 /dev/zero > gros.bin", false},
  };
  for (const auto& c : cas) {
    DossierTemporaire d;
    d.ecrire("x.rar", "Rar!");
    fs::create_directories(d / "sortie");
    d.ecrire("bin/7zip/7z", "#!/bin/sh\n" + liste + c.extraction + "\nexit 0\n");
    fs::permissions(d / "bin/7zip/7z", fs::perms::owner_all);
    VariableTemporaire bin("VIREOL_BIN", (d / "bin").string());
    auto r = extraire_dans_dossier(hors_tache, d / "x.rar", d / "sortie");
    EXPECT_EQ(r.ok(), c.ok) << c.nom;
    if (!r.ok()) {
      EXPECT_EQ(afficher_erreur(r.erreur()),
                "non pris en charge : x.rar est une archive incomplète ou illisible")
          << c.nom;
    }
  }
}

// The real 7-Zip's listing and extraction agree on an archive of every kind of entry.
TEST(ExtractionRar, Vrai7ZipPasseLaVerification) {
  if (!programme_present("7z")) GTEST_SKIP();
  DossierTemporaire d;
  d.ecrire("src/été 2024/photo à moi.txt", "photo");
  d.ecrire("src/vide.txt", "");
  d.ecrire("src/a/b/c/profond.bin", std::string(70000, 'x'));
  fs::create_directories(d / "src/dossier vide");
  fs::create_symlink("vide.txt", d / "src/lien");
  ASSERT_EQ(executer({"sh", "-c", "cd '" + (d / "src").string() + "' && 7z a -snl -bso0 -bsp0 '" +
                                      (d / "x.7z").string() + "' ."}),
            0);
  fs::rename(d / "x.7z", d / "x.rar");
  fs::create_directories(d / "sortie");
  auto r = extraire_dans_dossier(hors_tache, d / "x.rar", d / "sortie");
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(lire_fichier(d / "sortie/a/b/c/profond.bin").size(), 70000u);
  EXPECT_EQ(lire_fichier(d / "sortie/été 2024/photo à moi.txt"), "photo");
  EXPECT_TRUE(fs::is_directory(d / "sortie/dossier vide"));
}

TEST(OutilExtraire, DossiersLibresProgressionEtEchec) {
  DossierTemporaire d;
  d.ecrire("src/photo.txt", "photo");
  ASSERT_TRUE(creer_archive(d / "src", d / "photos.zip", "zip").ok());
  ASSERT_TRUE(creer_archive(d / "src", d / "backup.tgz", "gz").ok());
  std::vector<float> fractions;
  auto progression = [&](float f) { fractions.push_back(f); };

  auto r = extraire_archive(HorsTache(), {d / "photos.zip", d / "backup.tgz"}, progression);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur(), (std::vector<fs::path>{d / "photos Extrait", d / "backup Extrait"}));
  EXPECT_EQ(fractions, (std::vector<float>{0.5f, 1.0f}));
  EXPECT_EQ(lire_fichier(d / "backup Extrait/photo.txt"), "photo");

  r = extraire_archive(HorsTache(), {d / "photos.zip"}, nullptr);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur(), std::vector<fs::path>{d / "photos Extrait 2"});

  // A failing archive stops the run: its folder goes, earlier ones stay, later ones wait.
  d.ecrire("casse.zip", "pas un zip");
  fractions.clear();
  r = extraire_archive(HorsTache(), {d / "photos.zip", d / "casse.zip", d / "backup.tgz"},
                       progression);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "non pris en charge : casse.zip est une archive incomplète ou illisible");
  EXPECT_EQ(fractions, std::vector<float>{1.0f / 3});
  EXPECT_TRUE(fs::exists(d / "photos Extrait 3/photo.txt"));
  EXPECT_FALSE(fs::exists(d / "casse Extrait"));
  EXPECT_FALSE(fs::exists(d / "backup Extrait 2"));
}

TEST(Conversion, VersLesTroisFormats) {
  DossierTemporaire d;
  d.ecrire("notes.txt", "des notes");
  ASSERT_EQ(executer({"gzip", (d / "notes.txt").string()}), 0);
  auto r = convertir_archive(HorsTache(), d / "notes.txt.gz", "zip");
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(r.valeur(), std::vector<fs::path>{d / "notes.txt.zip"});
  fs::create_directories(d / "relu");
  ASSERT_TRUE(extraire_dans_dossier(hors_tache, d / "notes.txt.zip", d / "relu").ok());
  EXPECT_EQ(arbre(d / "relu"), std::vector<std::string>{"notes.txt"});

  ASSERT_TRUE(convertir_archive(HorsTache(), d / "notes.txt.zip", "gz").ok());
  EXPECT_EQ(lignes(capturer({"tar", "-tzf", (d / "notes.txt.tar.gz").string()}).texte),
            std::vector<std::string>{"notes.txt"});
  r = convertir_archive(HorsTache(), d / "notes.txt.tar.gz", "tar");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur(), std::vector<fs::path>{d / "notes.txt.tar"});

  r = convertir_archive(HorsTache(), d / "notes.txt.zip", "rar");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "non pris en charge : archive vers rar");

  // A failed extraction leaves no output behind.
  d.ecrire("casse.zip", "pas un zip");
  const auto avant = d.entrees();
  r = convertir_archive(HorsTache(), d / "casse.zip", "tar");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(d.entrees(), avant);
}

mode_t mode_de(const fs::path& chemin) {
  struct stat etat{};
  EXPECT_EQ(::lstat(chemin.c_str(), &etat), 0) << chemin;
  return etat.st_mode & 07777;
}

// Each entry keeps its own mode, no wider than the archive's (and the user's umask): a private
// key in a readable archive stays its owner's, a readable file in a private archive becomes its
// owner's. Another user (nobody, through setpriv, when the tests run as root) reads what the
// modes say. "tar c ." stores "./" first: nothing counts as left out for it.
// What the tool and the conversion leave out, through the program's dispatch, goes to the job
// they run for, one count for the whole job.
TEST(OutilExtraire, CeQuiEstLaisseVaALaTache) {
  DossierTemporaire d;
  ecrire_zip_brut(d / "liens.zip", {{"lien", "/etc/passwd", 0120777}, {"ok.txt", "bien"}});
  ecrire_zip_brut(d / "noms.zip", {{"../evil.txt", "mal"}, {"a.txt", "a"}});
  ContexteTache tache(hors_tache);
  tache.lot().garder();
  ASSERT_TRUE(appliquer_outil(tache, "extractArchive", {d / "liens.zip"}, nullptr, nullptr).ok());
  EXPECT_EQ(texte_ignores(tache.ignores()), "1 élément ignoré : lien");
  auto r = convertir_fichier(tache, d / "noms.zip", "tar", nullptr);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(texte_ignores(tache.ignores()), "2 éléments ignorés : nom dangereux, lien");
}

TEST(OutilExtraire, ModesDesEntreesJamaisElargis) {
  DossierTemporaire d;
  const mode_t umask_avant = ::umask(022);
  ::chmod(d.chemin().c_str(), 0755);
  const bool autre_utilisateur = ::geteuid() == 0 && programme_present("setpriv");
  const auto lisible_par_nobody = [](const fs::path& chemin) {
    return executer({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "head", "-c",
                     "1", chemin.string()}) == 0;
  };
  struct Entree {
    const char* nom;
    mode_t mode;
  };
  const Entree entrees[] = {{"cle", 0600}, {"groupe", 0640}, {"public", 0644}};
  for (const auto& e : entrees) {
    d.ecrire(std::string("src/") + e.nom, e.nom);
    ::chmod((d / "src" / e.nom).c_str(), e.mode);
  }
  ASSERT_EQ(executer({"tar", "-czf", (d / "t.tar.gz").string(), "-C", (d / "src").string(), "."}),
            0);
  std::vector<EntreeBrute> brutes;
  for (const auto& e : entrees) brutes.push_back({e.nom, e.nom, 0100000u | e.mode});
  ecrire_zip_brut(d / "z.zip", brutes);

  for (const char* archive : {"t.tar.gz", "z.zip"}) {
    for (const mode_t mode_archive : {mode_t{0644}, mode_t{0600}}) {
      SCOPED_TRACE(std::string(archive) + " " + std::to_string(mode_archive));
      ::chmod((d / archive).c_str(), mode_archive);
      ContexteTache tache(hors_tache);
      tache.lot().garder();
      ContexteTache partie(tache, {d / archive});  // as the dispatcher runs a job
      partie.lot().garder();
      auto r = extraire_archive(partie, {d / archive}, nullptr);
      ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
      EXPECT_EQ(tache.ignores(), CompteIgnores{});
      const fs::path dossier = r.valeur().front();
      EXPECT_EQ(mode_de(dossier), mode_archive == 0644 ? 0755u : 0700u);
      for (const auto& e : entrees) {
        const mode_t attendu = mode_archive == 0644 ? e.mode : 0600;
        EXPECT_EQ(mode_de(dossier / e.nom), attendu) << e.nom;
        if (autre_utilisateur) {
          EXPECT_EQ(lisible_par_nobody(dossier / e.nom), (attendu & 004) != 0) << e.nom;
        }
      }
    }
  }

  // Conversions record each entry's own mode: tar.gz to zip, that zip to tar.
  ::chmod((d / "t.tar.gz").c_str(), 0644);
  ASSERT_TRUE(convertir_archive(HorsTache(), d / "t.tar.gz", "zip").ok());
  ASSERT_TRUE(convertir_archive(HorsTache(), d / "t.zip", "tar").ok());
  std::vector<std::string> listes;
  for (const auto& ligne : lignes(capturer({"tar", "-tvf", (d / "t.tar").string()}).texte))
    listes.push_back(ligne.substr(0, 10) + ' ' + ligne.substr(ligne.rfind(' ') + 1));
  EXPECT_EQ(listes, (std::vector<std::string>{"-rw------- cle", "-rw-r----- groupe",
                                              "-rw-r--r-- public"}));
  ::umask(umask_avant);
}

// A process killed while it fills "<stem> Extrait": the next start removes every entry the
// extraction made (tar and zip in process, rar through a stand-in 7-Zip whose listing names
// them), and keeps what the user saved there meanwhile, with the folder.
TEST(OutilExtraire, ApresUnArretBrutalSeulsLesElementsExtraitsPartent) {
  DossierTemporaire d, journaux;
  d.ecrire("src/a.txt", "a");
  d.ecrire("src/sous/b.txt", "b");
  ASSERT_TRUE(creer_archive(d / "src", d / "t.tar", "tar").ok());
  ASSERT_TRUE(creer_archive(d / "src", d / "z.zip", "zip").ok());
  d.ecrire("r.rar", "rar");
  d.ecrire("bin/7zip/7z",
           "#!/bin/sh\n"
           "if [ \"$1\" = l ]; then\n"
           "  printf '%s\\n' 'Path = r.rar' ---------- 'Path = sous/b.txt' 'Size = 2' "
           "'Attributes = A_ -rw-------'\n"
           "  exit 0\n"
           "fi\n"
           "mkdir -p sous && echo b > sous/b.txt\n");
  fs::permissions(d / "bin/7zip/7z", fs::perms::owner_all);
  VariableTemporaire bin("VIREOL_BIN", (d / "bin").string());
  for (const char* archive : {"t.tar", "z.zip", "r.rar"}) {
    SCOPED_TRACE(archive);
    const fs::path dossier = d / (fs::path(archive).stem().string() + " Extrait");
    EXPECT_EXIT(
        {
          if (!ouvrir_journal(journaux.chemin()).ok()) std::_Exit(3);
          (void)creer_sortie_dossier(
              tests::HorsTache(), dossier, [&](const fs::path& cible) -> ResultatVide {
                if (!extraire_dans_dossier(hors_tache, d / archive, cible).ok()) std::_Exit(4);
                d.ecrire(fs::relative(cible / "note.txt", d.chemin()), "à l'utilisateur");
                ::kill(::getpid(), SIGKILL);
                return {};
              });
          std::_Exit(5);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ASSERT_TRUE(fs::exists(dossier / "sous" / "b.txt"));
    nettoyer_journaux_morts(journaux.chemin());
    EXPECT_EQ(arbre(dossier), std::vector<std::string>{"note.txt"});
  }
}

// Archives made by Python's zipfile, for the cases no hand-made writer here produces.
void python(const std::string& script, const fs::path& archive) {
  ASSERT_EQ(executer({"python3", "-c", script, archive.string()}), 0) << script;
}

// A ZIP64 member (Python writes its local sizes as 0xFFFFFFFF with the ZIP64 extra field) is read
// through libarchive, whole and checked, beside an ordinary member.
TEST(ExtractionZip, MembreZip64LuParLibarchive) {
  if (!programme_present("python3")) GTEST_SKIP() << "python3 absent";
  DossierTemporaire d;
  python(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  with z.open('dossier/grand.txt', 'w', force_zip64=True) as f:\n"
      "    f.write(b'bonjour zip64\\n' * 5000)\n"
      "  z.writestr('petit.txt', 'normal')\n",
      d / "x.zip");
  fs::create_directories(d / "sortie");
  auto r = extraire_dans_dossier(hors_tache, d / "x.zip", d / "sortie");
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  std::string attendu;
  for (int i = 0; i < 5000; ++i) attendu += "bonjour zip64\n";
  EXPECT_EQ(lire_fichier(d / "sortie/dossier/grand.txt"), attendu);
  EXPECT_EQ(lire_fichier(d / "sortie/petit.txt"), "normal");

  // Info-ZIP's forced ZIP64: the central directory gives the size as 0xFFFFFFFF with the real one
  // in its ZIP64 field.
  if (!programme_present("zip")) GTEST_SKIP() << "zip absent";
  d.ecrire("a/grand.txt", attendu);
  ASSERT_EQ(executer({"/bin/sh", "-c", "cd \"$0\" && zip -q -fz ../z64.zip grand.txt",
                      (d / "a").string()}),
            0);
  fs::create_directories(d / "sortie64");
  r = extraire_dans_dossier(hors_tache, d / "z64.zip", d / "sortie64");
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(lire_fichier(d / "sortie64/grand.txt"), attendu);
  // Those sizes are read before anything is written: too large for the disk, refused at once.
  LimitesExtraction serre = limites_systeme();
  serre.espace_libre = [](const fs::path&) { return std::optional<uint64_t>(1000); };
  fs::create_directories(d / "serre");
  r = extraire_dans_dossier(hors_tache, d / "z64.zip", d / "serre", horloge_systeme(), serre);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "z64.zip : extraction refusée : l'archive se décompresse en plus de 1000 octets, la "
            "place libre du disque");
  EXPECT_TRUE(fs::is_empty(d / "serre"));
}

// The limits: refused before anything is written when the announced content passes them, stopped
// as soon as the real content does (a gzip whose trailer announces little).
TEST(ExtractionLimites, RefuseeAvantOuArreteeEnCours) {
  if (!programme_present("python3")) GTEST_SKIP() << "python3 absent";
  DossierTemporaire d;
  // 20 MB of zeros in a few hundred bytes (bzip2): over 1000 times the archive's size.
  python(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_BZIP2) as z:\n"
      "  z.writestr('zeros', bytes(20000000))\n",
      d / "bombe.zip");
  d.ecrire("bin/7zip/7z", "#!/bin/sh\ntouch \"$0.lance\"\n");
  fs::permissions(d / "bin/7zip/7z", fs::perms::owner_all);
  VariableTemporaire bin("VIREOL_BIN", (d / "bin").string());
  fs::create_directories(d / "sortie");
  auto r = extraire_dans_dossier(hors_tache, d / "bombe.zip", d / "sortie");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "bombe.zip : extraction refusée : l'archive se décompresse en plus de 1000 fois sa "
            "taille");
  EXPECT_TRUE(fs::is_empty(d / "sortie"));
  EXPECT_FALSE(fs::exists(d / "bin/7zip/7z.lance"));

  // The free space of the disk.
  python(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "  z.writestr('a.txt', 'x' * 5000)\n",
      d / "a.zip");
  LimitesExtraction serre = limites_systeme();
  serre.espace_libre = [](const fs::path&) { return std::optional<uint64_t>(1000); };
  r = extraire_dans_dossier(hors_tache, d / "a.zip", d / "sortie", horloge_systeme(), serre);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "a.zip : extraction refusée : l'archive se décompresse en plus de 1000 octets, la "
            "place libre "
            "du disque");
  EXPECT_TRUE(fs::is_empty(d / "sortie"));

  // A tar.gz of two gzip members, the last one small: its trailer announces 1024 bytes, the
  // content is 4 MiB of repeated text; a limit of 10 times the archive stops the writing there.
  python(
      "import gzip, io, sys, tarfile\n"
      "b = io.BytesIO()\n"
      "with tarfile.open(fileobj=b, mode='w') as t:\n"
      "  i = tarfile.TarInfo('zeros'); i.size = 4 << 20\n"
      "  t.addfile(i, io.BytesIO((b'vireol ' * (1 << 20))[:4 << 20]))\n"
      "v = b.getvalue()\n"
      "open(sys.argv[1], 'wb').write(gzip.compress(v[:-1024]) + gzip.compress(v[-1024:]))\n",
      d / "faux.tar.gz");
  LimitesExtraction dix = limites_systeme();
  dix.rapport = 10;
  dix.minimum = 0;
  r = extraire_dans_dossier(hors_tache, d / "faux.tar.gz", d / "sortie", horloge_systeme(), dix);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "faux.tar.gz : extraction arrêtée : l'archive se décompresse en plus de 10 fois sa "
            "taille");
  // Stopped at once: far less than the 4 MiB is on disk (libarchive writes in blocks).
  struct stat ecrit {};
  ::stat((d / "sortie/zeros").c_str(), &ecrit);
  EXPECT_LT(static_cast<uint64_t>(ecrit.st_blocks) * 512, 1u << 20);
  // Within the limits, the same archive extracts.
  fs::remove_all(d / "sortie");
  fs::create_directories(d / "sortie");
  ASSERT_TRUE(extraire_dans_dossier(hors_tache, d / "faux.tar.gz", d / "sortie").ok());
  EXPECT_EQ(fs::file_size(d / "sortie/zeros"), 4u << 20);
}

// A sparse file counts for the size it declares: a few KB of tar holding a file of 4 MiB (all
// holes but its last byte) pass a limit of 10 times the archive.
TEST(ExtractionLimites, FichierCreuxCompteSaTailleDeclaree) {
  if (!programme_present("tar")) GTEST_SKIP() << "tar absent";
  DossierTemporaire d;
  {
    std::ofstream creux(d / "creux.bin", std::ios::binary);
    creux.seekp((4 << 20) - 1);
    creux.put('x');
  }
  const auto sortie_tar = capturer({"tar", "--sparse", "-C", d.chemin().string(), "-cf",
                                    (d / "creux.tar").string(), "creux.bin"});
  ASSERT_EQ(sortie_tar.statut, 0) << sortie_tar.texte;
  ASSERT_LT(fs::file_size(d / "creux.tar"), 64u << 10);
  LimitesExtraction dix = limites_systeme();
  dix.rapport = 10;
  dix.minimum = 0;
  fs::create_directories(d / "sortie");
  auto r = extraire_dans_dossier(hors_tache, d / "creux.tar", d / "sortie", horloge_systeme(), dix);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()),
            "creux.tar : extraction arrêtée : l'archive se décompresse en plus de 10 fois sa "
            "taille");
  EXPECT_TRUE(fs::is_empty(d / "sortie"));
  // Within the limits, it extracts whole.
  ASSERT_TRUE(extraire_dans_dossier(hors_tache, d / "creux.tar", d / "sortie").ok());
  EXPECT_EQ(fs::file_size(d / "sortie/creux.bin"), 4u << 20);
}

// A cancelled job's extraction stops at its first write.
TEST(ExtractionLimites, TacheAnnuleeArreteLExtraction) {
  DossierTemporaire d;
  ecrire_zip_brut(d / "x.zip", {{"a.txt", "contenu"}});
  ecrire_tar_brut(d / "x.tar", {{"a.txt", "contenu"}});
  const NumeroTache tache(990077);
  const InscriptionTache inscription(tache);
  ASSERT_TRUE(annuler_groupes_tache(tache));
  for (const char* archive : {"x.zip", "x.tar"}) {
    fs::remove_all(d / "sortie");
    fs::create_directories(d / "sortie");
    auto r = extraire_dans_dossier(tache, d / archive, d / "sortie");
    ASSERT_FALSE(r.ok()) << archive;
    EXPECT_EQ(afficher_erreur(r.erreur()), texte_tache_annulee) << archive;
  }
}

// Archive conversion unpacks beside the input, not in the temporary directory (which may be
// memory: the reading program's run gets only its own empty folder there), and leaves nothing
// there but the output.
TEST(ConversionArchive, TravailleACoteDeLaSortie) {
  DossierTemporaire d;
  ecrire_zip_brut(d / "x.zip", {{"a.txt", "contenu"}});
  DossierTemporaire temporaire;
  VariableTemporaire tmp("TMPDIR", temporaire.chemin().string());
  auto r = convertir_archive(HorsTache(), d / "x.zip", "tar");
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"x.tar", "x.zip"}));
  EXPECT_TRUE(temporaire.entrees().empty());
}

// The folders a tar or zip does not record are made for its files as an extraction makes them:
// a converted archive records them no more open than its extraction would leave them.
TEST(ConversionArchive, DossiersNonEnregistresPasOuvertsATous) {
  if (!programme_present("python3")) GTEST_SKIP() << "python3 absent";
  DossierTemporaire d;
  ecrire_tar_brut(d / "fichiers.tar", {{"docs/photos/a.txt", "a"}, {"docs/b.txt", "b"}});
  ecrire_zip_brut(d / "liens.zip", {{"sous/c.txt", "c"}});
  ::chmod((d / "fichiers.tar").c_str(), 0644);
  ::chmod((d / "liens.zip").c_str(), 0644);
  const std::string modes =
      "import sys, tarfile, zipfile\n"
      "n = sys.argv[1]\n"
      "if n.endswith('.zip'):\n"
      "  for i in zipfile.ZipFile(n).infolist():\n"
      "    print(i.filename.rstrip('/'), oct((i.external_attr >> 16) & 0o777))\n"
      "else:\n"
      "  for i in tarfile.open(n): print(i.name, oct(i.mode & 0o777))\n";
  for (const auto& [source, cible] : {std::pair{"fichiers.tar", "zip"}, {"fichiers.tar", "gz"},
                                      {"liens.zip", "tar"}}) {
    auto r = convertir_archive(HorsTache(), d / source, cible);
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    const Sortie vu = capturer({"python3", "-c", modes, r.valeur().front().string()});
    ASSERT_EQ(vu.statut, 0);
    for (const auto& ligne : lignes(vu.texte)) {
      const auto mode = std::stoul(ligne.substr(ligne.rfind(' ') + 3), nullptr, 8);
      EXPECT_EQ(mode & 022, 0u) << source << " → " << cible << " : " << ligne;
    }
  }
}

}  // namespace
}  // namespace vireol::tests
