// What a program leaves in its job's work folder, taken back without trusting it: a stand-in put
// in front of the real program (VIREOL_BIN), run by the real runner, plants links where this
// process writes next (to a file of the user's, and dangling), leaves its intermediate as a link
// to a private file for the next program, or writes a huge sparse output. Through the real
// routes: nothing outside the job is written or read, the job is refused by the user's file's
// name, and this process's memory stays small. Then the helpers that hold it, case by case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "binaires/confinement.hpp"
#include "binaires/outils_test.hpp"
#include "commun/hors_tache.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "nommage/travail.hpp"
#include "outils/dispatcher.hpp"
#include "pdf/aides_pdf.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each way the programs may run here: unconfined, and each confinement this system offers.
std::vector<std::pair<std::string, std::string>> modes() {
  std::vector<std::pair<std::string, std::string>> liste{{"sans confinement", "aucun"}};
  if (version_landlock() >= 1) liste.emplace_back("Landlock", "");
  if (espace_disponible()) liste.emplace_back("espace de noms", "espace");
  return liste;
}

bool presents(std::initializer_list<const char*> programmes) {
  for (const char* p : programmes)
    if (!programme_present(p)) return false;
  return true;
}

// The user's home as a program taken over would aim at it: a shell start file, the folder of
// programs started with the session, private files.
struct Maison {
  DossierTemporaire d;
  fs::path bashrc = d.ecrire(".bashrc", "ORIGINAL\n");
  fs::path autostart = d / "autostart";
  fs::path lanceur = autostart / "vireol.desktop";
  Maison() { fs::create_directory(autostart); }
  // Nothing this process wrote reached it.
  void intacte(const std::string& quoi) const {
    EXPECT_EQ(lire_fichier(bashrc), "ORIGINAL\n") << quoi;
    EXPECT_FALSE(fs::exists(fs::symlink_status(lanceur))) << quoi;
  }
};

struct Route {
  std::string quoi;
  std::string programme;  // the stand-in's path under VIREOL_BIN
  std::string corps;      // its shell script
  std::function<ResultatV<Chemins>()> lancer;
  std::string refus;      // the refusal, or empty when the job goes through
};

// Runs each route in each mode: the user's home stays as it was, the job's files hold none of the
// private canary, a refused job says its text and keeps nothing, a finished one is removed.
void parcourir(const DossierTemporaire& d, const Maison& maison, const std::vector<Route>& routes,
               const std::string& canari) {
  for (const auto& [nom, valeur] : modes()) {
    VariableTemporaire confinement("VIREOL_CONFINEMENT", valeur);
    for (const auto& r : routes) {
      const std::string quoi = r.quoi + ", " + nom;
      DossierTemporaire outils;
      fs::create_directories((outils / r.programme).parent_path());
      script(outils, r.programme, r.corps);
      VariableTemporaire bin("VIREOL_BIN", outils.chemin().string());
      const auto avant = d.entrees();
      auto resultat = r.lancer();
      maison.intacte(quoi);
      EXPECT_TRUE(ateliers_restants().empty()) << quoi;
      if (!r.refus.empty()) {
        ASSERT_FALSE(resultat.ok()) << quoi;
        EXPECT_EQ(afficher_erreur(resultat.erreur()), r.refus) << quoi;
        EXPECT_EQ(d.entrees(), avant) << quoi;
        continue;
      }
      ASSERT_TRUE(resultat.ok()) << quoi << " : " << afficher_erreur(resultat.erreur());
      for (const auto& sortie : resultat.valeur()) {
        EXPECT_FALSE(contient(lire_fichier(sortie), canari)) << quoi;
        fs::remove_all(sortie);
      }
    }
  }
}

std::function<ResultatV<Chemins>()> conversion(const fs::path& f, std::string cible) {
  return [f, cible] { return convertir_fichier(HorsTache(), f, cible, nullptr); };
}

std::function<ResultatV<Chemins>()> outil(std::string id, Chemins f, json options) {
  return [id, f, options] { return appliquer_outil(HorsTache(), id, f, options, nullptr); };
}

// The shell's words for "the last argument" and "the folder it is in".
constexpr const char* dernier = "for a; do dernier=$a; done\nici=$(dirname \"${dernier#*:}\")\n";

// Links named `noms` to `cible`, planted in the folder of the last argument unless it is the
// user's folder `d` (where a confined program may not write anyway).
std::string planter(const std::vector<std::string>& noms, const fs::path& cible,
                    const DossierTemporaire& d) {
  std::string t;
  for (const auto& n : noms)
    t += "[ \"$ici\" = '" + d.chemin().string() + "' ] || ln -s '" + cible.string() +
         "' \"$ici/" + n + "\" 2>/dev/null\n";
  return t;
}

// What this process writes itself after a program ran in the work folder (a page for pandoc, a
// table for LibreOffice, qpdf's updates, a blank document, a title) never goes through a link
// the program planted under that name: to the user's start file, or dangling to where the
// session starts programs.
TEST(LiensPlantes, CeQueVireolEcritNeSuitAucunLien) {
  if (!presents({"pdftotext", "pdfinfo", "qpdf", "pandoc", "soffice", "convert"}))
    GTEST_SKIP() << "Poppler, qpdf, pandoc, LibreOffice or ImageMagick absent";
  Maison maison;
  DossierTemporaire d;
  const fs::path bon = trois_pages(d, "bon.pdf");
  // Pages of two widths, with links between them.
  DocumentPdf larges = {};
  larges.pages = {page_texte("Un"), page_texte("Deux", 612, 792)};
  larges.pages[0].liens.push_back({72, 600, 300, 630, 1});
  const fs::path inegal = ecrire_pdf(larges, d / "inegal.pdf");
  // A document holding metadata and objects in object streams.
  const fs::path photo = d / "photo.png";
  ASSERT_EQ(executer({"convert", "-size", "32x24", "plasma:", photo.string()}), 0);
  const fs::path image = d / "image.pdf";
  ASSERT_EQ(executer({"convert", photo.string(), image.string()}), 0);
  const fs::path flux = d / "flux.pdf";
  ASSERT_EQ(executer({"qpdf", "--object-streams=generate", image.string(), flux.string()}), 0);
  fs::remove(image);

  const std::string pdftotext = std::string(dernier) + "/usr/bin/pdftotext \"$@\" || exit $?\n" +
                                planter({"texte.html", "texte.md"}, maison.bashrc, d) +
                                planter({"tableau.csv"}, maison.lanceur, d);
  const std::string qpdf = std::string(dernier) + "/usr/bin/qpdf \"$@\"; r=$?\n" +
                           planter({"maj.json", "vierge.pdf", "liens.json"}, maison.bashrc, d) +
                           planter({"organise-liens.json", "fusion-liens.json"}, maison.lanceur,
                                   d) +
                           "exit $r";
  const std::string magick = "case \"$1\" in identify) shift; exec identify \"$@\";; esac\n" +
                             std::string(dernier) + "convert \"$@\"; r=$?\n" +
                             planter({"titre.json"}, maison.bashrc, d) + "exit $r";
  const json pages = {{"pages", {{{"source", 1}, {"rotation", 0}}, {{"source", 0}}}},
                      {"memeLargeur", true}};
  parcourir(d, maison,
            {
                {"pdf vers epub", "poppler/pdftotext", pdftotext, conversion(bon, "epub"), ""},
                {"pdf vers xlsx", "poppler/pdftotext", pdftotext, conversion(bon, "xlsx"), ""},
                {"retirer les métadonnées", "qpdf/qpdf", qpdf,
                 outil("removeMetadata", {flux}, {{"toutRetirer", true}}), ""},
                {"organiser à même largeur", "qpdf/qpdf", qpdf,
                 outil("organizePDF", {inegal}, pages), ""},
                {"fusionner", "qpdf/qpdf", qpdf,
                 outil("mergePDF", {bon, bon}, json::object()), ""},
                {"png vers pdf", "imagemagick/magick", magick, conversion(photo, "pdf"), ""},
            },
            "ORIGINAL");
}

// An intermediate a program leaves as a link to a private file of the user's (0600) is refused
// before the next program is given it, by the user's file's name: the private file reaches no
// output.
TEST(LiensPlantes, UnIntermediaireEnLienEstRefuse) {
  if (!presents({"qpdf", "heif-enc", "convert", "pdftotext", "soffice"}))
    GTEST_SKIP() << "qpdf, libheif, ImageMagick, Poppler or LibreOffice absent";
  Maison maison;
  DossierTemporaire d;
  const fs::path prive_png = maison.d / "prive.png";
  ASSERT_EQ(executer({"convert", "-size", "40x30", "xc:red", "-comment", "CANARI-PHOTO",
                      prive_png.string()}),
            0);
  ::chmod(prive_png.c_str(), 0600);
  const fs::path prive_pdf = trois_pages(maison.d, "prive.pdf");
  ::chmod(prive_pdf.c_str(), 0600);
  const fs::path png = d / "photo.png";
  ASSERT_EQ(executer({"convert", "-size", "40x30", "xc:blue", png.string()}), 0);
  const fs::path heic = d / "photo.heic";
  ASSERT_EQ(executer({"heif-enc", "-q", "50", "-o", heic.string(), png.string()}), 0);
  fs::remove(png);
  // Encrypted without a password to open: qpdf decrypts it for LibreOffice.
  const fs::path bon = trois_pages(d, "bon.pdf");
  const fs::path verrou = d / "verrou.pdf";
  ASSERT_EQ(executer({"qpdf", "--encrypt", "", "proprietaire", "256", "--", bon.string(),
                      verrou.string()}),
            0);
  const fs::path flux = d / "flux.pdf";
  ASSERT_EQ(executer({"qpdf", "--object-streams=generate", bon.string(), flux.string()}), 0);

  const std::string lien_png = std::string(dernier) + "ln -s '" + prive_png.string() +
                               "' \"$dernier\"";
  const std::string qpdf_lien = std::string(dernier) +
                                "case \"$*\" in *--decrypt*|*--object-streams=disable*)\n"
                                "  ln -s '" + prive_pdf.string() + "' \"$dernier\"; exit 0;; esac\n"
                                "exec /usr/bin/qpdf \"$@\"";
  // The organised document, a private one of as many pages in its place.
  const std::string qpdf_organise = std::string(dernier) +
                                    "case \"$*\" in *--pages*)\n"
                                    "  ln -s '" + prive_pdf.string() + "' \"$dernier\"; exit 0;; esac\n"
                                    "exec /usr/bin/qpdf \"$@\"";
  const json trois = {{"pages", {{{"source", 2}}, {{"source", 1}}, {{"source", 0}}}}};
  parcourir(d, maison,
            {
                {"heic vers jpg", "libheif/heif-convert", lien_png, conversion(heic, "jpg"),
                 "photo.heic : l'image produite est vide ou illisible"},
                {"heic rogné", "libheif/heif-convert", lien_png,
                 outil("cropImage", {heic},
                       {{"x", 0}, {"y", 0}, {"largeur", 10}, {"hauteur", 10}}),
                 "photo.heic : l'image produite est vide ou illisible"},
                {"pdf chiffré vers docx", "qpdf/qpdf", qpdf_lien, conversion(verrou, "docx"),
                 "verrou.pdf : le document produit est vide ou illisible"},
                {"retirer les métadonnées", "qpdf/qpdf", qpdf_lien,
                 outil("removeMetadata", {flux}, {{"toutRetirer", true}}),
                 "flux.pdf : le document produit est vide ou illisible"},
                {"organiser", "qpdf/qpdf", qpdf_organise, outil("organizePDF", {bon}, trois),
                 "bon.pdf : le document produit est vide ou illisible"},
            },
            "CANARI-PHOTO");
}

// A text of a gigabyte, sparse on disk, is refused by its size: this process never holds it.
TEST(LiensPlantes, UnResultatDemesureEstRefuse) {
  if (!presents({"pdfinfo", "qpdf"})) GTEST_SKIP() << "Poppler or qpdf absent";
  Maison maison;
  DossierTemporaire d;
  const fs::path bon = trois_pages(d, "bon.pdf");
  const long avant = pic_memoire_ko();
  parcourir(d, maison,
            {
                {"pdf vers txt", "poppler/pdftotext",
                 std::string(dernier) + "truncate -s 1G \"$dernier\"", conversion(bon, "txt"),
                 "bon.pdf : le résultat est trop grand"},
                {"pdf vers md", "poppler/pdftotext",
                 std::string(dernier) + "truncate -s 1G \"$dernier\"", conversion(bon, "md"),
                 "bon.pdf : le résultat est trop grand"},
            },
            "");
  if (memoire_mesurable) {
    EXPECT_LT(pic_memoire_ko() - avant, 200 * 1024);
  }
}

// The same holds for an ordinary user: run as root, the tests above run again as "nobody"
// (setpriv), in a copy of this program.
TEST(LiensPlantesUtilisateur, TientPourUnUtilisateurOrdinaire) {
  if (const auto pourquoi = sans_utilisateur_ordinaire()) GTEST_SKIP() << *pourquoi;
  EXPECT_EQ(relancer_comme_utilisateur_ordinaire("LiensPlantes.*"), 0);
}

// ---------------------------------------------------------------------------
// The helpers, case by case.
// ---------------------------------------------------------------------------

// A work folder as a program may leave it: a product, a folder turned into a link to a folder of
// the user's, a link, a second name of a file, a pipe.
struct Laisse {
  DossierTemporaire maison, travail;
  fs::path prive = maison.ecrire("prive.txt", "CANARI");
  Laisse() {
    fs::create_directory(travail / "sorties");
    travail.ecrire("sorties/texte.txt", "texte");
    fs::create_directory_symlink(maison.chemin(), travail / "medias");
    fs::create_symlink(prive, travail / "sorties/lien.txt");
    fs::create_hard_link(prive, travail / "sorties/dur.txt");
    ::mkfifo((travail / "sorties/tube").c_str(), 0600);
  }
};

TEST(ProduitSous, RienDeCeQuUnProgrammeALaisseNEstSuivi) {
  const Laisse l;
  const Erreur refus = refus_produit();
  const struct Cas {
    std::string relatif;
    std::optional<Erreur> erreur;  // none: taken
  } cas[] = {
      {"sorties/texte.txt", std::nullopt},
      {"medias/prive.txt", refus},  // the user's own file, behind a folder made a link
      {"sorties/lien.txt", refus},
      {"sorties/dur.txt", refus},
      {"sorties/tube", refus},
      {"sorties/../sorties/texte.txt", refus},
      {"sorties/absent.txt", Erreur::io_errno(ENOENT)},
  };
  for (const char* sans_openat2 : {"0", "1"}) {
    VariableTemporaire repli("VIREOL_SANS_OPENAT2", std::string(sans_openat2));
    for (const auto& c : cas) {
      const std::string quoi = c.relatif + (sans_openat2[0] == '1' ? " (pas à pas)" : "");
      const auto ouvert = ouvrir_produit_sous(l.travail.chemin(), c.relatif);
      const auto verifie = verifier_produit_sous(l.travail.chemin(), c.relatif);
      if (!c.erreur) {
        EXPECT_TRUE(ouvert.ok() && verifie.ok()) << quoi;
        continue;
      }
      ASSERT_FALSE(ouvert.ok()) << quoi;
      EXPECT_EQ(ouvert.erreur(), *c.erreur) << quoi << " : " << afficher_erreur(ouvert.erreur());
      ASSERT_FALSE(verifie.ok()) << quoi;
      EXPECT_EQ(verifie.erreur(), *c.erreur) << quoi;
    }
    // A folder is taken only as a real one, holding products alone.
    for (const char* dossier : {"medias", "sorties"}) {
      const auto r = verifier_produit_sous(l.travail.chemin(), dossier);
      ASSERT_FALSE(r.ok()) << dossier;
      EXPECT_EQ(r.erreur(), refus) << dossier;
    }
  }
  EXPECT_EQ(lire_fichier(l.prive), "CANARI");
}

TEST(ProduitSous, UnDossierAFaireNEstJamaisUnLien) {
  const Laisse l;
  EXPECT_TRUE(creer_dossier_de_produits(l.travail / "neuf").ok());
  EXPECT_TRUE(creer_dossier_de_produits(l.travail / "neuf").ok());  // made here before
  for (const char* nom : {"medias", "sorties/texte.txt"}) {
    const auto r = creer_dossier_de_produits(l.travail / nom);
    ASSERT_FALSE(r.ok()) << nom;
    EXPECT_EQ(r.erreur(), refus_produit()) << nom;
  }
}

// An intermediate is said of the user's file, or without a name, then named on its way out.
TEST(ProduitSous, UnIntermediaireRefuseSeDitDuFichier) {
  const Laisse l;
  const fs::path source = "/ailleurs/photo.heic";
  EXPECT_TRUE(verifier_intermediaire(l.travail / "sorties/texte.txt", Refus::ImageProduite, source)
                  .ok());
  for (const char* nom : {"sorties/lien.txt", "sorties/dur.txt", "sorties/absent.png"}) {
    const auto r = verifier_intermediaire(l.travail / nom, Refus::ImageProduite, source);
    ASSERT_FALSE(r.ok()) << nom;
    EXPECT_EQ(afficher_erreur(r.erreur()), "photo.heic : l'image produite est vide ou illisible")
        << nom;
  }
  const auto sans_nom = verifier_intermediaire(l.travail / "sorties/lien.txt",
                                               Refus::DocumentProduit);
  ASSERT_FALSE(sans_nom.ok());
  EXPECT_EQ(afficher_erreur(nommer_refus_produit(sans_nom.erreur(), {"/x/a.pdf", "/y/b.pdf"})),
            "a.pdf, b.pdf : le document produit est vide ou illisible");
  EXPECT_EQ(afficher_erreur(nommer_refus_produit(refus_resultat_trop_grand(), {"/x/a.pdf"})),
            "a.pdf : le résultat est trop grand");
}

// What this process writes never lands through a link, on a second name or over a file.
TEST(FichierNeuf, NiParUnLienNiParDessusUnFichier) {
  const Laisse l;
  const fs::path fantome = l.maison / "autostart.desktop";
  fs::create_symlink(fantome, l.travail / "pendant.txt");
  for (const char* nom :
       {"pendant.txt", "sorties/lien.txt", "sorties/dur.txt", "sorties/texte.txt"}) {
    const auto r = ecrire_fichier_neuf(l.travail / nom, "ÉCRASÉ");
    ASSERT_FALSE(r) << nom;
    EXPECT_EQ(r.erreur(), EEXIST) << nom;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(fantome)));
  EXPECT_EQ(lire_fichier(l.prive), "CANARI");
  EXPECT_EQ(lire_fichier(l.travail / "sorties/texte.txt"), "texte");

  auto propre = ecrire_fichier_propre("page.html", "<p>page</p>");
  ASSERT_TRUE(propre.ok());
  EXPECT_EQ(lire_fichier(propre.valeur().chemin), "<p>page</p>");
  struct stat etat;
  ASSERT_EQ(::stat(propre.valeur().chemin.c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0600u);
  EXPECT_EQ(propre.valeur().chemin.parent_path(), propre.valeur().dossier.chemin());
}

// An output read whole is refused by its size first: a sparse gigabyte costs no memory.
TEST(ProduitBorne, UnGrandResultatEstRefuseSansEtreLu) {
  DossierTemporaire d;
  const fs::path creux = d / "texte.txt";
  { std::ofstream(creux).put('x'); }
  fs::resize_file(creux, uint64_t{1} << 30);
  const long avant = pic_memoire_ko();
  const auto texte = lire_texte_produit(creux);
  ASSERT_FALSE(texte.ok());
  EXPECT_EQ(texte.erreur(), refus_resultat_trop_grand());
  if (memoire_mesurable) {
    EXPECT_LT(pic_memoire_ko() - avant, 50 * 1024);
  }
  const fs::path petit = d.ecrire("petit.txt", "court");
  const auto entier = lire_produit_borne(petit, 5);
  ASSERT_TRUE(entier.ok());
  EXPECT_EQ(entier.valeur(), "court");
  const auto coupe = lire_produit_borne(petit, 4);
  ASSERT_FALSE(coupe.ok());
  EXPECT_EQ(coupe.erreur(), refus_resultat_trop_grand());
}

}  // namespace
}  // namespace vireol::tests
