// The image tools' frame: reservation and temporary files around fake workers, the HEIC road
// through a work folder, and the small shared helpers.

#include "moteurs/images/cadre_outils.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "images/outils_test.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using Noms = std::vector<std::string>;

std::string texte(const Erreur& e) { return afficher_erreur(e); }

// The work folders of this process left in the temporary directory.
Noms dossiers_travail() {
  Noms noms;
  // The process number keeps test programs running side by side from seeing each other's folders,
  // and the closing dash keeps process 12 from matching the folders of process 123.
  const std::string prefixe = "vireol-travail-" + std::to_string(::getpid()) + "-";
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
    if (e.path().filename().string().starts_with(prefixe)) noms.push_back(e.path().filename());
  return noms;
}


// The calls share one folder and run in order: the first success expects the unnumbered name, so
// it also proves that the two failures before it gave that name back.
TEST(CadreOutils, ReservationEtFichierTemporaire) {
  tests::DossierTemporaire dossier;
  const auto photo = dossier.ecrire("photo.jpg", "x");

  // A worker that writes nothing, or fails, leaves neither the reserved name nor the temporary.
  auto rien = creer_sortie_image(tests::HorsTache(), photo, "cropImage", "jpg",
                                 [](const fs::path&) -> ResultatVide { return {}; });
  ASSERT_FALSE(rien.ok());
  // The worker reported success, so the error comes from the missing file: an output counts only
  // once it exists.
  EXPECT_EQ(rien.erreur(), Erreur::io("aucune sortie produite"));
  auto rate = creer_sortie_image(tests::HorsTache(), photo, "cropImage", "jpg",
                                 [](const fs::path& d) -> ResultatVide {
                                   // Data is written before the failure, so the listing below also
                                   // proves that a half-written temporary file is removed.
                                   std::ofstream(d) << "partiel";
                                   return echec(Erreur::echec("magick", "mauvais", 1));
                                 });
  ASSERT_FALSE(rate.ok());
  EXPECT_TRUE(rate.erreur().est_echec());
  EXPECT_EQ(dossier.entrees(), Noms{"photo.jpg"});

  // The worker writes the temporary file; the output takes the reserved name.
  fs::path vu;
  auto bon = creer_sortie_image(tests::HorsTache(), photo, "cropImage", "jpg",
                                [&](const fs::path& d) -> ResultatVide {
                                  vu = d;
                                  std::ofstream(d) << "coupe";
                                  return {};
                                });
  ASSERT_TRUE(bon.ok()) << texte(bon.erreur());
  EXPECT_EQ(bon.valeur(), dossier / "photo Rogné.jpg");
  // The marker goes before the extension, not after it, so a tool that picks its format from the
  // extension, as ImageMagick does, still writes a JPEG.
  EXPECT_EQ(vu, dossier / "photo Rogné.vireol-tmp.jpg");
  EXPECT_EQ(tests::lire_fichier(bon.valeur()), "coupe");

  // A taken name gives the first free number, and the temporary name follows it.
  auto deux = creer_sortie_image(tests::HorsTache(), photo, "cropImage", "jpg",
                                 [&](const fs::path& d) -> ResultatVide {
                                   vu = d;
                                   std::ofstream(d) << "2";
                                   return {};
                                 });
  ASSERT_TRUE(deux.ok());
  EXPECT_EQ(deux.valeur(), dossier / "photo Rogné 2.jpg");
  EXPECT_EQ(vu, dossier / "photo Rogné 2.vireol-tmp.jpg");
  // Expected in byte order: a space (0x20) sorts before a dot (0x2E), which puts "photo Rogné
  // 2.jpg" first and "photo.jpg" last.
  EXPECT_EQ(dossier.entrees(), (Noms{"photo Rogné 2.jpg", "photo Rogné.jpg", "photo.jpg"}));
}

TEST(CadreOutils, HeicParUnPngPrive) {
  tests::DossierTemporaire dossier;
  const auto photo = dossier.ecrire("photo.heic", "x");
  // Someone else's files under the names a PNG beside the output would take.
  dossier.ecrire("photo Rogné.vireol-tmp.png", "autre");
  dossier.ecrire("photo Rogné.png", "autre");
  // Later listings are compared with this one and not with an empty list, so folders already there
  // before the test do not fail it.
  const auto avant = dossiers_travail();

  fs::path png_vu;
  auto travailleur = [&](const fs::path& d) -> ResultatVide {
    png_vu = d;
    std::ofstream(d) << "png";
    return {};
  };
  ConvertisseurHeic echoue = [](NumeroTache, const fs::path&) -> ResultatV<std::vector<fs::path>> {
    return echec(Erreur::echec("x265", "non", 1));
  };
  // Success with an empty list means that no HEIC could be written, which must come out as
  // unsupported and not as a missing file.
  ConvertisseurHeic muet = [](NumeroTache, const fs::path&) -> ResultatV<std::vector<fs::path>> {
    return std::vector<fs::path>{};
  };
  auto r1 = creer_sortie_image(tests::HorsTache(), photo, "cropImage", "heic", travailleur, echoue);
  ASSERT_FALSE(r1.ok());
  EXPECT_TRUE(r1.erreur().est_echec());
  EXPECT_EQ(png_vu.filename(), "image.png");
  EXPECT_NE(png_vu.parent_path(), dossier.chemin());
  auto r2 = creer_sortie_image(tests::HorsTache(), photo, "cropImage", "heic", travailleur, muet);
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(texte(r2.erreur()), "non pris en charge : écriture HEIC");
  EXPECT_EQ(dossier.entrees(),
            (Noms{"photo Rogné.png", "photo Rogné.vireol-tmp.png", "photo.heic"}));
  EXPECT_EQ(dossiers_travail(), avant);

  // A produced HEIC is moved onto the temporary path, then onto the output.
  ConvertisseurHeic produit = [](NumeroTache,
                                 const fs::path& png) -> ResultatV<std::vector<fs::path>> {
    // The PNG's content goes into the HEIC, so the final "heic de png" proves that the worker's
    // bytes went through the converter.
    std::ofstream(png.parent_path() / "image.heic") << "heic de " << tests::lire_fichier(png);
    return std::vector<fs::path>{png.parent_path() / "image.heic"};
  };
  auto r3 =
      creer_sortie_image(tests::HorsTache(), photo, "cropImage", "heic", travailleur, produit);
  ASSERT_TRUE(r3.ok()) << texte(r3.erreur());
  // "photo Rogné.png" exists, yet no number is added: a file with another extension does not take
  // the name.
  EXPECT_EQ(r3.valeur(), dossier / "photo Rogné.heic");
  EXPECT_EQ(tests::lire_fichier(r3.valeur()), "heic de png");
  EXPECT_EQ(tests::lire_fichier(dossier / "photo Rogné.vireol-tmp.png"), "autre");
  EXPECT_EQ(dossiers_travail(), avant);
}

TEST(CadreOutils, Couleurs) {
  EXPECT_EQ(verifier_couleur("#A0b1C2").valeur(), "#a0b1c2");
  // In turn: too short, no hash, a letter past f, empty, a trailing space that is not trimmed, and
  // one digit missing.
  for (std::string mauvaise : {"#abc", "a0b1c2", "#a0b1cg", "", "#a0b1c2 ", "#a0b1c"}) {
    auto r = verifier_couleur(mauvaise);
    ASSERT_FALSE(r.ok()) << mauvaise;
    EXPECT_EQ(r.erreur(), Erreur::non_pris_en_charge("couleur " + mauvaise));
  }
}

TEST(CadreOutils, UrlDeDonnees) {
  using O = std::vector<uint8_t>;
  const O png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(decoder_url_donnees("data:image/png;base64,iVBORw0KGgo=").valeur(), png);
  EXPECT_EQ(decoder_url_donnees("iVBORw0KGgo=").valeur(), png);
  EXPECT_EQ(decoder_url_donnees(" \n\tiVBORw0KGgo=\r\n ").valeur(), png);
  EXPECT_EQ(decoder_url_donnees("").valeur(), O{});
  // Only what follows "base64," is the payload. Cutting at the first comma would leave "base64,",
  // and a comma is not a base64 character.
  EXPECT_EQ(decoder_url_donnees("data:,base64,  ").valeur(), O{});
  EXPECT_EQ(decoder_url_donnees("QUJD").valeur(), (O{'A', 'B', 'C'}));
  // Q is 16 (010000), so "QQ" gives 01000001, the letter A, and four zero bits left over. R is 17,
  // so "QR==" below leaves 0001 and is refused.
  EXPECT_EQ(decoder_url_donnees("QQ==").valeur(), (O{'A'}));
  EXPECT_TRUE(est_png(png));
  EXPECT_FALSE(est_png(O{'A', 'B', 'C'}));

  // Besides those leftover bits: missing padding, data after padding, a foreign character, a lone
  // character padded by three, and a space inside, since only the ends are trimmed.
  for (std::string mauvais : {"iVBORw0KGgo", "QR==", "QUJ=QUJD", "QU*D", "Q===", "QUJD QUJD"}) {
    auto r = decoder_url_donnees(mauvais);
    ASSERT_FALSE(r.ok()) << mauvais;
    EXPECT_TRUE(r.erreur().est_non_pris_en_charge());
    EXPECT_TRUE(texte(r.erreur()).starts_with("non pris en charge : image envoyée illisible : "))
        << texte(r.erreur());
  }
}

TEST(CadreOutils, UrlDeDonneesAllerRetour) {
  std::string octets;
  // 37 is odd, so 256 steps in a row reach every byte value; the 700-byte case therefore covers
  // them all.
  for (int i = 0; i < 700; ++i) octets.push_back(char((i * 37 + 11) % 256));
  // Zero to five covers each remainder by three twice; 503 leaves two bytes (one "="), 700 leaves
  // one (two "=").
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 503u, 700u}) {
    const std::string partie = octets.substr(0, n);
    auto r = decoder_url_donnees("data:image/png;base64," + tests::base64(partie));
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_EQ(std::string(r.valeur().begin(), r.valeur().end()), partie) << n;
  }
}

// The text is split at whitespace, and a word counts only if all of it is a number that fits 32
// bits; other words are dropped without an error.
TEST(CadreOutils, EntiersDuTexte) {
  using N = std::vector<uint32_t>;
  EXPECT_EQ(entiers_du_texte("640 480\n"), (N{640, 480}));
  EXPECT_EQ(entiers_du_texte("640 x 480"), (N{640, 480}));
  EXPECT_EQ(entiers_du_texte("-5 7"), (N{7}));
  EXPECT_EQ(entiers_du_texte("+12"), (N{12}));
  // 4294967296 is 2^32, one too many, and is dropped rather than wrapped to 0.
  EXPECT_EQ(entiers_du_texte("4294967296 4294967295"), (N{4294967295u}));
  // The no-break space and the ideographic space, in UTF-8, separate words too. The literal is cut
  // in pieces because a hex escape would otherwise take in the digit after it.
  EXPECT_EQ(entiers_du_texte("1\xC2\xA0" "2\xE3\x80\x80" "3"), (N{1, 2, 3}));
  EXPECT_EQ(entiers_du_texte("+ 12a 0x10 ++1"), N{});
}

TEST(CadreOutils, ExtensionDeSortie) {
  struct Cas {
    const char* entree;
    const char* attendue;
  } cas[] = {{"/a/photo.JPEG", "jpg"}, {"/a/dessin.svg", "png"}, {"/a/sans", "png"},
             {"/a/scan.tif", "tiff"}, {"/a/i.HEIC", "heic"},    {"/a/b.webp", "webp"}};
  for (const auto& c : cas) EXPECT_EQ(extension_sortie_image(c.entree), c.attendue) << c.entree;
}

TEST(CadreOutils, DimensionsParLeLanceur) {
  std::vector<std::string> vus;
  Portee portee;
  auto lanceur = [&](NumeroTache, std::string_view, const std::vector<std::string>& a,
                     const Portee& p) -> ResultatV<Capture> {
    vus = a;
    portee = p;
    // The path picks the answer. Three numbers for the second path check that a wrong count is
    // refused, not cut to the first two.
    return Capture{0, a[0].starts_with("/a/") ? "640 480" : "640 480 2", ""};
  };
  EXPECT_EQ(dimensions_image(hors_tache, "/a/p 100%.png", lanceur).valeur(),
            (DimensionsImage{640, 480}));
  // ImageMagick would read "%" in a name as a frame pattern, so it is doubled; "[0]" takes the
  // first frame, and -auto-orient comes before the size is printed, so width and height are those
  // of the upright picture.
  EXPECT_EQ(vus, (std::vector<std::string>{"/a/p 100%%.png[0]", "-auto-orient", "-format", "%w %h",
                                           "info:"}));
  // The picture is what it reads (as it is named, not as ImageMagick's text writes it); it
  // writes nothing.
  EXPECT_EQ(portee.lectures, (std::vector<fs::path>{"/a/p 100%.png"}));
  EXPECT_TRUE(portee.sorties.empty() && portee.ecritures.empty());
  auto r = dimensions_image(hors_tache, "/b/p.png", lanceur);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(texte(r.erreur()), "non pris en charge : dimensions illisibles : 640 480 2");
}

}  // namespace
}  // namespace vireol
