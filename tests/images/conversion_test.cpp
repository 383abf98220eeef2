// The image converter: its command lines, the probe and profile rules, and real conversions
// of generated pictures checked by independent readers.

#include "moteurs/images/conversion.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "commun/fixtures.hpp"
#include "images/outils_test.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::contient;
using tests::pixel_rgba;
using tests::sortie_de;

using Liste = std::vector<std::string>;

// The probe text is the opaque flag, then the profile names joined by commas. Only the word
// "false", in any case, means transparency: "Fals" and an empty text count as opaque. With no
// profile the list holds one empty string, so it is not an empty list.
TEST(SondeImage, TransparenceEtProfils) {
  struct Cas {
    std::string texte;
    bool transparence;
    Liste profils;
  } cas[] = {
      {"False icc,exif", true, {"icc", "exif"}},
      {"false exif", true, {"exif"}},  // ImageMagick 6 writes the flag in lower case
      {"FALSE", true, {""}},
      {"True", false, {""}},
      {"true \n", false, {""}},
      {"Fals", false, {""}},
      {"  true   icc,8bim,xmp  ", false, {"icc", "8bim", "xmp"}},
      {"", false, {""}},
  };
  for (const auto& c : cas) {
    auto sonde = lire_sonde(c.texte);
    EXPECT_EQ(sonde.transparence, c.transparence) << '"' << c.texte << '"';
    EXPECT_EQ(sonde.profils, c.profils) << '"' << c.texte << '"';
  }
}

TEST(ProfilRgb, GardeSeulementLesProfilsRgb) {
  auto rgb = tests::profil_icc("mntr", "RGB ");
  EXPECT_EQ(profil_rgb(rgb), rgb);
  EXPECT_EQ(profil_rgb(tests::profil_icc("prtr", "CMYK")), std::nullopt);
  EXPECT_EQ(profil_rgb(tests::profil_icc("mntr", "GRAY")), std::nullopt);
  // The colour space sits in bytes 16 to 19 of an ICC header, so 20 bytes are enough to tell and
  // 19 are not.
  EXPECT_EQ(profil_rgb(Octets(rgb.begin(), rgb.begin() + 20)), Octets(rgb.begin(), rgb.begin() + 20));
  EXPECT_EQ(profil_rgb(Octets(rgb.begin(), rgb.begin() + 19)), std::nullopt);
  EXPECT_EQ(profil_rgb({}), std::nullopt);
}

TEST(ArgumentsMagick, ParCible) {
  EXPECT_EQ(chemin_magick("/a/100%/b%d.png"), "/a/100%%/b%%d.png");
  // A relative name is made absolute from the current folder, so a name that starts with a dash
  // cannot be taken for an option.
  EXPECT_EQ(chemin_magick("relatif.png"), (fs::current_path() / "relatif.png").string());

  // JPEG has no alpha: "remove" blends the picture over white, then "off" drops the channel.
  // Without the blend, transparent areas would show whatever colour they hide. The WebP and PDF
  // command lines after it leave the alpha alone.
  EXPECT_EQ(arguments_conversion("/e/a.png", "png", "jpg", "/e/a.jpg"),
            (Liste{"/e/a.png[0]", "-auto-orient", "-background", "white", "-alpha", "remove",
                   "-alpha", "off", "/e/a.jpg"}));
  EXPECT_EQ(arguments_conversion("/e/a.png", "png", "webp", "/e/a.webp"),
            (Liste{"/e/a.png[0]", "-auto-orient", "/e/a.webp"}));
  EXPECT_EQ(arguments_conversion("/e/a.png", "png", "pdf", "/e/a.pdf"),
            (Liste{"/e/a.png[0]", "-auto-orient", "/e/a.pdf"}));
  // Every page of a TIFF goes into the PDF; its name is read as it is.
  EXPECT_EQ(arguments_conversion("/e/b%d.tiff", "tiff", "pdf", "/e/b%d.pdf"),
            (Liste{"/e/b%d.tiff", "-auto-orient", "/e/b%%d.pdf"}));

  // One run writes both files. The clone inside the parentheses gives its alpha as a grey picture
  // and is deleted, so the main picture is left alone. Then fully transparent pixels are painted
  // white and the alpha dropped, while half-transparent ones keep their own colour for use with
  // the separate alpha.
  EXPECT_EQ(arguments_png_normalise("/e/a.png", true, "/t/image.png", "/t/alpha.png"),
            (Liste{"/e/a.png[0]", "-auto-orient", "-colorspace", "sRGB", "-depth", "8", "(",
                   "+clone", "-alpha", "extract", "-colorspace", "gray", "-write", "/t/alpha.png",
                   "+delete", ")", "-background", "white", "-alpha", "background", "-alpha",
                   "off", "png24:/t/image.png"}));
  // With no alpha to keep, the picture is blended over white and the alpha path is not used.
  EXPECT_EQ(arguments_png_normalise("/e/a.png", false, "/t/image.png", "/t/alpha.png"),
            (Liste{"/e/a.png[0]", "-auto-orient", "-colorspace", "sRGB", "-depth", "8",
                   "-background", "white", "-alpha", "remove", "-alpha", "off",
                   "png24:/t/image.png"}));
}

// Real conversions need ImageMagick (and, for PDF outputs, the installer's policy change).
class ConversionReelle : public ::testing::Test {
 protected:
  // GTEST_SKIP here skips the test body as well, so the tests need not check for ImageMagick
  // themselves.
  void SetUp() override {
    if (!binaire_present("magick")) GTEST_SKIP() << "ImageMagick absent";
  }

  // A 32×32 picture, transparent but for a red square in its middle.
  fs::path png_transparent(const std::string& nom = "transparent.png") {
    // Pixels 8 to 23 are red both ways, so the top-left corner, which premier_pixel reads, stays
    // transparent.
    auto p = dossier / nom;
    EXPECT_TRUE(tests::executer_outil({"magick", "-size", "32x32", "xc:none", "-fill", "red", "-draw",
                                "rectangle 8,8 23,23", p.string()}));
    return p;
  }

  fs::path fichier_icc(const std::string& nom, const Octets& octets) {
    auto p = dossier / nom;
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before its path is handed out.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(octets.data()),
                                             std::streamsize(octets.size()));
    return p;
  }

  // The top-left pixel as 8-bit RGB.
  std::string premier_pixel(const fs::path& image) {
    // "rgb:-" sends raw bytes to standard output: three for one pixel, with no header.
    return sortie_de({"magick", image.string() + "[0]", "-crop", "1x1+0+0", "-depth", "8",
                      "rgb:-"});
  }

  tests::DossierTemporaire dossier;
};

TEST_F(ConversionReelle, TransparenceComposeeSurBlancPourJpgSeulement) {
  auto source = png_transparent();
  auto jpg = dossier / "sortie.jpg";
  auto r = convertir_image(hors_tache, source, "jpg", jpg);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // White: the transparent corner was blended over white, not left black.
  EXPECT_EQ(premier_pixel(jpg), std::string(3, '\xff'));

  for (const char* cible : {"png", "tiff", "webp"}) {
    auto sortie = dossier / (std::string("sortie.") + cible);
    auto r2 = convertir_image(hors_tache, source, cible, sortie);
    ASSERT_TRUE(r2.ok()) << cible << " : " << afficher_erreur(r2.erreur());
    EXPECT_EQ(sortie_de({"magick", "identify", "-format", "%[opaque]", sortie.string()}), "false")
        << cible;
  }
}

// Declared here because the test below uses it before its definition further down.
size_t dossiers_travail_restants();

// A half-transparent red square on a transparent ground, as PNG, HEIC and AVIF, made into every
// picture target: the ground stays transparent and the square half so wherever the format holds
// an alpha channel; a JPEG has it composed over white.
TEST_F(ConversionReelle, TransparenceGardeeParChaqueRoute) {
  for (const char* p : {"ffmpeg", "heif-enc", "heif-convert"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  const auto png = dossier / "alpha.png";
  // "png32:" forces red, green, blue and alpha at 8 bits each, whatever type ImageMagick would
  // choose.
  ASSERT_TRUE(tests::executer_outil({"magick", "-size", "40x30", "xc:none", "-fill", "rgba(255,0,0,0.5)", "-draw",
                              "rectangle 10,8 30,22", "png32:" + png.string()}));
  const auto heic = dossier / "alpha.heic";
  ASSERT_TRUE(
      tests::executer_outil({"heif-enc", "-q", "90", "-o", heic.string(), png.string()}));
  const auto avif = dossier / "alpha.avif";
  ASSERT_TRUE(
      tests::executer_outil({"heif-enc", "-A", "-q", "90", "-o", avif.string(), png.string()}));
  for (const fs::path& source : {png, heic, avif}) {
    for (const char* cible : {"jpg", "png", "webp", "heic", "tiff", "avif", "bmp"}) {
      if (source.extension() == std::string(".") + cible) continue;
      SCOPED_TRACE(source.filename().string() + " vers " + cible);
      // The three sources share the stem "alpha"; adding the source format, as in
      // "alpha-heic.png", keeps one result from overwriting another.
      const auto sortie = dossier / (source.stem().string() + "-" +
                                     source.extension().string().substr(1) + "." + cible);
      auto r = convertir_image(hors_tache, source, cible, sortie);
      ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
      // (0, 0) lies on the ground and (20, 15) inside the square that runs from 10,8 to 30,22.
      const std::string coin = pixel_rgba(sortie, 0, 0, dossier.chemin());
      const std::string centre = pixel_rgba(sortie, 20, 15, dossier.chemin());
      ASSERT_EQ(coin.size(), 4u) << coin;
      ASSERT_EQ(centre.size(), 4u) << centre;
      // Through uint8_t because char may be signed, and a byte of 255 would then read as -1.
      auto octet = [](const std::string& p, size_t i) { return int(uint8_t(p[i])); };
      if (std::string(cible) == "jpg") {
        for (size_t i = 0; i < 4; ++i) EXPECT_GE(octet(coin, i), 250) << "coin, canal " << i;
        EXPECT_GE(octet(centre, 0), 240);  // red over white: pink
        // Half of the white shows through: 255 × (1 − 0.5) = 127.5, with room for JPEG loss.
        EXPECT_NEAR(octet(centre, 1), 128, 16);
        EXPECT_EQ(octet(centre, 3), 255);
      } else {
        EXPECT_LE(octet(coin, 3), 8) << "coin opaque";  // lossy encoders
        EXPECT_NEAR(octet(centre, 3), 128, 8) << "centre";
        EXPECT_GE(octet(centre, 0), 230);
        EXPECT_LE(octet(centre, 1), 24);
      }
    }
  }
  // A HEIC of two pictures gives its first.
  const auto bleu = dossier / "bleu.png";
  ASSERT_TRUE(
      tests::executer_outil({"magick", "-size", "40x30", "xc:blue", bleu.string()}));
  const auto deux = dossier / "deux.heic";
  // heif-enc puts both inputs into one file, the transparent one first.
  ASSERT_TRUE(tests::executer_outil({"heif-enc", "-q", "90", "-o", deux.string(), png.string(), bleu.string()}));
  auto r = convertir_image(hors_tache, deux, "png", dossier / "deux.png");
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // Alpha 0 in the corner can only come from the first picture; the blue one is opaque.
  EXPECT_EQ(uint8_t(pixel_rgba(dossier / "deux.png", 0, 0, dossier.chemin())[3]), 0);
  EXPECT_EQ(dossiers_travail_restants(), 0u);
}

TEST_F(ConversionReelle, TiffDePlusieursPagesVersPdfGardeToutesLesPages) {
  if (!tests::programme_present("pdfinfo")) GTEST_SKIP() << "pdfinfo absent";
  // A "%" in the names: neither the input nor the output is read as a frame pattern.
  auto tiff = dossier / "scan%d.tiff";
  // The doubled percent gives a file really named "scan%d.tiff" with three frames; a single one
  // would make ImageMagick read the name as a numbering pattern.
  ASSERT_TRUE(tests::executer_outil({"magick", "-size", "40x30", "xc:red", "xc:lime", "xc:blue",
                              dossier.chemin().string() + "/scan%%d.tiff"}));
  ASSERT_TRUE(fs::exists(tiff));

  auto pdf = dossier / "scan%d.vireol-tmp.pdf";
  auto r = convertir_image(hors_tache, tiff, "pdf", pdf);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  std::string infos = sortie_de({"pdfinfo", pdf.string()});
  EXPECT_TRUE(contient(infos, "Pages:           3"));
  // Titled with the output's own name, not the temporary one it is written under, in a form
  // pdfinfo decodes (no zero bytes).
  EXPECT_TRUE(contient(infos, "Title:           scan%d\n")) << infos;
  EXPECT_FALSE(contient(infos, std::string_view("\0", 1))) << infos;

  auto png = dossier / "scan%d.vireol-tmp.png";
  r = convertir_image(hors_tache, tiff, "png", png);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  // "%n" is the number of frames: the PNG gets one page where the PDF got three.
  EXPECT_EQ(sortie_de({"magick", "identify", "-format", "%n %w\n", png.string()}), "1 40\n");
  EXPECT_EQ(dossier.entrees(), (Liste{"scan%d.tiff", "scan%d.vireol-tmp.pdf",
                                      "scan%d.vireol-tmp.png"}));
}

// Without qpdf to write the title again, ImageMagick's is marked as UTF-16 where it lies: readers
// decode it (no NULs) and the document still reads whole.
TEST_F(ConversionReelle, TitreDecodeSansQpdf) {
  if (!tests::programme_present("pdfinfo")) GTEST_SKIP() << "pdfinfo absent";
  const auto png = png_transparent("été.png");
  // Only qpdf is replaced, by a failure; other programs run for real.
  const LanceurProgramme sans_qpdf = [](NumeroTache tache, std::string_view nom,
                                        const std::vector<std::string>& arguments,
                                        const Portee& portee) {
    if (nom == "qpdf") return ResultatV<Capture>(echec(Erreur::echec("qpdf", "illisible\n", 2)));
    return lancer_binaire(tache, nom, arguments, portee);
  };
  const auto pdf = dossier / "été.vireol-tmp.pdf";
  // Success is expected although qpdf fails: the PDF is kept and only the title takes the other
  // way.
  ASSERT_TRUE(ecrire_pdf_magick(hors_tache, {png.string(), ""}, {png}, pdf, sans_qpdf).ok());
  const std::string infos = sortie_de({"pdfinfo", pdf.string()});
  EXPECT_TRUE(contient(infos, "Title:           été\n")) << infos;
  EXPECT_TRUE(contient(infos, "Pages:           1\n")) << infos;
  EXPECT_FALSE(contient(infos, std::string_view("\0", 1))) << infos;
  // Here qpdf serves as an independent reader. A PDF finds its objects by byte offset, so marking
  // the title must not move a byte; --check would report a broken table.
  if (tests::programme_present("qpdf")) {
    EXPECT_EQ(tests::executer({"qpdf", "--check", pdf.string()}), 0) << "table des renvois";
  }
}

// The title is hex UTF-16 with a closing 0000. Dropping those four digits makes room for FEFF in
// front, so the string keeps its length: 0064006F00630000 becomes FEFF0064006F0063.
TEST(TitrePdf, MarqueUtf16DeMemeLongueur) {
  struct Cas {
    std::string avant, apres;
  };
  // Left as they are: a title already marked, one without the closing 0000, an odd digit count, a
  // digit that is not hex, a plain text title, an unclosed one and an empty document.
  const Cas cas[] = {
      {"1 0 obj\n<<\n/Title <0064006F00630000>\n>>", "1 0 obj\n<<\n/Title <FEFF0064006F0063>\n>>"},
      // The last title, the document's Info.
      {"/Title <00610000> /Title <00E900740000>", "/Title <00610000> /Title <FEFF00E90074>"},
      {"/Title <0000>", "/Title <FEFF>"},
      {"/Title <feff00610000>", "/Title <feff00610000>"},
      {"/Title <00610062>", "/Title <00610062>"},
      {"/Title <006100000>", "/Title <006100000>"},
      {"/Title <00G10000>", "/Title <00G10000>"},
      {"/Title (doc)", "/Title (doc)"},
      {"/Title <00610000", "/Title <00610000"},
      {"", ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.avant);
    Octets octets(c.avant.begin(), c.avant.end());
    // The return value tells whether the bytes changed, which is worked out from the case itself.
    EXPECT_EQ(marquer_titre_utf16(octets), c.avant != c.apres);
    EXPECT_EQ(std::string(octets.begin(), octets.end()), c.apres);
  }
}

// A WebP made from a JPEG keeps the source's XMP in a standard chunk that readers list (never
// in ImageMagick's hidden "XMP\0"), and a source without XMP gets none.
TEST_F(ConversionReelle, XmpDUnWebpLisible) {
  if (!tests::programme_present("exiftool")) GTEST_SKIP() << "ExifTool absent";
  auto nu = dossier / "nu.jpg", balise = dossier / "balise.jpg";
  ASSERT_TRUE(
      tests::executer_outil({"magick", "-size", "40x30", "gradient:red-blue", nu.string()}));
  ASSERT_TRUE(
      tests::executer_outil({"magick", "-size", "40x30", "gradient:red-blue", balise.string()}));
  // This source gets EXIF but no XMP, so EXIF alone must not bring an XMP chunk.
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-EXIF:Artist=Jean",
                             nu.string()}),
            0);
  ASSERT_EQ(tests::executer({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Creator=Jean Dupont",
                             balise.string()}),
            0);
  auto webp_nu = dossier / "nu.vireol-tmp.webp", webp_balise = dossier / "balise.vireol-tmp.webp";
  ASSERT_TRUE(convertir_image(hors_tache, nu, "webp", webp_nu).ok());
  ASSERT_TRUE(convertir_image(hors_tache, balise, "webp", webp_balise).ok());
  EXPECT_FALSE(contient(tests::lire_fichier(webp_nu), "XMP"));
  const std::string octets = tests::lire_fichier(webp_balise);
  // The length is given because a plain literal would end at the zero byte, leaving "XMP", which
  // the good chunk matches too.
  EXPECT_FALSE(contient(octets, std::string_view("XMP\0", 4)));
  EXPECT_TRUE(contient(octets, "XMP "));
  EXPECT_TRUE(
      contient(sortie_de({"exiftool", "-XMP-dc:Creator", webp_balise.string()}), "Jean Dupont"));
}

TEST(XmpWebp, CodeEtDrapeau) {
  // Builds one RIFF chunk: four-letter code, payload size in little-endian, payload, then a zero
  // byte if the size is odd. The size does not count that byte.
  auto morceau = [](std::string_view code, std::string_view charge) {
    std::string m(code);
    const auto n = static_cast<uint32_t>(charge.size());
    m += {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    m += charge;
    if (n % 2) m.push_back('\0');
    return m;
  };
  // The length of 12 keeps the zero bytes in. The RIFF size stays 0 in the cases below, so the
  // walk cannot depend on it.
  const std::string entete("RIFF\0\0\0\0WEBP", 12), wave("RIFF\0\0\0\0WAVE", 12);
  auto riff = [&](const std::string& corps) { return entete + corps; };
  auto en_octets = [](const std::string& s) { return Octets(s.begin(), s.end()); };
  // In the VP8X flags 0x08 says EXIF and 0x04 says XMP, so 0x08 becomes 0x0c once the XMP chunk
  // has a readable code.
  const std::string vp8x = morceau("VP8X", std::string("\x08\0\0\0\0\0\0\0\0\0", 10));
  const std::string vp8x_xmp = morceau("VP8X", std::string("\x0c\0\0\0\0\0\0\0\0\0", 10));
  // Five payload bytes need a padding byte; a walk that forgot it would miss the chunks after the
  // image.
  const std::string image = morceau("VP8 ", "image"), exif = morceau("EXIF", "MM");
  const std::string xmp_nul = morceau(std::string_view("XMP\0", 4), "<x/>");
  const std::string xmp = morceau("XMP ", "<x/>");
  // Besides both repairs at once: no XMP changes nothing, no VP8X means only the code changes, and
  // a RIFF that is not WebP is left alone.
  struct Cas {
    std::string avant, apres;
  } cas[] = {
      {riff(vp8x + image + exif + xmp_nul), riff(vp8x_xmp + image + exif + xmp)},
      {riff(vp8x + image + exif), riff(vp8x + image + exif)},
      {riff(image + xmp_nul), riff(image + xmp)},
      // A size past the end stops the walk; what follows is not read.
      {riff(vp8x + "EXIF\xff\xff\xff\x7f" + xmp_nul),
       riff(vp8x + "EXIF\xff\xff\xff\x7f" + xmp_nul)},
      {wave + xmp_nul, wave + xmp_nul},
  };
  for (const auto& c : cas) {
    Octets o = en_octets(c.avant);
    rendre_xmp_webp_lisible(o);
    EXPECT_EQ(o, en_octets(c.apres));
  }
}

TEST_F(ConversionReelle, EchecDImageMagickRenvoye) {
  auto faux = dossier.ecrire("faux.png", "pas une image");
  auto r = convertir_image(hors_tache, faux, "jpg", dossier / "faux.jpg");
  ASSERT_FALSE(r.ok());
  // convertir_image gives the failure as it is; the message "n'est pas une image lisible" checked
  // in the compression tests is what convertir_fichier returns.
  EXPECT_TRUE(r.erreur().est_echec()) << afficher_erreur(r.erreur());
}

// The work folders of this process still present in the temporary folder.
size_t dossiers_travail_restants() {
  // The process number limits the count to this run, so a test program running beside it does not
  // disturb the zero expected.
  const std::string prefixe = "vireol-travail-" + std::to_string(::getpid()) + "-";
  size_t n = 0;
  for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
    if (e.path().filename().string().starts_with(prefixe)) ++n;
  return n;
}

TEST_F(ConversionReelle, HeicAvecEtSansAlphaEtProfils) {
  for (const char* p : {"ffmpeg", "heif-info"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  auto rgb = fichier_icc("rgb.icc", tests::profil_icc("mntr", "RGB "));
  auto cmyk = fichier_icc("cmyk.icc", tests::profil_icc("prtr", "CMYK"));

  struct Cas {
    std::string nom;
    Liste fabrication;  // ImageMagick arguments that make the source (output last)
    bool alpha;
    bool prof;  // the output keeps the source's ICC profile
  } cas[] = {
      {"transparent.png",
       {"-size", "33x17", "xc:none", "-fill", "red", "-draw", "rectangle 4,4 20,12"}, true, false},
      {"opaque.png", {"-size", "33x17", "xc:orange"}, false, false},
      {"cmyk.jpg", {"-size", "20x20", "xc:orange", "-colorspace", "CMYK", "-profile", cmyk.string()},
       false, false},
      {"rgb.jpg", {"-size", "20x20", "xc:orange", "-profile", rgb.string()}, false, true},
  };
  for (auto& c : cas) {
    SCOPED_TRACE(c.nom);
    auto source = dossier / c.nom;
    // The output path goes last and the program first, which completes the command line; the loop
    // takes each case by non-const reference for this.
    c.fabrication.push_back(source.string());
    c.fabrication.insert(c.fabrication.begin(), "magick");
    ASSERT_TRUE(tests::executer_outil(c.fabrication));

    Liste appels;
    ProgrammesImage programmes;
    programmes.lancer = [&](NumeroTache, std::string_view nom, const Liste& arguments,
                            const Portee& portee) {
      // The last argument is enough to recognise a profile extraction, whose output starts with
      // "icc:".
      appels.push_back(std::string(nom) + " " + arguments.back());
      return lancer_binaire(hors_tache, nom, arguments, portee);
    };
    // The sources carry no EXIF, so calling ExifTool at all fails the test.
    programmes.exiftool = [&](NumeroTache, const Liste&, const Portee&) -> ResultatV<Capture> {
      ADD_FAILURE() << "ExifTool run without EXIF data";
      return Capture{};
    };
    auto heic = dossier / (c.nom + ".heic");
    auto r = convertir_image(hors_tache, source, "heic", heic, programmes);
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());

    auto info = sortie_de({"heif-info", heic.string()});
    EXPECT_TRUE(contient(info, c.alpha ? "alpha channel: yes" : "alpha channel: no")) << info;
    // "prof" is an embedded ICC profile, "nclx" plain colour codes. cmyk.jpg has a profile but
    // ends with nclx, since an RGB picture cannot keep a CMYK profile.
    EXPECT_TRUE(contient(info, c.prof ? "color profile: prof" : "color profile: nclx")) << info;
    // The profile is extracted only from a source that has one.
    bool extraction = std::any_of(appels.begin(), appels.end(),
                                  [](const std::string& a) { return contient(a, " icc:"); });
    // Both JPEG sources carry a profile, so both are extracted; the CMYK one is only turned down
    // after it has been read.
    EXPECT_EQ(extraction, c.nom.ends_with(".jpg"));
  }
  EXPECT_EQ(dossiers_travail_restants(), 0u);
}

TEST_F(ConversionReelle, HeicRecopieLExifSansLOrientation) {
  for (const char* p : {"ffmpeg", "exiftool"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  auto jpg = dossier / "photo.jpg";
  ASSERT_TRUE(
      tests::executer_outil({"magick", "-size", "24x16", "xc:teal", jpg.string()}));
  // Orientation 6 means a quarter turn clockwise for viewing; -n lets the number be written as it
  // is.
  ASSERT_EQ(tests::executer({"exiftool", "-overwrite_original", "-n", "-Orientation=6",
                             "-Make=Essai", jpg.string()}),
            0);

  auto heic = dossier / "photo.heic";
  auto r = convertir_image(hors_tache, jpg, "heic", heic);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  auto balises = sortie_de({"exiftool", "-s", "-EXIF:Make", "-EXIF:Orientation", heic.string()});
  EXPECT_TRUE(contient(balises, "Essai")) << balises;
  // The pixels are already turned, so a copied tag would make viewers turn them again.
  EXPECT_FALSE(contient(balises, "Orientation")) << balises;
  // Turned by -auto-orient: the 24×16 picture is now 16×24.
  EXPECT_TRUE(contient(sortie_de({"heif-info", heic.string()}), "image: 16x24"));

  // Without ExifTool the conversion still succeeds, without metadata.
  ProgrammesImage sans_exiftool;
  // Only the presence check is replaced; the launchers keep their defaults.
  sans_exiftool.present = [](std::string_view nom) { return nom != "exiftool"; };
  auto nue = dossier / "nue.heic";
  r = convertir_image(hors_tache, jpg, "heic", nue, sans_exiftool);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_FALSE(contient(sortie_de({"exiftool", "-s", "-EXIF:Make", nue.string()}), "Essai"));
}

TEST_F(ConversionReelle, SvgVersPdfSansProgrammeEtVersPngParImageMagick) {
  auto svg = dossier.ecrire("dessin.svg",
                            R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20">)"
                            R"(<rect width="30" height="20" fill="navy"/></svg>)");
  // The launcher fails the test if called, which proves that SVG to PDF is done without an outside
  // program.
  ProgrammesImage aucun;
  aucun.lancer = [](NumeroTache, std::string_view nom, const Liste&,
                    const Portee&) -> ResultatV<Capture> {
    ADD_FAILURE() << "program run: " << nom;
    return echec(Erreur::manquant(nom));
  };
  auto r = convertir_image(hors_tache, svg, "pdf", dossier / "dessin.pdf", aucun);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_TRUE(tests::lire_fichier(dossier / "dessin.pdf").starts_with("%PDF-"));

  auto png = dossier / "dessin.png";
  r = convertir_image(hors_tache, svg, "png", png);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_EQ(sortie_de({"magick", "identify", "-format", "%wx%h", png.string()}), "30x20");
}

// An SVG that links pictures (beside it, elsewhere, on the network, missing) converts to every
// target with those pictures left out, as to PDF; what it draws itself is there.
TEST_F(ConversionReelle, SvgAvecLiensVersChaqueCible) {
  for (const char* p : {"ffmpeg", "heif-enc", "heif-convert", "qpdf"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  tests::DossierTemporaire ailleurs;
  // Both linked files exist and are pure red, so a link that was followed would show.
  for (const auto& rouge : {dossier / "rouge.png", ailleurs / "rouge.png"})
    ASSERT_TRUE(tests::executer_outil({"magick", "-size", "8x8", "xc:red", rouge.string()}));
  std::string images;
  // The navy half covers 0 to 19, and the four links take strips 5 wide at 20, 25, 30 and 35.
  int x = 20;
  for (const std::string& lien : {std::string("rouge.png"), "file://" + (ailleurs / "rouge.png").string(),
                                  std::string("http://127.0.0.1:9/rouge.png"),
                                  std::string("absente.png")}) {
    images += R"(<image x=")" + std::to_string(x) + R"(" width="5" height="30" xlink:href=")" +
              lien + R"("/>)";
    x += 5;
  }
  const auto svg = dossier.ecrire(
      "liens.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
                   R"( width="40" height="30"><rect width="20" height="30" fill="navy"/>)" +
                       images + "</svg>");
  for (const char* cible : {"jpg", "png", "webp", "heic", "tiff", "avif", "bmp", "pdf"}) {
    SCOPED_TRACE(cible);
    const auto sortie = dossier / (std::string("liens.") + cible);
    auto r = convertir_image(hors_tache, svg, cible, sortie);
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    // For PDF, success is the whole check; the size and pixel checks need a picture.
    if (std::string(cible) == "pdf") continue;
    EXPECT_EQ(sortie_de({"magick", "identify", "-format", "%wx%h", sortie.string() + "[0]"}),
              "40x30");
    const std::string bleu = pixel_rgba(sortie, 5, 15, dossier.chemin());
    ASSERT_EQ(bleu.size(), 4u);
    // Navy is 0, 0, 128; the margins allow for lossy formats.
    EXPECT_LE(uint8_t(bleu[0]), 24);
    EXPECT_GE(uint8_t(bleu[2]), 100);
    for (int lien = 0; lien < 4; ++lien) {
      // 22, 27, 32 and 37 fall in the middle of each strip.
      const std::string p = pixel_rgba(sortie, 22 + 5 * lien, 15, dossier.chemin());
      ASSERT_EQ(p.size(), 4u);
      // Red counts only if opaque as well: a left-out link may show as transparent or, in a JPEG,
      // as white, whose green of 255 rules it out.
      EXPECT_FALSE(uint8_t(p[3]) > 128 && uint8_t(p[0]) > 200 && uint8_t(p[1]) < 60)
          << "lien " << lien << " dessiné";
    }
  }
}

}  // namespace
}  // namespace vireol
