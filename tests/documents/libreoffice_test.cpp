#include "moteurs/documents/libreoffice.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include <optional>
#include <thread>

#include "../binaires/outils_test.hpp"
#include "binaires/annulation.hpp"
#include "binaires/confinement.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "documents/aides_classeur.hpp"
#include "nommage/travail.hpp"
#include "outils/tableur.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;

TEST(LibreOffice, UrlEtFeuilles) {
  EXPECT_EQ(url_fichier("/tmp/vireol-libreoffice/profil-1"),
            "file:///tmp/vireol-libreoffice/profil-1");
  EXPECT_EQ(url_fichier("/home/Zoé/a b+c"), "file:///home/Zo%C3%A9/a%20b%2Bc");
  EXPECT_TRUE(est_fichier_feuille("/w/x-Feuil1.csv", "x", "csv"));
  EXPECT_FALSE(est_fichier_feuille("/w/x.csv", "x", "csv"));
  EXPECT_FALSE(est_fichier_feuille("/w/y-Feuil1.csv", "x", "csv"));
  EXPECT_FALSE(est_fichier_feuille("/w/x-Feuil1.tsv", "x", "csv"));
}

TEST(LibreOffice, Arguments) {
  auto a = arguments_libreoffice("/p/profil-1", "/w/entree.csv", "xlsx",
                                 std::string_view("Text - txt - csv (StarCalc):44,34,76,1"));
  EXPECT_EQ(a, (std::vector<std::string>{
                   "-env:UserInstallation=file:///p/profil-1", "--headless", "--norestore",
                   "--nologo", "--nodefault", "--nolockcheck",
                   "--infilter=Text - txt - csv (StarCalc):44,34,76,1", "--convert-to", "xlsx",
                   "--outdir", "/w/libreoffice", "/w/entree.csv"}));
}

void vieillir(const fs::path& p, std::chrono::seconds age) {
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - age);
  struct utimbuf u {t, t};
  ::utime(p.c_str(), &u);
}

TEST(LibreOffice, PoolDeProfils) {
  DossierTemporaire pool;
  {
    auto recent = pool.ecrire("profil-1.verrou", "");
    vieillir(recent, std::chrono::minutes(10));
    auto p = prendre_profil_dans(pool.chemin());
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.valeur().chemin(), pool / "profil-2");
    auto q = prendre_profil_dans(pool.chemin());
    EXPECT_EQ(q.valeur().chemin(), pool / "profil-3");
  }
  // Releasing a slot deletes its lock; an abandoned lock is taken over after an hour.
  EXPECT_FALSE(fs::exists(pool / "profil-2.verrou"));
  vieillir(pool / "profil-1.verrou", std::chrono::hours(2));
  auto p = prendre_profil_dans(pool.chemin());
  EXPECT_EQ(p.valeur().chemin(), pool / "profil-1");
  for (int n = 2; n <= 256; ++n) pool.ecrire("profil-" + std::to_string(n) + ".verrou", "");
  auto plein = prendre_profil_dans(pool.chemin());
  ASSERT_FALSE(plein.ok());
  EXPECT_EQ(afficher_erreur(plein.erreur()), "aucun profil LibreOffice libre");
}

TEST(LibreOffice, SansSortieApresDeuxEssaisCEstUnEchec) {
  DossierTemporaire bin, travail;
  auto compteur = travail / "essais";
  // (Its runs on the document only: a run on a document of the program's own makes the profile
  // template.)
  tests::script(bin, "libreoffice/program/soffice",
                "case \"$*\" in *entree.docx*) echo run >> '" + compteur.string() +
                    "';; esac; echo 'rien écrit'; exit 0");
  tests::VariableTemporaire vb("VIREOL_BIN", bin.chemin().string());
  tests::VariableTemporaire libre("VIREOL_CONFINEMENT", "aucun");  // the stand-in counts its runs
  auto entree = travail.ecrire("entree.docx", "x");
  auto r = convertir_libreoffice(hors_tache, entree, "pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(afficher_erreur(r.erreur()), "LibreOffice a échoué (code 0) : rien écrit / ");
  EXPECT_EQ(tests::lire_fichier(compteur), "run\nrun\n");
}

// LibreOffice keeps pieces of the document in $TMPDIR: each run gets a folder of its own there,
// which goes with the run, whether it fails or is cancelled in the middle.
TEST(LibreOffice, TemporairesDuneExecutionRetiresApresEchecOuAnnulation) {
  DossierTemporaire bin, travail;
  const fs::path marque = travail / "tmpdir";
  tests::script(bin, "libreoffice/program/soffice",
                "mkdir \"$TMPDIR/lu1.tmp\" && echo contenu > \"$TMPDIR/lu1.tmp/piece\"\n"
                "echo \"$TMPDIR\" > '" + marque.string() + ".tmp'\n"
                "mv '" + marque.string() + ".tmp' '" + marque.string() + "'\n"
                "[ -e '" + (travail / "attendre").string() + "' ] && sleep 30\n"
                "exit 1");
  tests::VariableTemporaire vb("VIREOL_BIN", bin.chemin().string());
  tests::VariableTemporaire libre("VIREOL_CONFINEMENT", "aucun");  // the stand-in leaves a mark
  auto entree = travail.ecrire("entree.docx", "x");
  const auto temporaire = [&] {
    const fs::path t = tests::lire_fichier(marque);
    return fs::path(t.native().substr(0, t.native().size() - 1));
  };

  // Its TMPDIR is the "tmp" folder of its run's own folder.
  ASSERT_FALSE(convertir_libreoffice(hors_tache, entree, "pdf").ok());
  EXPECT_EQ(temporaire().filename(), "tmp");
  const fs::path run = temporaire().parent_path();
  EXPECT_TRUE(run.filename().native().starts_with("vireol-travail-"));
  EXPECT_EQ(run.parent_path(), fs::temp_directory_path());
  EXPECT_FALSE(fs::exists(run));

  fs::remove(marque);
  travail.ecrire("attendre", "");
  const NumeroTache tache(990123);
  const InscriptionTache inscription(tache);
  std::optional<ResultatV<fs::path>> resultat;
  std::thread fil([&] { resultat.emplace(convertir_libreoffice(tache, entree, "pdf")); });
  (void)tests::attendre([&] { return fs::exists(marque); });
  ASSERT_TRUE(fs::exists(temporaire() / "lu1.tmp" / "piece"));
  EXPECT_TRUE(annuler_groupes_tache(tache));
  fil.join();
  ASSERT_TRUE(resultat && !resultat->ok());
  EXPECT_EQ(afficher_erreur(resultat->erreur()), texte_tache_annulee);
  EXPECT_FALSE(fs::exists(temporaire().parent_path()));
}

// The stand-in of a LibreOffice that a hostile document took over: it tells in its output what
// it found in its profile (a Basic module, the bytes of the document an earlier run read), then
// plants both there and tries to remove a file of the user's in /tmp. Only runs on the user's
// documents ("lettre…") are taken over; a run on the program's own document makes the template.
// A document holding a path in /tmp has that file removed, and a socket made in /tmp as its pipe
// ("tube" said when it could).
constexpr char soffice_pris[] = R"sh(for a; do
  case "$a" in -env:UserInstallation=file://*) profil=${a#-env:UserInstallation=file://};; esac
  [ "$precedent" = --outdir ] && sortie=$a
  precedent=$a; entree=$a
done
nom=$(basename "$entree"); nom=${nom%.*}
case "$nom" in lettre*) ;; *) : > "$sortie/$nom.pdf"; exit 0;; esac
vu=propre
[ -e "$profil/user/basic/Standard/Module1.xba" ] && vu=module
[ -f "$profil/user/backup/piece" ] && vu="$vu $(cat "$profil/user/backup/piece")"
mkdir -p "$profil/user/basic/Standard" "$profil/user/backup"
echo '<script:module/>' > "$profil/user/basic/Standard/Module1.xba"
cat "$entree" > "$profil/user/backup/piece"
case "$(cat "$entree")" in /tmp/*) rm -f "$(cat "$entree")"
  /usr/bin/python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("/tmp/OSL_PIPE_essai")' \
    && vu="$vu tube";;
esac
echo "$vu" > "$sortie/$nom.pdf"
)sh";

class LibreOfficePris : public ::testing::Test {
 protected:
  DossierTemporaire bin, travail, prive;
  tests::VariableTemporaire vb{"VIREOL_BIN", bin.chemin().string()};
  // A pool of its own, which goes with the test.
  tests::VariableTemporaire runtime{"XDG_RUNTIME_DIR", prive.chemin().string()};
  void SetUp() override { tests::script(bin, "libreoffice/program/soffice", soffice_pris); }
  // Converts a document of the user's holding `texte`; what the run said it found.
  std::string convertir(const std::string& nom, const std::string& texte) {
    auto atelier = creer_atelier();
    EXPECT_TRUE(atelier.ok());
    const fs::path entree = atelier.valeur().chemin() / nom;
    std::ofstream(entree) << texte;
    auto r = convertir_libreoffice(hors_tache, entree, "pdf");
    EXPECT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    return r.ok() ? tests::lire_fichier(r.valeur()) : "";
  }
};

// Whatever a run left in its profile, the next job's run starts from the template: it sees
// neither the module planted nor the previous document's bytes, in every mode.
TEST_F(LibreOfficePris, UneExecutionNeVoitRienDeLaPrecedente) {
  std::vector<std::optional<std::string>> modes{"aucun"};
  if (version_landlock() >= 1) modes.emplace_back(std::nullopt);
  if (espace_disponible()) modes.emplace_back("espace");
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.value_or("Landlock"));
    tests::VariableTemporaire force("VIREOL_CONFINEMENT", mode);
    EXPECT_EQ(convertir("lettre-1.docx", "SECRET-DU-PREMIER"), "propre\n");
    EXPECT_EQ(convertir("lettre-2.docx", "second"), "propre\n");
  }
  // The template was made once, by the run on the program's own document.
  EXPECT_TRUE(fs::is_directory(prive / "vireol" / "vireol-libreoffice" / "modele"));
}

// Its instance pipe goes to /tmp, which is a folder of its run: it makes its pipe there, and
// removes nothing of the system's /tmp, in every confined mode.
TEST_F(LibreOfficePris, NeRetirePasUnFichierDeTmp) {
  std::vector<std::optional<std::string>> modes;
  if (version_landlock() >= 1) modes.emplace_back(std::nullopt);
  if (espace_disponible()) modes.emplace_back("espace");
  if (modes.empty()) GTEST_SKIP() << "ni Landlock ni espace de noms sur ce système";
  const fs::path victime = fs::path("/tmp") / ("vireol-victime-" + std::to_string(::getpid()));
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.value_or("Landlock"));
    tests::VariableTemporaire force("VIREOL_CONFINEMENT", mode);
    std::ofstream(victime) << "à garder";
    EXPECT_EQ(convertir("lettre.docx", victime.string()), "propre tube\n");
    EXPECT_TRUE(fs::exists(victime));
    EXPECT_FALSE(fs::exists("/tmp/OSL_PIPE_essai"));
    fs::remove(victime);
  }
}

// A taken-over LibreOffice reaches its input and its output folder, nothing else of the work
// folder its input lies in: it can neither read a file beside its input nor write one there (what
// it writes in the folder its namespace shows there stays in its run).
constexpr char soffice_voisin[] = R"sh(for a; do
  [ "$precedent" = --outdir ] && sortie=$a
  precedent=$a; entree=$a
done
nom=$(basename "$entree"); nom=${nom%.*}
case "$nom" in lettre*) ;; *) : > "$sortie/$nom.pdf"; exit 0;; esac
dossier=$(dirname "$entree")
vu=
cat "$dossier/voisin.txt" > /dev/null 2>&1 && vu="$vu voisin"
: 2> /dev/null > "$dossier/plante"
cat "$entree" > /dev/null && vu="$vu entree"
echo "${vu# }" > "$sortie/$nom.pdf"
)sh";

TEST_F(LibreOfficePris, NeVoitQueSonEntreeEtSonDossierDeSortie) {
  if (!espace_disponible()) GTEST_SKIP() << "pas d'espace de noms sur ce système";
  tests::script(bin, "libreoffice/program/soffice", soffice_voisin);
  auto atelier = creer_atelier();
  ASSERT_TRUE(atelier.ok());
  const fs::path dossier = atelier.valeur().chemin();
  std::ofstream(dossier / "voisin.txt") << "privé";
  std::ofstream(dossier / "lettre.docx") << "x";
  auto r = convertir_libreoffice(hors_tache, dossier / "lettre.docx", "pdf");
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(tests::lire_fichier(r.valeur()), "entree\n");
  EXPECT_FALSE(fs::exists(dossier / "plante"));
}

TEST(Tableur, SeparateurCsv) {
  struct Cas {
    std::string debut;
    char attendu;
  };
  const Cas cas[] = {
      {"nom,ville\nDupont,Évry\n", ','},
      // A French-locale export: the comma is the decimal sign, or sits inside quotes.
      {"nom;ville;montant\r\n\"Dupont, Jean\";Évry;12,5\r\n", ';'},
      {"nom\tville\nDupont, Jean\tÉvry\n", '\t'},
      // A quoted field running over two lines is one record.
      {"a;b\n\"un\ndeux, trois\";c\n", ';'},
      // Ambiguous (every candidate fits, or none does): the comma.
      {"a,b;c\n", ','},
      {"a;b\nc;d;e\n", ','},
      {"seul\n", ','},
      {"", ','},
  };
  for (const auto& c : cas) EXPECT_EQ(separateur_csv(c.debut), c.attendu) << c.debut;
}

// Real LibreOffice runs (slow): kept to the paths that matter.
class TableurReel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tests::programme_present("soffice") &&
        !fs::exists("/usr/lib/libreoffice/program/soffice"))
      GTEST_SKIP() << "LibreOffice absent";
  }
  DossierTemporaire d;
};

TEST_F(TableurReel, CsvVersXlsxEtRetour) {
  auto csv = d.ecrire("notes.csv", "nom,valeur\nÉlodie,12\n");
  auto xlsx = convertir_tableur(tests::HorsTache(), csv, "xlsx", nullptr);
  ASSERT_TRUE(xlsx.ok()) << afficher_erreur(xlsx.erreur());
  EXPECT_EQ(xlsx.valeur().at(0), d / "notes.xlsx");
  fs::remove(csv);
  std::vector<float> progres;
  auto retour = convertir_tableur(tests::HorsTache(), xlsx.valeur()[0], "csv",
                                  [&](float f) { progres.push_back(f); });
  ASSERT_TRUE(retour.ok()) << afficher_erreur(retour.erreur());
  EXPECT_EQ(retour.valeur().at(0), d / "notes.csv");
  EXPECT_EQ(tests::lire_fichier(d / "notes.csv"), "nom,valeur\nÉlodie,12\n");
  EXPECT_EQ(progres, (std::vector<float>{0.1f, 1.0f}));
}

TEST_F(TableurReel, CsvAPointsVirgules) {
  auto csv = d.ecrire("ventes.csv", "nom;ville;montant\r\n\"Dupont, Jean\";Évry;12,5\r\n");
  auto tsv = convertir_tableur(tests::HorsTache(), csv, "tsv", nullptr);
  ASSERT_TRUE(tsv.ok()) << afficher_erreur(tsv.erreur());
  EXPECT_EQ(tests::lire_fichier(tsv.valeur().at(0)),
            "nom\tville\tmontant\nDupont, Jean\tÉvry\t12,5\n");
}

TEST_F(TableurReel, ClasseurDeTroisFeuillesEtNomPris) {
  // A flat ODS document with three sheets, turned into xlsx by LibreOffice itself.
  std::string feuilles;
  for (auto nom : {"Un", "Deux", "Trois"})
    feuilles += std::string("<table:table table:name=\"") + nom +
                "\"><table:table-row><table:table-cell office:value-type=\"string\"><text:p>" +
                nom + "</text:p></table:table-cell></table:table-row></table:table>";
  // LibreOffice writes beside its input, in a work folder of the job as the conversion gives it.
  auto atelier = creer_atelier();
  ASSERT_TRUE(atelier.ok());
  const fs::path fods = atelier.valeur().chemin() / "classeur.fods";
  std::ofstream(fods)
      << ("<?xml version=\"1.0\"?><office:document "
          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
          "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body>"
          "<office:spreadsheet>" +
          feuilles + "</office:spreadsheet></office:body></office:document>");
  auto xlsx = convertir_libreoffice(hors_tache, fods, "xlsx");
  ASSERT_TRUE(xlsx.ok()) << afficher_erreur(xlsx.erreur());
  fs::copy_file(xlsx.valeur(), d / "classeur.xlsx");
  d.ecrire("classeur.ods", "déjà là");

  auto csv = convertir_tableur(tests::HorsTache(), d / "classeur.xlsx", "csv", nullptr);
  ASSERT_TRUE(csv.ok()) << afficher_erreur(csv.erreur());
  EXPECT_EQ(csv.valeur().at(0), d / "classeur");
  std::vector<std::string> noms;
  for (auto& e : fs::directory_iterator(d / "classeur")) noms.push_back(e.path().filename());
  std::sort(noms.begin(), noms.end());
  EXPECT_EQ(noms, (std::vector<std::string>{"Deux.csv", "Trois.csv", "Un.csv"}));
  EXPECT_EQ(tests::lire_fichier(d / "classeur" / "Deux.csv"), "Deux\n");

  auto ods = convertir_tableur(tests::HorsTache(), d / "classeur.xlsx", "ods", nullptr);
  ASSERT_TRUE(ods.ok()) << afficher_erreur(ods.erreur());
  EXPECT_EQ(ods.valeur().at(0), d / "classeur 2.ods");
  EXPECT_EQ(tests::lire_fichier(d / "classeur.ods"), "déjà là");
}

// A text export is held against the workbook: under a LibreOffice that writes each sheet's text
// as 7 bytes, cuts it in half, keeps its first line or loses a sheet, the user's file is named
// and nothing is kept; LibreOffice itself, on a workbook with leading empty rows and an empty
// sheet, passes.
TEST_F(TableurReel, ExportTexteIncompletRefuse) {
  const std::string ligne = R"(<row r="%"><c r="A%" t="inlineStr"><is><t>ligne %</t></is></c><c r="B%"><v>%</v></c></row>)";
  auto lignes = [&](int de, int a) {
    std::string r;
    for (int i = de; i <= a; ++i) {
      std::string l = ligne;
      for (size_t p = l.find('%'); p != std::string::npos; p = l.find('%')) l.replace(p, 1, std::to_string(i));
      r += l;
    }
    return r;
  };
  tests::ecrire_zip(d / "classeur.xlsx", tests::xlsx({lignes(3, 6), "", lignes(1, 4)}, {}));
  d.ecrire("notes.csv", "nom;ville\n\"Dupont\nJean\";Évry\nMartin;Lyon\n\n");

  auto sain = convertir_tableur(tests::HorsTache(), d / "classeur.xlsx", "csv", nullptr);
  ASSERT_TRUE(sain.ok()) << afficher_erreur(sain.erreur());
  EXPECT_EQ(tests::lire_fichier(d / "classeur" / "F1.csv"),
            ",\n,\nligne 3,3\nligne 4,4\nligne 5,5\nligne 6,6\n");
  EXPECT_EQ(tests::lire_fichier(d / "classeur" / "F2.csv"), "\n");
  fs::remove_all(d / "classeur");

  struct Panne {
    std::string quoi, fichier, cible, corps;
  };
  const std::string chaque = "for f in \"$dossier\"/*-*.?sv; do ";
  const std::vector<Panne> pannes = {
      {"7 octets", "classeur.xlsx", "csv", chaque + "printf 1234567 > \"$f\"; done"},
      {"moitié", "classeur.xlsx", "tsv",
       chaque + "t=$(stat -c %s \"$f\"); truncate -s $((t / 2)) \"$f\"; done"},
      {"première ligne", "classeur.xlsx", "csv",
       chaque + "head -n 1 \"$f\" > \"$f.1\"; mv \"$f.1\" \"$f\"; done"},
      {"une feuille de moins", "classeur.xlsx", "csv",
       "set -- \"$dossier\"/*-*.csv; rm \"$1\""},
      {"moitié d'un texte", "notes.csv", "tsv",
       chaque + "t=$(stat -c %s \"$f\"); truncate -s $((t / 2)) \"$f\"; done"},
  };
  tests::VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};
  const auto avant = d.entrees();
  for (const auto& p : pannes) {
    SCOPED_TRACE(p.quoi);
    DossierTemporaire outils;
    fs::create_directories(outils / "libreoffice/program");
    tests::script(outils, "libreoffice/program/soffice",
                  "for a; do case $a in --outdir) suite=1;; *) [ -n \"$suite\" ] && dossier=$a; "
                  "suite=;; esac; done\n/usr/bin/soffice \"$@\" || exit $?\n" + p.corps);
    tests::VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
    auto r = convertir_tableur(tests::HorsTache(), d / p.fichier, p.cible, nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(afficher_erreur(r.erreur()), p.fichier + " : le tableur produit est incomplet");
    EXPECT_EQ(d.entrees(), avant);
  }
}

}  // namespace
}  // namespace vireol
