// Text and face detection: the grey reduction, the boxes turned into zones, the languages, and
// real runs of tesseract and of OpenCV's face cascade on drawn text and on the photos Debian's
// facedetect package ships.

#include "moteurs/images/reconnaissance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include "commun/fixtures.hpp"
#include "images/outils_test.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::sortie_de;

// Gives the text shown for an error, which the tests compare word for word or print when a run
// fails.
std::string texte(const Erreur& e) { return afficher_erreur(e); }

// An ImageMagick stand-in: "w h" for the size query, `octets` grey bytes for the reduction.
struct FauxMagick {
  // The announced size and the number of bytes are set apart, so a test can make the grey answer
  // too short for its picture.
  FauxMagick(std::string t, size_t n) : taille(std::move(t)), octets(n) {}
  std::string taille;
  size_t octets = 0;
  // Calls are kept in order: for one picture, the size query is at index 0 and the reduction at
  // index 1.
  std::vector<std::vector<std::string>> appels;
  // The function returned holds a pointer to this object, which must outlive it. Its copies all
  // record into the same list of calls.
  LanceurProgramme lanceur() {
    return [this](NumeroTache, std::string_view, const std::vector<std::string>& a,
                  const Portee&) -> ResultatV<Capture> {
      appels.push_back(a);
      Capture c;
      // Only the last argument tells the two calls apart: "info:" is the size query, and anything
      // else gets the grey bytes.
      if (a.back() == "info:")
        c.sortie_standard = taille;
      else
        c.sortie_standard.assign(octets, '\x80');
      return c;
    };
  }
};

// Kinds are matched exactly: a capital, a missing plural or an empty name is refused before any
// program or detector starts.
TEST(Detection, GenreInconnuNeLanceRien) {
  for (std::string genre : {"Texte", "visage", ""}) {
    FauxMagick magick{"100 100", 10000};
    Reconnaisseurs r;
    r.lancer = magick.lanceur();
    bool detecte = false;
    // Both detectors share this function, which succeeds with no zone: a wrong call would show in
    // the flag, and the refusal can't come from here.
    r.detecter_texte = r.detecter_visages = [&](NumeroTache, const auto&, uint32_t, uint32_t) {
      detecte = true;
      return ResultatV<std::vector<Zone>>(std::vector<Zone>{});
    };
    auto z = detecter_zones(hors_tache, "/a.png", genre, r);
    ASSERT_FALSE(z.ok());
    EXPECT_EQ(texte(z.erreur()), "non pris en charge : détection " + genre);
    EXPECT_TRUE(magick.appels.empty());
    EXPECT_FALSE(detecte);
  }
}

// The longer side is brought down to the limit, the other follows in proportion, and neither falls
// below 1. For 3x2 with a limit of 2, the height 2 * 2 / 3 = 1.33 becomes 1. A picture within the
// limit keeps its size, and 0x0 gives 1x1.
TEST(Detection, Reduction) {
  struct Cas {
    uint32_t w, h, limite;
    Reduction attendue;
  };
  for (const Cas& c : {Cas{1000, 500, 2600, {1000, 500}}, Cas{5200, 2600, 2600, {2600, 1300}},
                       Cas{5000, 1, 2048, {2048, 1}}, Cas{1, 5000, 2048, {1, 2048}},
                       Cas{3, 2, 2, {2, 1}}, Cas{0, 0, 2048, {1, 1}}})
    EXPECT_EQ(reduction(c.w, c.h, c.limite), c.attendue) << c.w << "x" << c.h;
}

TEST(Detection, ImageEnGris) {
  FauxMagick magick{"5200 2600", 2600 * 1300};
  auto g = image_en_gris(hors_tache, "/photos/p%1.jpg", 2600, magick.lanceur());
  ASSERT_TRUE(g.ok()) << texte(g.erreur());
  EXPECT_EQ(g.valeur().largeur, 2600u);
  EXPECT_EQ(g.valeur().hauteur, 1300u);
  // The factor goes from reduced to source pixels: 5200 / 2600 = 2. Boxes found in the reduction
  // are multiplied by it.
  EXPECT_EQ(g.valeur().facteur, 2.0);
  EXPECT_EQ(g.valeur().pixels.size(), 2600u * 1300u);
  ASSERT_EQ(magick.appels.size(), 2u);
  // "%" is doubled because ImageMagick expands it in file names, and "[0]" takes the first picture
  // alone. The "!" forces the exact size, on which the expected byte count depends. Turning
  // upright comes before the resize, whose sides are those of the upright picture.
  EXPECT_EQ(magick.appels[1],
            (std::vector<std::string>{"/photos/p%%1.jpg[0]", "-auto-orient", "-resize",
                                      "2600x1300!", "-colorspace", "Gray", "-depth", "8",
                                      "gray:-"}));

  FauxMagick entiere{"1000 500", 1000 * 500};
  g = image_en_gris(hors_tache, "/a.png", 2600, entiere.lanceur());
  ASSERT_TRUE(g.ok());
  // A picture under the limit still gets a -resize, to its own size.
  EXPECT_EQ(tests::valeur_apres(entiere.appels[1], "-resize"), "1000x500!");
  EXPECT_EQ(g.valeur().facteur, 1.0);

  FauxMagick courte{"1000 500", 10};
  g = image_en_gris(hors_tache, "/a.png", 2600, courte.lanceur());
  ASSERT_FALSE(g.ok());
  // 1000x500 needs 500000 bytes; with 10, the picture is refused instead of being handed to a
  // detector.
  EXPECT_EQ(texte(g.erreur()), "non pris en charge : image grise de 10 octets pour 1000x500");
}

// The recognition program's ends that give no answer (crashed, stopped by its limits, an answer
// that is none) refuse the picture in words naming it, whichever detection ran.
TEST(Detection, FinsDuProgrammeRefusentLImage) {
  tests::DossierTemporaire d;
  const fs::path photo = d.ecrire("photo.png", "x");
  // Sends the search for the recognition program to this folder, where each case writes its own
  // script under the same name.
  setenv("VIREOL_MODULES", (d / "modules").c_str(), 1);
  struct Cas {
    const char* lignes;
    const char* suite;
  };
  // The first two scripts end by a signal, a crash and the one for spent processor time. The third
  // exits with a status of its own, and the last succeeds with valid JSON that is not an expected
  // answer.
  for (const Cas& c : {Cas{"kill -SEGV $$", " n'est pas une image lisible"},
                       Cas{"kill -XCPU $$", " est trop grand pour être converti"},
                       Cas{"exit 4", " est trop grand pour être converti"},
                       Cas{"echo '[1]'", " n'est pas une image lisible"}}) {
    const fs::path programme =
        d.ecrire("modules/vireol-reconnaissance", std::string("#!/bin/sh\n") + c.lignes + "\n");
    // The script has to be executable to be started in place of the real program.
    fs::permissions(programme, fs::perms::owner_all);
    for (const char* genre : {"texte", "visages"}) {
      FauxMagick magick{"64 32", 64 * 32};
      // The system's detectors stay in place and only the ImageMagick launcher is replaced. The
      // grey picture is complete, 64 * 32 bytes, so the refusal comes from the recognition step.
      Reconnaisseurs r = reconnaisseurs_systeme();
      r.lancer = magick.lanceur();
      const auto z = detecter_zones(hors_tache, photo, genre, r);
      ASSERT_FALSE(z.ok()) << c.lignes << " " << genre;
      EXPECT_EQ(texte(z.erreur()), std::string("non pris en charge : photo.png") + c.suite)
          << c.lignes << " " << genre;
    }
  }
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  unsetenv("VIREOL_MODULES");
}

// A box found in the reduced picture is scaled back to the source, then widened on each side by a
// share of its smaller side.
TEST(Detection, BoitesEnZonesAvecMarge) {
  FauxMagick magick{"4096 2048", 2048 * 1024};
  Reconnaisseurs r;
  r.lancer = magick.lanceur();
  r.detecter_visages = [](NumeroTache, const auto& pixels, uint32_t w, uint32_t h) {
    EXPECT_EQ(pixels.size(), size_t(w) * h);
    return ResultatV<std::vector<Zone>>(std::vector<Zone>{{100, 100, 50, 60}, {0, 0, 10, 10}});
  };
  auto z = detecter_zones(hors_tache, "/a.png", "visages", r);
  ASSERT_TRUE(z.ok()) << texte(z.erreur());
  EXPECT_EQ(tests::valeur_apres(magick.appels[1], "-resize"), "2048x1024!");
  ASSERT_EQ(z.valeur().size(), 2u);
  // The box {100, 100, 50, 60} doubles to {200, 200, 100, 120}. The margin is 0.12 * 100 = 12 on
  // each side, hence 188 and 188, then 124 by 144.
  EXPECT_EQ(z.valeur()[0], (Zone{188, 188, 124, 144}));
  // Not clipped: a box at the edge starts before the picture.
  EXPECT_LT(z.valeur()[1].x, 0);

  // Text: 0.08 of the smaller side; a NaN side takes the other one.
  const Zone t = zone_source({0, 10, 100, 20}, 0.08, 1);
  // The margin is 0.08 * 20 = 1.6: the corner moves back by it and each side grows by twice as
  // much, 3.2.
  EXPECT_NEAR(t.x, -1.6, 1e-9);
  EXPECT_NEAR(t.y, 8.4, 1e-9);
  EXPECT_NEAR(t.largeur, 103.2, 1e-9);
  EXPECT_NEAR(t.hauteur, 23.2, 1e-9);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With no usable width the height gives the margin, 0.1 * 50 = 5, so x becomes 5 and the height
  // 60.
  const Zone z2 = zone_source({10, 10, nan, 50}, 0.1, 1);
  EXPECT_EQ(z2.x, 5);
  EXPECT_EQ(z2.hauteur, 60);
}

TEST(Detection, BoiteDUneLigne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The zone joins both words: x runs from 10 to 50 + 40 = 90, and y from 18 to 18 + 14 = 32.
  auto b = boite_ligne({{10, 20, 30, 10, "Un"}, {50, 18, 40, 14, "mot"}});
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (Zone{10, 18, 80, 14}));
  // A NaN coordinate leaves the extremes as the other words set them.
  b = boite_ligne({{nan, 20, 30, 10, "a"}, {50, 18, 40, nan, "b"}});
  ASSERT_TRUE(b);
  // The first word's x is NaN, so its right edge is too, and the second alone sets 50 to 90. For
  // the bottom it is the reverse: the first word's 30 stands, and the height is 30 - 18 = 12.
  EXPECT_EQ(b->x, 50);
  EXPECT_EQ(b->largeur, 40);
  EXPECT_EQ(b->y, 18);
  EXPECT_EQ(b->hauteur, 12);
  // Words without width, or no word: no zone.
  EXPECT_FALSE(boite_ligne({{10, 20, 0, 10, "a"}, {10, 25, 0, 10, "b"}}));
  EXPECT_FALSE(boite_ligne({}));
}

TEST(Detection, RegionsSansTexte) {
  // The text is a single space: the engine saw a region but read nothing in it.
  const MotReconnu photo{0, 0, 640, 427, " "};
  const MotReconnu mot{50, 40, 60, 14, "Bonjour"};
  const MotReconnu bout{120, 40, 90, 14, " "};  // a bit of a line taken for a drawing
  // Only 3 pixels high, it would pass the height test; its block type, neither text nor image, is
  // what drops it.
  const MotReconnu filet{10, 80, 600, 3, " "};
  using L = std::vector<std::vector<MotLu>>;
  using R = std::vector<std::vector<MotReconnu>>;
  // A photo without any word: no line at all.
  EXPECT_EQ(lignes_de_texte(L{{{photo, BlocMot::image}}}), R{});
  // On a page: its words, a region no taller than them; neither the photo nor the rule.
  EXPECT_EQ(lignes_de_texte(L{{{mot, BlocMot::texte}},
                              {{bout, BlocMot::image}},
                              {{photo, BlocMot::image}},
                              {{filet, BlocMot::autre}}}),
            (R{{mot}, {bout}}));
  // A blank word of a text block stays a word of its line.
  EXPECT_EQ(lignes_de_texte(L{{{mot, BlocMot::texte}, {bout, BlocMot::texte}}}), (R{{mot, bout}}));
}

TEST(Detection, Langues) {
  auto lire = [](std::map<std::string, std::string> env) {
    // The map is captured by value, so the pointers handed out stay valid for as long as the
    // lookup function exists.
    return langues_utilisateur([env](const char* nom) -> const char* {
      auto it = env.find(nom);
      return it == env.end() ? nullptr : it->second.c_str();
    });
  };
  using L = std::vector<std::string>;
  EXPECT_EQ(lire({}), L{"eng"});
  EXPECT_EQ(lire({{"LANG", "C.UTF-8"}}), L{"eng"});
  EXPECT_EQ(lire({{"LANG", "POSIX"}}), L{"eng"});
  EXPECT_EQ(lire({{"LANG", "fr_FR.UTF-8"}}), L{"fra"});
  // LANGUAGE comes before LANG and holds a list, whose order is kept. The territory is dropped and
  // each code becomes the three-letter one Tesseract uses.
  EXPECT_EQ(lire({{"LANGUAGE", "de_CH:fr:en"}, {"LANG", "fr_CH.UTF-8"}}),
            (L{"deu", "fra", "eng"}));
  // LC_ALL wins over LC_MESSAGES, which wins over LANG. The "@euro" modifier is ignored.
  EXPECT_EQ(lire({{"LC_ALL", "de_DE@euro"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "en_GB"}}),
            L{"deu"});
  // An empty variable counts as unset, so the next one decides.
  EXPECT_EQ(lire({{"LC_ALL", ""}, {"LC_MESSAGES", "es_ES.UTF-8"}}), L{"spa"});

  const L installees{"eng", "fra"};
  // The first wanted language that is installed is taken. When none is, there is no answer, rather
  // than a language the user did not ask for.
  EXPECT_EQ(langue_detection({"deu", "eng"}, installees), "eng");
  EXPECT_EQ(langue_detection({"deu"}, installees), std::nullopt);
  EXPECT_EQ(langue_detection({"eng", "fra"}, installees), "eng");
  // Reading pages prefers French, whatever the user's first language.
  EXPECT_EQ(langue_lecture({"eng"}, installees), "fra");
  EXPECT_EQ(langue_lecture({"eng"}, {"eng"}), "eng");
  // The preference for French opens no other fallback: English is installed but not wanted, so
  // nothing is chosen.
  EXPECT_EQ(langue_lecture({"deu"}, {"eng"}), std::nullopt);

  tests::DossierTemporaire d;
  d.ecrire("fra.traineddata", "x");
  d.ecrire("osd.traineddata", "x");
  d.ecrire("eng.traineddata", "x");
  d.ecrire("notes.txt", "x");
  // The files are written out of order and the list comes back sorted. "osd" is left out, being
  // Tesseract's data for orientation and script, not a language.
  EXPECT_EQ(langues_installees(d.chemin()), (L{"eng", "fra"}));
  EXPECT_TRUE(langues_installees(d / "absent").empty());
}

// ---------------------------------------------------------------------------------------------
// Real runs.

const fs::path exemples = "/usr/share/doc/facedetect/examples";

bool outils_reels() {
  return tests::programme_present("convert") &&
         fs::exists(dossier_langues() / "eng.traineddata");
}

// The box of the ink of a picture: the box that convert -trim would keep ("%@").
Zone encre(const fs::path& image) {
  // "%@" prints the box as width x height + x + y, the order in which the fields are read below.
  const std::string t = sortie_de({"convert", image.string(), "-format", "%@", "info:"});
  unsigned w = 0, h = 0;
  int x = 0, y = 0;
  EXPECT_EQ(std::sscanf(t.c_str(), "%ux%u+%d+%d", &w, &h, &x, &y), 4) << t;
  return Zone{double(x), double(y), double(w), double(h)};
}

// Edges may touch: a box counts as contained when it shares a side with the zone.
bool contient(const Zone& z, const Zone& b) {
  return z.x <= b.x && z.y <= b.y && z.x + z.largeur >= b.x + b.largeur &&
         z.y + z.hauteur >= b.y + b.hauteur;
}

// The y given to -annotate is the baseline of the text, so most of the ink lies above it.
std::vector<std::string> ligne(const std::string& texte, int y) {
  return {"-font", "DejaVu-Sans", "-pointsize", "40", "-annotate", "+60+" + std::to_string(y),
          texte};
}

TEST(DetectionReelle, DeuxLignesDeTexte) {
  if (!outils_reels()) GTEST_SKIP() << "ImageMagick ou tesseract absent";
  tests::DossierTemporaire d;
  std::vector<std::string> base{"convert", "-size", "1200x400", "xc:white", "-fill", "black"};
  // An ASSERT inside this lambda leaves only the lambda, which must return void for it to compile.
  auto dessiner = [&](const fs::path& sortie, std::vector<std::vector<std::string>> lignes) {
    auto a = base;
    for (auto& l : lignes) a.insert(a.end(), l.begin(), l.end());
    a.push_back(sortie.string());
    ASSERT_EQ(tests::executer(a), 0);
  };
  // The same arguments draw each line in the full letter and alone, so the ink of the single-line
  // picture gives the place the line has in the letter.
  const auto l1 = ligne("Le renard brun saute", 120);
  const auto l2 = ligne("Adresse : 12 rue des Lilas", 300);
  dessiner(d / "lettre.png", {l1, l2});
  dessiner(d / "l1.png", {l1});
  dessiner(d / "l2.png", {l2});

  auto z = detecter_zones(hors_tache, d / "lettre.png", "texte");
  ASSERT_TRUE(z.ok()) << texte(z.erreur());
  ASSERT_EQ(z.valeur().size(), 2u);
  EXPECT_TRUE(contient(z.valeur()[0], encre(d / "l1.png")));
  EXPECT_TRUE(contient(z.valeur()[1], encre(d / "l2.png")));

  // The words of the reading, in order, within the picture.
  auto g = image_en_gris(hors_tache, d / "lettre.png", limite_texte);
  ASSERT_TRUE(g.ok());
  auto mots =
      reconnaitre_texte(hors_tache, g.valeur().pixels, g.valeur().largeur, g.valeur().hauteur);
  ASSERT_TRUE(mots.ok()) << texte(mots.erreur());
  // The two lines hold ten words, counting the lone colon. The bound of 8 leaves room for a mark
  // lost or joined to its neighbour, while the first two words and the last must be exact.
  ASSERT_GE(mots.valeur().size(), 8u);
  EXPECT_EQ(mots.valeur()[0].texte, "Le");
  EXPECT_EQ(mots.valeur()[1].texte, "renard");
  EXPECT_EQ(mots.valeur().back().texte, "Lilas");
}

TEST(DetectionReelle, SansLangueInstallee) {
  if (!outils_reels()) GTEST_SKIP() << "ImageMagick ou tesseract absent";
  tests::DossierTemporaire d;
  ASSERT_EQ(tests::executer({"convert", "-size", "200x100", "xc:white", (d / "a.png").string()}), 0);
  fs::create_directory(d / "langues");
  const char* avant = std::getenv("TESSDATA_PREFIX");
  // The value is copied because the pointer from getenv may no longer hold after setenv.
  const std::string garde = avant ? avant : "";
  setenv("TESSDATA_PREFIX", (d / "langues").c_str(), 1);
  auto z = detecter_zones(hors_tache, d / "a.png", "texte");
  const std::vector<uint8_t> blanc(200 * 100, 255);
  auto mots = reconnaitre_texte(hors_tache, blanc, 200, 100);
  // The variable is put back before the assertions, since a failed ASSERT would leave the test at
  // once.
  if (avant) setenv("TESSDATA_PREFIX", garde.c_str(), 1);
  else unsetenv("TESSDATA_PREFIX");
  // Detection and page reading must give the same message, which names the packages to install.
  const std::string attendu =
      "non pris en charge : aucune langue de reconnaissance de texte installée (paquets "
      "tesseract-ocr-fra, tesseract-ocr-eng)";
  ASSERT_FALSE(z.ok());
  EXPECT_EQ(texte(z.erreur()), attendu);
  ASSERT_FALSE(mots.ok());
  EXPECT_EQ(texte(mots.erreur()), attendu);
}

TEST(DetectionReelle, PhotosSansTexte) {
  const fs::path portrait = exemples / "grace_hopper_512x512.jpg";
  if (!outils_reels() || !fs::exists(portrait)) GTEST_SKIP() << "photos de facedetect absentes";
  // A portrait and a landscape, both without writing, must give no text zone at all.
  for (const fs::path& photo : {portrait, exemples / "640px-IceBlockNearJoekullsarlon.jpg"}) {
    auto z = detecter_zones(hors_tache, photo, "texte");
    ASSERT_TRUE(z.ok()) << texte(z.erreur());
    EXPECT_TRUE(z.valeur().empty()) << photo << " : " << z.valeur().size() << " zones";
  }
}

TEST(DetectionReelle, Visages) {
  const fs::path portrait = exemples / "grace_hopper_512x512.jpg";
  if (!outils_reels() || !fs::exists(portrait) || !fs::exists(modele_visages()))
    GTEST_SKIP() << "photos de facedetect ou modèle OpenCV absents";
  auto z = detecter_zones(hors_tache, portrait, "visages");
  ASSERT_TRUE(z.ok()) << texte(z.erreur());
  ASSERT_EQ(z.valeur().size(), 1u);
  const Zone& v = z.valeur()[0];
  // The face lies at about (153, 85, 229, 229).
  EXPECT_TRUE(contient(v, {260, 190, 10, 10}));
  // With a margin of 0.12 on each side, 229 grows to about 284. The bound of 400 rejects a zone
  // close to the whole width of 512.
  EXPECT_LT(v.largeur, 400);

  auto glace =
      detecter_zones(hors_tache, exemples / "640px-IceBlockNearJoekullsarlon.jpg", "visages");
  ASSERT_TRUE(glace.ok()) << texte(glace.erreur());
  EXPECT_TRUE(glace.valeur().empty());

  // Stored turned a quarter, shown upright by its orientation tag: the same zone.
  if (!tests::programme_present("exiftool")) return;
  tests::DossierTemporaire d;
  const fs::path tourne = d / "tourné.jpg";
  ASSERT_EQ(tests::executer({"convert", portrait.string(), "-rotate", "-90", "-quality", "98",
                             tourne.string()}),
            0);
  // Value 6 asks for a quarter turn clockwise on display, which undoes the turn of -90 above. The
  // "#" sets the number directly rather than its description.
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-Orientation#=6",
                             tourne.string()}),
            0);
  auto zt = detecter_zones(hors_tache, tourne, "visages");
  ASSERT_TRUE(zt.ok()) << texte(zt.erreur());
  ASSERT_EQ(zt.valeur().size(), 1u);
  // Recompressing the JPEG changes pixels slightly, so the box may move by a few. The width is
  // allowed twice as much because both of its edges can move.
  EXPECT_NEAR(zt.valeur()[0].x, v.x, 6);
  EXPECT_NEAR(zt.valeur()[0].y, v.y, 6);
  EXPECT_NEAR(zt.valeur()[0].largeur, v.largeur, 12);
}

}  // namespace
}  // namespace vireol
