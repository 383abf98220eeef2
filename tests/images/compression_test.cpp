// Compressing images: the pass arguments, the target search over scripted sizes, the target
// size, and real runs per format on a generated photo-like picture.

#include "moteurs/images/compression.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "images/outils_test.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Liste = std::vector<std::string>;
using options::OptionsCompressionImage;
using options::Prereglage;
using tests::contient;
using tests::sortie_de;

std::string texte(const Erreur& e) { return afficher_erreur(e); }

TEST(ArgumentsCompression, ParFormat) {
  OptionsCompressionImage defaut;
  OptionsCompressionImage fort;
  fort.prereglage = Prereglage::fort;
  // Fields in order: palette, number of colours, scale and quality. The quality argument comes
  // from the pass, not from the preset in the options.
  const ParametresPasse p{false, 256, 1, 82};
  EXPECT_EQ(arguments_compression("/e/a.jpg", "/s/a.jpg", defaut, p),
            (Liste{"/e/a.jpg[0]", "-sampling-factor", "4:2:2", "-interlace", "JPEG", "-quality",
                   "82", "/s/a.jpg"}));
  // The preset itself shows only in the colour sampling: 4:2:0 keeps half as many colour samples
  // as 4:2:2.
  const auto jpeg_fort = arguments_compression("/e/a.jpg", "/s/a.jpg", fort, {false, 256, 1, 62});
  EXPECT_EQ(tests::valeur_apres(jpeg_fort, "-sampling-factor"), "4:2:0");
  // Without a palette the PNG stays lossless and the pass's 85 appears nowhere; only palettes and
  // scale can shrink it further.
  EXPECT_EQ(arguments_compression("/e/a.png", "/s/a.png", defaut, {false, 256, 1, 85}),
            (Liste{"/e/a.png[0]", "-depth", "8", "-define", "png:compression-level=9", "-define",
                   "png:compression-filter=5", "/s/a.png"}));
  // "PNG8:" before the path forces an indexed file; without it ImageMagick chooses the PNG type
  // itself.
  EXPECT_EQ(arguments_compression("/e/a.png", "/s/a.png", fort, {true, 256, 1, 70}),
            (Liste{"/e/a.png[0]", "-dither", "FloydSteinberg", "-colors", "256", "-depth", "8",
                   "-define", "png:compression-level=9", "-define", "png:compression-filter=5",
                   "PNG8:/s/a.png"}));
  EXPECT_EQ(arguments_compression("/e/a.tif", "/s/a.tiff", defaut, {false, 256, 1, 85}),
            (Liste{"/e/a.tif[0]", "-compress", "Zip", "/s/a.tiff"}));
  // A low quality moves TIFF from lossless Zip to JPEG inside the TIFF; the switch lies somewhere
  // above 44 and at or below 85.
  EXPECT_EQ(arguments_compression("/e/a.tif", "/s/a.tiff", defaut, {false, 256, 1, 44}),
            (Liste{"/e/a.tif[0]", "-compress", "JPEG", "-quality", "44", "/s/a.tiff"}));
  EXPECT_EQ(arguments_compression("/e/a.webp", "/s/a.webp", defaut, {false, 256, 1, 80}),
            (Liste{"/e/a.webp[0]", "-quality", "80", "-define", "webp:method=6", "/s/a.webp"}));
  EXPECT_EQ(arguments_compression("/e/a.avif", "/s/a.avif", defaut, {false, 256, 1, 60}),
            (Liste{"/e/a.avif[0]", "-quality", "60", "/s/a.avif"}));
  EXPECT_EQ(arguments_compression("/e/a.bmp", "/s/a.bmp", defaut, {false, 256, 1, 85}),
            (Liste{"/e/a.bmp[0]", "/s/a.bmp"}));

  OptionsCompressionImage cote;
  // Zero means no limit on the side, so only the pass's scale resizes: 0.9 becomes "90.000%".
  cote.cote = 0;
  EXPECT_EQ(arguments_compression("/e/a.bmp", "/s/a.bmp", cote, {false, 256, 0.9, 85}),
            (Liste{"/e/a.bmp[0]", "-resize", "90.000%", "/s/a.bmp"}));
  // The ">" makes ImageMagick shrink pictures larger than the box and never enlarge a smaller one.
  cote.cote = 1600;
  EXPECT_EQ(arguments_compression("/e/a.bmp", "/s/a.bmp", cote, {false, 256, 1, 85}),
            (Liste{"/e/a.bmp[0]", "-resize", "1600x1600>", "/s/a.bmp"}));
}

// The same options object is carried through, so each step adds to the last. At the end the
// reduction is still -5, and the byte count of 1234 wins over it.
TEST(CibleCompression, OctetsPuisReduction) {
  OptionsCompressionImage o;
  EXPECT_EQ(cible_compression(o, 1000000), std::nullopt);
  o.reduction = 50;
  EXPECT_EQ(cible_compression(o, 1000000), 500000u);
  // Held at 99 percent, which leaves 1,000,000 × 1 / 100 = 10,000 bytes. The negative value below
  // is held at 0 and leaves the whole size.
  o.reduction = 120;
  EXPECT_EQ(cible_compression(o, 1000000), 10000u);
  o.reduction = -5;
  EXPECT_EQ(cible_compression(o, 1000000), 1000000u);
  o.octets = 1234;
  EXPECT_EQ(cible_compression(o, 1000000), 1234u);
}

// Runs the search with scripted sizes (the last one repeated) and gives the passes made.
std::vector<ParametresPasse> passes(std::string_view extension, Prereglage prereglage,
                                    std::optional<uint64_t> cible,
                                    std::function<uint64_t(const ParametresPasse&)> taille) {
  std::vector<ParametresPasse> vues;
  // The callback stands for making one output and measuring it; the search sees nothing but the
  // size it returns.
  auto r = chercher_compression(extension, prereglage, cible,
                                [&](const ParametresPasse& p) -> ResultatV<uint64_t> {
                                  vues.push_back(p);
                                  return taille(p);
                                });
  // EXPECT and not ASSERT, which can only be used in functions that return void.
  EXPECT_TRUE(r.ok());
  return vues;
}

TEST(ChercherCompression, SuitesDePasses) {
  using P = ParametresPasse;
  auto toujours = [](uint64_t n) { return [n](const P&) { return n; }; };
  // Without a target, or above the first output: one pass.
  EXPECT_EQ(passes("jpg", Prereglage::equilibre, std::nullopt, toujours(900)),
            (std::vector<P>{{false, 256, 1, 82}}));
  EXPECT_EQ(passes("jpg", Prereglage::equilibre, 1000, toujours(900)),
            (std::vector<P>{{false, 256, 1, 82}}));

  // Unreachable: bisection down to 5, then eight scaling passes.
  auto jamais = passes("jpg", Prereglage::equilibre, 10, toujours(1000));
  std::vector<uint32_t> qualites;
  for (const auto& p : jamais) qualites.push_back(p.qualite);
  // After 82 fails the range is 5 to 81: (5 + 81) / 2 = 43, then 5 to 42 gives 23, followed by 13,
  // 8, 6 and 5. The eight further 5s are the scaling passes.
  EXPECT_EQ(qualites, (std::vector<uint32_t>{82, 43, 23, 13, 8, 6, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
  ASSERT_EQ(jamais.size(), 15u);
  // Scaling starts at full size. Each later step would be 0.95 × sqrt(10 / 1000) = 0.095 but is
  // held at 0.3, so the last pass is at 0.3 to the seventh power.
  EXPECT_DOUBLE_EQ(jamais[7].echelle, 1);
  EXPECT_DOUBLE_EQ(jamais[8].echelle, 0.3);
  EXPECT_DOUBLE_EQ(jamais[14].echelle, std::pow(0.3, 7));

  // A quality that fits is rewritten once at full size.
  auto trouvee = passes("webp", Prereglage::equilibre, 500,
                        [](const P& p) { return p.qualite <= 40 ? 400u : 600u; });
  // 80 and 42 are too large; 23, 32, 37, 39 and 40 fit and raise the lower bound; 41 does not fit.
  // The last try being too large, 40 must be made again for the output to be the right one.
  std::vector<P> attendu{{false, 256, 1, 80}, {false, 256, 1, 42}, {false, 256, 1, 23},
                         {false, 256, 1, 32},  {false, 256, 1, 37}, {false, 256, 1, 39},
                         {false, 256, 1, 40},  {false, 256, 1, 41}, {false, 256, 1, 40}};
  EXPECT_EQ(trouvee, attendu);

  // PNG: palettes from 256 down to 8, the first that fits ends it.
  auto png = passes("png", Prereglage::equilibre, 500,
                    [](const P& p) { return p.palette && p.couleurs <= 32 ? 400u : 600u; });
  // 32 colours fit, so 16 and 8 are not tried; the quality stays at 85 throughout.
  EXPECT_EQ(png, (std::vector<P>{{false, 256, 1, 85}, {true, 256, 1, 85}, {true, 128, 1, 85},
                                 {true, 64, 1, 85}, {true, 32, 1, 85}}));
  auto png_fort = passes("png", Prereglage::fort, 10, toujours(1000));
  // One first pass, six palettes (256 halved down to 8) and eight scaling passes. With the strong
  // preset the first pass already has a palette, and pass 7 repeats the 8 colours at full size
  // before any shrinking.
  ASSERT_EQ(png_fort.size(), 15u);
  EXPECT_EQ(png_fort[0], (P{true, 256, 1, 70}));
  EXPECT_EQ(png_fort[6], (P{true, 8, 1, 70}));
  EXPECT_EQ(png_fort[7], (P{true, 8, 1, 70}));

  // HEIC: full colour, measured as HEIC, only the size searched.
  std::deque<uint64_t> tailles{4000, 4000, 2000, 900};
  auto heic = passes("heic", Prereglage::fort, 1000, [&](const P&) {
    uint64_t t = tailles.front();
    tailles.pop_front();
    return t;
  });
  ASSERT_EQ(heic.size(), 4u);
  for (const auto& p : heic) EXPECT_FALSE(p.palette);
  EXPECT_DOUBLE_EQ(heic[1].echelle, 1);
  EXPECT_DOUBLE_EQ(heic[2].echelle, 0.475);
  EXPECT_DOUBLE_EQ(heic[3].echelle, 0.475 * 0.95 * std::sqrt(0.5));
}

TEST(CompresserImages, OptionsIllisibles) {
  // A side must be a whole number, zero or more. The test does not create the picture, so an error
  // about the options shows that they are read first.
  for (Json o : {Json{{"cote", 1200.5}}, Json{{"cote", -1}}}) {
    auto r = compresser_images(tests::HorsTache(), {"/nulle/part.png"}, o, {});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(texte(r.erreur()).starts_with("non pris en charge : options de compress : "))
        << texte(r.erreur());
  }
}

// Each test gets a fresh folder and source picture. A failed ASSERT in SetUp keeps the test body
// from running.
class CompressionReelle : public ::testing::Test {
 protected:
  tests::DossierTemporaire d;
  fs::path source;
  void SetUp() override {
    source = d / "source.png";
    // The seed fixes the random plasma, so the sizes compared below do not vary from run to run.
    ASSERT_EQ(tests::executer({"convert", "-size", "400x300", "-seed", "7", "plasma:",
                               source.string()}),
              0);
  }
  // The extra arguments go between input and output, where ImageMagick applies them to the picture
  // being written.
  fs::path generer(const std::string& nom, Liste avant = {}) {
    Liste a{"convert", source.string()};
    a.insert(a.end(), avant.begin(), avant.end());
    a.push_back((d / nom).string());
    EXPECT_EQ(tests::executer(a), 0);
    return d / nom;
  }
};

TEST_F(CompressionReelle, JpegParLaQualite) {
  const auto photo = generer("photo.jpg", {"-quality", "98"});
  const auto taille = fs::file_size(photo);
  // A reduction of 85 leaves 15 percent of the source, the bound checked below.
  auto r = appliquer_outil(tests::HorsTache(), "compress", {photo}, Json{{"reduction", 85}}, {});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  const auto sortie = r.valeur()[0];
  EXPECT_EQ(sortie, d / "photo Compressé.jpg");
  EXPECT_LE(fs::file_size(sortie), taille * 15 / 100);
  // Still 400x300: quality alone reached the target, without scaling. "2x1,1x1,1x1" is how 4:2:2
  // reads back: one colour sample for two pixels across.
  EXPECT_EQ(sortie_de({"magick", "identify", "-format", "%wx%h %[interlace] %[jpeg:sampling-factor]",
                       sortie.string()}),
            "400x300 JPEG 2x1,1x1,1x1");
}

// A JPEG already smaller than what the preset makes: the output holds the source's bytes.
TEST_F(CompressionReelle, JamaisPlusGros) {
  // Quality 20 is far below the 82 of the default preset, so compressing again would make the file
  // grow.
  const auto photo = generer("photo.jpg", {"-quality", "20"});
  auto r = appliquer_outil(tests::HorsTache(), "compress", {photo}, nullptr, {});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  ASSERT_EQ(r.valeur(), std::vector<fs::path>{d / "photo Compressé.jpg"});
  EXPECT_EQ(tests::lire_fichier(r.valeur()[0]), tests::lire_fichier(photo));
}

// What ImageMagick cannot read at all is named, whatever the tool or conversion.
TEST_F(CompressionReelle, ImageIllisibleOuDossierNommes) {
  // A JPEG start, then bytes that hold no picture (ImageMagick then talks of a memory
  // allocation for the output).
  std::string octets = "\xFF\xD8\xFF\xE0";
  for (int i = 0; i < 1024; ++i) octets += static_cast<char>(i % 251);
  const auto abimee = d.ecrire("abîmée.jpg", octets);
  const auto vide = d.ecrire("vide.jpg", "");
  // A folder with a picture's name checks that the extension alone does not make it an image.
  fs::create_directory(d / "x.png");
  const auto illisible = [](const fs::path& p) {
    return "non pris en charge : " + p.filename().string() + " n'est pas une image lisible";
  };
  struct Cas {
    std::string nom;
    std::function<ResultatV<std::vector<fs::path>>()> travail;
    std::string attendu;
  };
  // Valid crop options, so the error can only come from the picture.
  const Json rognage{{"x", 0}, {"y", 0}, {"largeur", 10}, {"hauteur", 10}};
  const Cas cas[] = {
      {"png d'abîmée", [&] { return convertir_fichier(tests::HorsTache(), abimee, "png", {}); },
       illisible(abimee)},
      {"webp de vide", [&] { return convertir_fichier(tests::HorsTache(), vide, "webp", {}); },
       illisible(vide)},
      {"compress",
       [&] { return appliquer_outil(tests::HorsTache(), "compress", {abimee}, nullptr, {}); },
       illisible(abimee)},
      {"cropImage",
       [&] { return appliquer_outil(tests::HorsTache(), "cropImage", {abimee}, rognage, {}); },
       illisible(abimee)},
      {"jpg du dossier",
       [&] { return convertir_fichier(tests::HorsTache(), d / "x.png", "jpg", {}); },
       "non pris en charge : x.png est un dossier"},
      {"compress du dossier",
       [&] { return appliquer_outil(tests::HorsTache(), "compress", {d / "x.png"}, nullptr, {}); },
       "non pris en charge : x.png est un dossier"},
  };
  for (const auto& c : cas) {
    auto r = c.travail();
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(texte(r.erreur()), c.attendu) << c.nom;
  }
  // The full listing proves that no failed run left an output, a reserved name or a temporary
  // file.
  EXPECT_EQ(d.entrees(),
            (std::vector<std::string>{"abîmée.jpg", "source.png", "vide.jpg", "x.png"}));
}

TEST_F(CompressionReelle, ChaqueFormatRelu) {
  const auto png = generer("a.png");
  const auto webp = generer("b.webp");
  const auto tiff = generer("c.tif");
  const auto bmp = generer("d.bmp");
  const auto svg = d.ecrire("e.svg",
                            "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                            "<rect width='40' height='30' fill='#00ff00'/></svg>");
  // One call takes five formats; the outputs come back in the order of the inputs, which the
  // indexes below rely on.
  auto r = compresser_images(tests::HorsTache(), {png, webp, tiff, bmp, svg},
                             Json{{"prereglage", "fort"}}, {});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  ASSERT_EQ(r.valeur().size(), 5u);
  // "colormap" is how the file program describes an indexed PNG: the strong preset uses a palette
  // from its first pass.
  EXPECT_TRUE(contient(sortie_de({"file", r.valeur()[0].string()}), "colormap"))
      << sortie_de({"file", r.valeur()[0].string()});
  EXPECT_EQ(r.valeur()[2], d / "c Compressé.tiff");
  EXPECT_EQ(r.valeur()[4], d / "e Compressé.png");
  const char* tailles[] = {"400x300", "400x300", "400x300", "400x300", "40x30"};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(sortie_de({"magick", "identify", "-format", "%wx%h", r.valeur()[i].string()}),
              tailles[i])
        << r.valeur()[i];
}

TEST_F(CompressionReelle, AvifEtHeic) {
  if (!tests::programme_present("heif-enc")) GTEST_SKIP() << "heif-enc absent";
  const auto avif = generer("a.avif");
  const auto heic = d / "b.heic";
  ASSERT_EQ(tests::executer({"heif-enc", "-q", "95", "-o", heic.string(), source.string()}), 0);
  auto r = compresser_images(tests::HorsTache(), {avif, heic}, Json{{"octets", 4000}}, {});
  ASSERT_TRUE(r.ok()) << texte(r.erreur());
  EXPECT_TRUE(contient(sortie_de({"file", r.valeur()[0].string()}), "AVIF"))
      << sortie_de({"file", r.valeur()[0].string()});
  EXPECT_EQ(r.valeur()[1], d / "b Compressé.heic");
  EXPECT_LE(fs::file_size(r.valeur()[1]), 4000u);
  EXPECT_FALSE(sortie_de({"heif-info", r.valeur()[1].string()}).empty());
  // No temporary file stays beside the sources.
  EXPECT_EQ(d.entrees(), (Liste{"a Compressé.avif", "a.avif", "b Compressé.heic", "b.heic",
                                "source.png"}));
}

}  // namespace
}  // namespace vireol
