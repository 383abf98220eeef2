// The PDF, document and picture routes under faulty programs: each program is swapped for a
// stand-in that stops after one page, exits 0 without writing, kills itself, or writes its
// output again as 7 bytes. Every route refuses, naming the user's file without blaming it, and
// keeps nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "binaires/outils_test.hpp"
#include "commun/hors_tache.hpp"
#include "outils/dispatcher.hpp"
#include "pdf/aides_pdf.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;

// The output a program is given last, written again as 7 bytes after the real program ran.
constexpr const char* sept_octets =
    "for a; do sortie=$a; done\n"
    "case \"$sortie\" in *:*) sortie=${sortie#*:};; esac\n";

struct Panne {
  std::string quoi;
  std::string programme;  // the stand-in's path under VIREOL_BIN
  std::string corps;      // its shell script
  std::string fichier;    // the user's file
  std::string cible;      // a conversion target, or empty for the tool below
  std::string outil = "splitPDF";
  nlohmann::json options = nlohmann::json::object();
  std::string attendu = {};  // what the refusal says, when a row tells it
};

TEST(PannesProgrammes, RefusNommesEtRienDeGarde) {
  for (const char* p : {"qpdf", "pdftoppm", "pdftotext", "pdfinfo", "convert", "pandoc", "soffice"})
    if (!programme_present(p)) GTEST_SKIP() << p << " absent";
  DossierTemporaire d;
  // A document of three pages with text on each, and a picture.
  ASSERT_EQ(executer({"convert", "-size", "200x200", "xc:white", "-pointsize", "30", "-draw",
                      "text 20,100 'Une page'", "(", "+clone", ")", "(", "+clone", ")",
                      (d / "trois.pdf").string()}),
            0);
  ASSERT_EQ(executer({"convert", "-size", "300x200", "gradient:red-blue",
                      (d / "photo.png").string()}),
            0);
  const auto md = d.ecrire("notes.md", "# Notes\n\nUn paragraphe.\n");
  ASSERT_EQ(executer({"pandoc", md.string(), "-o", (d / "notes.docx").string()}), 0);
  fs::remove(md);

  const std::string tuer = "kill -9 $$";
  const std::string avertissements =
      "for a; do :; done\necho \"WARNING: $a: file is damaged\" >&2\n"
      "echo \"WARNING: $a (offset 12): xref not found\" >&2\nexit 3";
  const std::string rien = "exit 0";
  // qpdf run as it is, then what it wrote (its last argument, when it changed) made 7 bytes.
  const std::string qpdf_sept_octets =
      "for a; do sortie=$a; done\n"
      "avant=$(stat -c %s.%Y \"$sortie\" 2>/dev/null)\n"
      "/usr/bin/qpdf \"$@\" || exit $?\n"
      "[ \"$(stat -c %s.%Y \"$sortie\" 2>/dev/null)\" = \"$avant\" ] || printf 1234567 > "
      "\"$sortie\"";
  const std::vector<Panne> pannes = {
      {"pdftoppm une page", "poppler/pdftoppm", "exec /usr/bin/pdftoppm -l 1 \"$@\"", "trois.pdf",
       "png"},
      {"pdftoppm sans sortie", "poppler/pdftoppm", rien, "trois.pdf", "jpg"},
      {"pdftoppm tué", "poppler/pdftoppm", tuer, "trois.pdf", "png"},
      {"pdftoppm 7 octets", "poppler/pdftoppm",
       std::string(sept_octets) + "/usr/bin/pdftoppm \"$@\" || exit $?\n"
                                  "for f in \"$sortie\"*; do printf 1234567 > \"$f\"; done",
       "trois.pdf", "png"},
      {"pdftotext une page", "poppler/pdftotext", "exec /usr/bin/pdftotext -l 1 \"$@\"",
       "trois.pdf", "txt"},
      {"pdftotext une ligne", "poppler/pdftotext", std::string(sept_octets) + "echo > \"$sortie\"",
       "trois.pdf", "md"},
      {"pdftotext tué", "poppler/pdftotext", tuer, "trois.pdf", "txt"},
      {"pdftoppm 7 octets en EPUB", "poppler/pdftoppm",
       std::string(sept_octets) + "/usr/bin/pdftoppm \"$@\" || exit $?\n"
                                  "for f in \"$sortie\"*; do printf 1234567 > \"$f\"; done",
       "trois.pdf", "epub"},
      {"qpdf sans sortie en compressant", "qpdf/qpdf", rien, "trois.pdf", "", "compress"},
      {"qpdf 7 octets en découpant", "qpdf/qpdf",
       "/usr/bin/qpdf \"$@\"; r=$?\n"
       "case \"$*\" in *--split-pages*) for a; do d=$a; done\n"
       "  for f in \"${d%.pdf}\"-*.pdf; do printf 1234567 > \"$f\"; done;; esac\nexit $r",
       "trois.pdf", ""},
      {"qpdf 7 octets en réorganisant",
       "qpdf/qpdf",
       qpdf_sept_octets,
       "trois.pdf",
       "",
       "organizePDF",
       {{"pages", {{{"source", 2}, {"rotation", 0}}, {{"source", 0}, {"rotation", 90}}}}},
       "trois.pdf : 0 page produite au lieu de 2"},
      {"qpdf 7 octets en fusionnant", "qpdf/qpdf", qpdf_sept_octets, "trois.pdf", "", "mergePDF",
       nlohmann::json::object(), "trois.pdf : 0 page produite au lieu de 3"},
      // qpdf ending on its warnings alone: what it read is not said as if it were why it failed.
      {"qpdf avertissements en découpant", "qpdf/qpdf", avertissements, "trois.pdf", "",
       "splitPDF", nlohmann::json::object(), "trois.pdf : qpdf a échoué (code 3) sans dire pourquoi"},
      {"qpdf avertissements en fusionnant", "qpdf/qpdf", avertissements, "trois.pdf", "",
       "mergePDF", nlohmann::json::object(), "trois.pdf : qpdf a échoué (code 3) sans dire pourquoi"},
      {"LibreOffice sans sortie", "libreoffice/program/soffice", rien, "notes.docx", "pdf"},
      {"LibreOffice 7 octets", "libreoffice/program/soffice",
       "while [ $# -gt 0 ]; do case $1 in --outdir) shift; dossier=$1;; -*) ;; *) entree=$1;; "
       "esac; shift; done\nnom=${entree##*/}\nprintf 1234567 > \"$dossier/${nom%.*}.pdf\"",
       "notes.docx", "pdf"},
      {"LibreOffice tué", "libreoffice/program/soffice", tuer, "notes.docx", "pdf"},
      {"ImageMagick coupe un JPEG", "imagemagick/magick",
       "case $1 in identify|convert) p=$1; shift;; *) p=convert;; esac\n" +
           std::string(sept_octets) +
           "/usr/bin/$p \"$@\" || exit $?\n"
           "case \"$sortie\" in *.jpg) t=$(stat -c %s \"$sortie\"); "
           "truncate -s $((t / 2)) \"$sortie\";; esac",
       "photo.png", "jpg"},
  };
  // The stand-ins keep their journals in the test's folders: unconfined (the runner's
  // confinement has tests of its own).
  VariableTemporaire libre{"VIREOL_CONFINEMENT", "aucun"};
  const auto avant = d.entrees();
  for (const auto& p : pannes) {
    DossierTemporaire outils;
    fs::create_directories((outils.chemin() / p.programme).parent_path());
    script(outils, p.programme, p.corps);
    VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};
    const fs::path fichier = d / p.fichier;
    auto r = p.cible.empty() ? appliquer_outil(HorsTache(), p.outil, {fichier}, p.options, nullptr)
                             : convertir_fichier(HorsTache(), fichier, p.cible, nullptr);
    ASSERT_FALSE(r.ok()) << p.quoi;
    const std::string texte = afficher_erreur(r.erreur());
    EXPECT_TRUE(contient(texte, p.fichier)) << p.quoi << " : " << texte;
    if (!p.attendu.empty()) {
      EXPECT_EQ(texte, p.attendu) << p.quoi;
    }
    // The program failed, not the user's file.
    for (const std::string& faute_du_fichier :
         {p.fichier + " n'est pas ", p.fichier + " est ", std::string("aucune page")})
      EXPECT_FALSE(contient(texte, faute_du_fichier)) << p.quoi << " : " << texte;
    EXPECT_FALSE(contient(texte, outils.chemin().string())) << p.quoi << " : " << texte;
    EXPECT_EQ(d.entrees(), avant) << p.quoi;
    EXPECT_TRUE(ateliers_restants().empty()) << p.quoi;
  }
}

}  // namespace
}  // namespace vireol::tests
