// The PDF tools with the real qpdf, ImageMagick and Poppler, on documents written by the
// tests' own PDF writer.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>

#include "commun/hors_tache.hpp"
#include "moteurs/images/conversion.hpp"
#include "moteurs/pdf/outils_pdf.hpp"
#include "pdf/aides_pdf.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One absent program is enough to make this false, so a test is skipped as a whole and does not
// fail half way through. Each test below starts with this check.
bool programmes_presents() {
  for (const char* p : {"qpdf", "convert", "pdfimages", "pdftotext", "pdfinfo", "pdftoppm"})
    if (!programme_present(p)) return false;
  return true;
}

// A macro and not a function, because GTEST_SKIP returns from the function it is written in: from
// a helper it would leave only the helper, and the test would run on. ExifTool is not in the list;
// the two tests that need it check for it themselves.
#define EXIGER_PROGRAMMES() \
  if (!programmes_presents()) GTEST_SKIP() << "qpdf, ImageMagick or Poppler missing"

// Pixels with structure and noise: what a scan or a photo holds.
std::vector<uint8_t> pixels(uint32_t l, uint32_t h, int composantes, unsigned graine) {
  // A fixed seed gives the same noise on every run with a given standard library, so the size
  // comparisons do not change from one run to the next.
  std::mt19937 alea(graine);
  std::uniform_int_distribution<int> bruit(-40, 40);
  std::vector<uint8_t> p;
  // Rows from top to bottom with the components side by side, as a PDF stores raw samples: 300 x
  // 200 in RGB gives 180,000 bytes. The sum is clamped before the cast, because a value of 30 with
  // a noise of -40 would otherwise wrap from -10 to 246.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < l; ++x)
      for (int c = 0; c < composantes; ++c)
        p.push_back(static_cast<uint8_t>(std::clamp(int((x * (c + 1) + y * 2) % 256) + bruit(alea), 0, 255)));
  return p;
}

// A noisy photo stored as a JPEG of quality 95.
std::vector<uint8_t> photo_jpeg(const DossierTemporaire& d) {
  const fs::path chemin = d / "photo-source.jpg";
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function that returns one. The seed keeps the plasma the same from run to run.
  EXPECT_EQ(executer({"convert", "-seed", "7", "-size", "400x300", "plasma:fractal", "+noise",
                      "Gaussian", "-quality", "95", chemin.string()}),
            0);
  std::string octets = lire_fichier(chemin);
  fs::remove(chemin);
  return {octets.begin(), octets.end()};
}

// Page 1: a DCT photo; page 2: a Flate RGB picture and a grey one, text and a link to page 1.
DocumentPdf document_illustre(const DossierTemporaire& d) {
  DocumentPdf doc;
  PagePdf p1 = page_texte("Bonjour la photo");
  // The size and the component count must agree with the JPEG that photo_jpeg makes, 400 by 300 in
  // colour. Its bytes go into the stream as they are, since DCTDecode data is a JPEG.
  p1.images.push_back({400, 300, 3, "/DCTDecode", photo_jpeg(d), 72, 300, 400, 300});
  PagePdf p2 = page_texte("Deuxième page");
  // Both sides stay above 128 pixels here and in the grey picture below. A smaller picture would
  // keep its Flate encoding, and the test that expects only JPEGs in the output would fail.
  p2.images.push_back({300, 200, 3, "/FlateDecode", pixels(300, 200, 3, 1), 72, 400, 300, 200});
  p2.images.push_back({200, 200, 1, "/FlateDecode", pixels(200, 200, 1, 2), 72, 150, 200, 200});
  // The last value is the target page counted from zero, so 0 is the first page. The link crosses
  // from one page to another, which shows whether references survive the rewriting.
  p2.liens.push_back({72, 730, 300, 760, 0});
  doc.pages = {p1, p2};
  return doc;
}

struct ImageListee {
  std::string largeur, hauteur, composantes, encodage;
  // The encoding is left out of the comparison: compression may turn a Flate picture into a JPEG,
  // while its size and number of components have to stay the same. Tests that care about the
  // encoding look at it separately.
  bool operator==(const ImageListee& o) const {
    return largeur == o.largeur && hauteur == o.hauteur && composantes == o.composantes;
  }
};

std::vector<ImageListee> images_listees(const fs::path& pdf) {
  std::istringstream lignes(sortie_de({"pdfimages", "-list", pdf.string()}));
  std::string ligne;
  std::vector<ImageListee> images;
  while (std::getline(lignes, ligne)) {
    std::istringstream mots(ligne);
    std::string page, num, type, l, h, couleur, comp, bpc, enc;
    // The row of dashes under the headings holds a single word, so the extraction fails and the
    // row is skipped.
    if (!(mots >> page >> num >> type >> l >> h >> couleur >> comp >> bpc >> enc)) continue;
    // Drops the heading row, whose third word is "type", and entries of another kind such as soft
    // masks.
    if (type != "image") continue;
    images.push_back({l, h, comp, enc});
  }
  return images;
}

// The reference of page `indice` and the first element of each link's destination.
std::pair<std::string, std::vector<std::string>> cibles_liens(const fs::path& pdf, size_t indice) {
  // In this JSON the "qpdf" key is an array: a header first, then the map of all objects, hence
  // the index 1 below. The "pages" key gives the reference of each page object, in page order.
  json j = json::parse(sortie_de({"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf",
                                  pdf.string()}));
  std::vector<std::string> cibles;
  for (auto& [cle, objet] : j["qpdf"][1].items()) {
    // Streams carry a "stream" key and no "value", so they are passed over here. Only links that
    // are objects of their own are found; one written directly inside a page's annotation array
    // would not be seen.
    if (!objet.contains("value") || !objet["value"].is_object()) continue;
    const json& v = objet["value"];
    if (v.value("/Subtype", "") != "/Link" || !v.contains("/Dest")) continue;
    // A reference to a page appears as a string such as "5 0 R". Anything else, such as the null
    // of a page that was lost, becomes the word "null", so that a comparison fails with something
    // readable.
    cibles.push_back(v["/Dest"][0].is_string() ? v["/Dest"][0].get<std::string>() : "null");
  }
  // `indice` counts from zero, while the page numbers given to texte_page count from one.
  return {j["pages"][indice]["object"].get<std::string>(), cibles};
}

TEST(CompressionPdfReelle, PlusPetitAvecLesMemesImagesTexteEtLiens) {
  EXIGER_PROGRAMMES();
  DossierTemporaire d;
  auto entree = ecrire_pdf(document_illustre(d), d / "illustré.pdf");
  auto avant = images_listees(entree);
  // Checked first, because two empty lists would also compare equal further down and the test
  // would prove nothing about the pictures.
  ASSERT_EQ(avant.size(), 3u);

  auto sorties = compresser_pdf(tests::HorsTache(), {entree}, nullptr, nullptr);
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  const fs::path sortie = d / "illustré Compressé.pdf";
  ASSERT_EQ(sorties.valeur(), std::vector<fs::path>{sortie});
  // The output has to be under six tenths of the source: 500,000 bytes would have to become fewer
  // than 300,000. The noisy Flate pictures leave that room, since Flate hardly shrinks noise.
  EXPECT_LT(fs::file_size(sortie), fs::file_size(entree) * 6 / 10);

  auto apres = images_listees(sortie);
  EXPECT_EQ(apres, avant);
  // The photo was a JPEG from the start; the two Flate pictures can only be JPEGs here if they
  // were encoded again.
  for (const auto& i : apres) EXPECT_EQ(i.encodage, "jpeg");
  EXPECT_EQ(texte_page(sortie, 1), "Bonjour la photo");
  EXPECT_EQ(texte_page(sortie, 2), "Deuxième page");
  // Object numbers may change when qpdf writes a document, so the link is compared with the
  // reference of page 1 in this same output, not with the one in the source.
  auto [page1, cibles] = cibles_liens(sortie, 0);
  EXPECT_EQ(cibles, std::vector<std::string>{page1});
  // Drawing the pages goes further than listing the pictures, since their data has to be decoded.
  // Twenty pixels per inch keeps it quick. pdftoppm adds the page number to the prefix, with one
  // digit for a document of two pages.
  EXPECT_EQ(executer({"pdftoppm", "-r", "20", "-png", sortie.string(), (d / "rendu").string()}), 0);
  EXPECT_TRUE(fs::exists(d / "rendu-1.png"));
  EXPECT_TRUE(fs::exists(d / "rendu-2.png"));

  // Aiming at one byte tries every step and keeps the smallest: smaller than the first step.
  auto petit = compresser_pdf(tests::HorsTache(), {entree}, json{{"octets", 1}}, nullptr);
  ASSERT_TRUE(petit.ok()) << afficher_erreur(petit.erreur());
  // The first output is still in the folder, so this one takes another name; the path comes from
  // the result and is not built by hand.
  EXPECT_LT(fs::file_size(petit.valeur()[0]), fs::file_size(sortie));
  EXPECT_EQ(images_listees(petit.valeur()[0]), avant);
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(CompressionPdfReelle, ImagesLaisseesTelles) {
  EXIGER_PROGRAMMES();
  DossierTemporaire d;
  // A picture under 128 pixels on a side keeps its encoding, whatever the target.
  DocumentPdf doc;
  PagePdf p = page_texte("Petites images");
  p.images.push_back({100, 100, 3, "/FlateDecode", pixels(100, 100, 3, 3), 72, 400, 100, 100});
  doc.pages = {p};
  auto entree = ecrire_pdf(doc, d / "petit.pdf");
  // No output can be one byte long, so the search goes down to the lowest quality. The picture
  // still not being a JPEG then shows that the size limit holds at each step, not just at the
  // first.
  auto sorties = compresser_pdf(tests::HorsTache(), {entree}, json{{"octets", 1}}, nullptr);
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  auto apres = images_listees(sorties.valeur()[0]);
  ASSERT_EQ(apres.size(), 1u);
  EXPECT_NE(apres[0].encodage, "jpeg");
}

// A document qpdf can only make larger (a small page of plain text, object streams and all)
// is kept as it is under the output's name.
TEST(CompressionPdfReelle, JamaisPlusGros) {
  EXIGER_PROGRAMMES();
  DossierTemporaire d;
  DocumentPdf doc;
  doc.pages = {page_texte("Une ligne")};
  auto entree = ecrire_pdf(doc, d / "court.pdf");
  auto sorties = compresser_pdf(tests::HorsTache(), {entree}, nullptr, nullptr);
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  ASSERT_EQ(sorties.valeur(), std::vector<fs::path>{d / "court Compressé.pdf"});
  // Equal bytes show that the source itself was copied. A rewrite by qpdf would differ even if it
  // looked the same on the page.
  EXPECT_EQ(lire_fichier(sorties.valeur()[0]), lire_fichier(entree));
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(FusionPdfReelle, OrdreDesDocuments) {
  EXIGER_PROGRAMMES();
  DossierTemporaire d;
  DocumentPdf a, b;
  a.pages = {page_texte("A un"), page_texte("A deux")};
  b.pages = {page_texte("B un")};
  auto pa = ecrire_pdf(a, d / "A.pdf"), pb = ecrire_pdf(b, d / "B.pdf");
  // Indexes into the selection count from zero and may repeat: 1, 0, 1 means B, A, B, which makes
  // 1 + 2 + 1 = 4 pages.
  auto sorties = fusionner_pdf(tests::HorsTache(), {pa, pb}, json{{"ordre", {1, 0, 1}}}, nullptr);
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  // The output is named after the first document in the requested order, B, and not after the
  // first one selected.
  ASSERT_EQ(sorties.valeur(), std::vector<fs::path>{d / "B Fusionné.pdf"});
  const auto& f = sorties.valeur()[0];
  ASSERT_EQ(nombre_pages_pdf(f), 4);
  EXPECT_EQ(texte_page(f, 1), "B un");
  EXPECT_EQ(texte_page(f, 2), "A un");
  EXPECT_EQ(texte_page(f, 3), "A deux");
  EXPECT_EQ(texte_page(f, 4), "B un");
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(DecoupagePdfReel, DouzePages) {
  EXIGER_PROGRAMMES();
  DossierTemporaire d;
  DocumentPdf doc;
  // Ten pages or more are needed for the numbers in the file names to take two digits.
  for (int i = 1; i <= 12; ++i) doc.pages.push_back(page_texte("Page " + std::to_string(i)));
  auto entree = ecrire_pdf(doc, d / "rapport.pdf");
  auto sorties = decouper_pdf(tests::HorsTache(), {entree}, nullptr, nullptr);
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  // The result is the folder alone; the pages inside it are not listed one by one.
  ASSERT_EQ(sorties.valeur(), std::vector<fs::path>{d / "rapport Pages"});
  std::vector<std::string> noms;
  for (auto& e : fs::directory_iterator(d / "rapport Pages")) noms.push_back(e.path().filename());
  // A directory is read in no particular order. Sorting names gives page order only because the
  // numbers are padded: without the zero, "rapport-10.pdf" would come before "rapport-2.pdf".
  std::sort(noms.begin(), noms.end());
  ASSERT_EQ(noms.size(), 12u);
  for (int i = 1; i <= 12; ++i) {
    char attendu[32];
    std::snprintf(attendu, sizeof attendu, "rapport-%02d.pdf", i);
    EXPECT_EQ(noms[i - 1], attendu);
    fs::path page = d / "rapport Pages" / attendu;
    EXPECT_EQ(nombre_pages_pdf(page), 1);
    EXPECT_EQ(texte_page(page, 1), "Page " + std::to_string(i));
  }
  EXPECT_TRUE(ateliers_restants().empty());
}

TEST(CreationPdfReelle, ImagesRedresseesPremierePageDuTiff) {
  EXIGER_PROGRAMMES();
  if (!programme_present("exiftool")) GTEST_SKIP() << "exiftool missing";
  DossierTemporaire d;
  const fs::path jpeg = d / "tournée.jpg", tiff = d / "scan.tif";
  // At 72 pixels per inch one pixel is one point, so the page sizes expected below can be read
  // straight from the pixel sizes.
  ASSERT_EQ(executer({"convert", "-size", "200x100", "xc:red", "-density", "72", jpeg.string()}), 0);
  // The "#" makes ExifTool take the raw number. Orientation 6 asks for a quarter turn on display,
  // so these 200 x 100 pixels must give a page of 100 x 200 points.
  ASSERT_EQ(executer({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", jpeg.string()}), 0);
  // Two pictures of different sizes go into one TIFF. Only the first may become a page: a third
  // page or a size of 300 x 300 would show that the second was read.
  ASSERT_EQ(executer({"convert", "-density", "72", "-size", "150x120", "xc:blue", "-size",
                      "300x300", "xc:green", tiff.string()}),
            0);
  auto sorties = creer_pdf(tests::HorsTache(), {jpeg, tiff}, nullptr, nullptr);
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  const fs::path sortie = d / "tournée PDF.pdf";
  ASSERT_EQ(sorties.valeur(), std::vector<fs::path>{sortie});
  ASSERT_EQ(nombre_pages_pdf(sortie), 2);
  std::string infos = sortie_de({"pdfinfo", "-f", "1", "-l", "2", sortie.string()});
  EXPECT_TRUE(std::regex_search(infos, std::regex("Page +1 size: +100 x 200 pts"))) << infos;
  EXPECT_TRUE(std::regex_search(infos, std::regex("Page +2 size: +150 x 120 pts"))) << infos;
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"scan.tif", "tournée PDF.pdf", "tournée.jpg"}));
  // Titled with its own name, never the temporary one it was written under.
  // (ImageMagick writes it in UTF-16 without its byte order mark: pdfinfo shows the zero bytes.)
  std::string titre = sortie_de({"pdfinfo", sortie.string()});
  // The zero bytes go before both searches. With one between each pair of letters, "vireol" would
  // never be found and the next check would pass even on a wrong title.
  std::erase(titre, '\0');
  EXPECT_EQ(titre.find("vireol"), std::string::npos) << titre;
  EXPECT_TRUE(std::regex_search(titre, std::regex("Title: +tournée PDF\n"))) << titre;
}

// A page takes the picture's size at its density when the density has a unit (inches, or the
// centimetres of a PNG), and 72 pixels per inch when it has none.
TEST(CreationPdfReelle, TailleDesPagesSelonLaDensite) {
  EXIGER_PROGRAMMES();
  if (!programme_present("exiftool")) GTEST_SKIP() << "exiftool missing";
  DossierTemporaire d;
  struct Cas {
    std::string nom;
    std::vector<std::string> creation;  // ImageMagick's arguments before the file
    std::vector<std::string> exif;      // then ExifTool's, if any
    double largeur, hauteur;            // the page in points
  };
  // Points are pixels / density x 72. At 150 per inch, 30 x 50 pixels make 14.4 x 24; at 300 per
  // inch, 300 x 150 make 72 x 36. If the EXIF value of 1 were taken as one pixel per inch, 43
  // pixels would make a page 3,096 points wide.
  const std::vector<Cas> cas = {
      {"sans.png", {"-size", "30x50", "xc:gray"}, {}, 30, 50},
      // pHYs unit 0: only an aspect ratio.
      {"inconnue.png",
       {"-size", "30x50", "xc:gray", "-units", "Undefined", "-density", "5905"}, {}, 30, 50},
      // pHYs unit 1: 5906 pixels per metre, 150 per inch.
      {"metre.png",
       {"-size", "30x50", "xc:gray", "-units", "PixelsPerCentimeter", "-density", "59.06"},
       {},
       14.4,
       24},
      {"pouces.jpg",
       {"-size", "300x150", "xc:red", "-units", "PixelsPerInch", "-density", "300"}, {}, 72, 36},
      // A camera's EXIF resolution of 1 by 1 with no unit.
      {"exif.jpg", {"-size", "43x64", "xc:red"},
       {"-XResolution=1", "-YResolution=1", "-ResolutionUnit=none"}, 43, 64},
  };
  std::vector<fs::path> images;
  for (const auto& c : cas) {
    const fs::path image = d / c.nom;
    auto creation = c.creation;
    // The program goes first and the file last, so each list is completed on a copy; the table
    // itself is constant.
    creation.insert(creation.begin(), "convert");
    creation.push_back(image.string());
    ASSERT_EQ(executer(creation), 0) << c.nom;
    if (!c.exif.empty()) {
      auto exif = c.exif;
      exif.insert(exif.begin(), {"exiftool", "-q", "-overwrite_original"});
      exif.push_back(image.string());
      ASSERT_EQ(executer(exif), 0) << c.nom;
    }
    images.push_back(image);
  }
  const auto verifier = [](const fs::path& pdf, size_t page, const Cas& c) {
    const std::string n = std::to_string(page);
    const std::string infos = sortie_de({"pdfinfo", "-f", n, "-l", n, pdf.string()});
    std::smatch m;
    // "File size" also appears in pdfinfo's output, but it is followed by bytes and not by two
    // numbers in points, so only the page's line matches. A failure here leaves the lambda, not
    // the test.
    ASSERT_TRUE(std::regex_search(infos, m, std::regex("size: +([0-9.]+) x ([0-9.]+) pts")))
        << infos;
    // The tolerance is needed: 59.06 pixels per centimetre is 150.012 per inch, which gives 14.399
    // points and not exactly 14.4.
    EXPECT_NEAR(std::stod(m[1].str()), c.largeur, 0.01) << c.nom << " " << infos;
    EXPECT_NEAR(std::stod(m[2].str()), c.hauteur, 0.01) << c.nom << " " << infos;
  };
  // One picture converted to PDF, and all of them in one createPDF.
  for (size_t i = 0; i < cas.size(); ++i) {
    const fs::path pdf = d / (cas[i].nom + ".pdf");
    auto r = convertir_image(hors_tache, images[i], "pdf", pdf);
    ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
    verifier(pdf, 1, cas[i]);
  }
  auto sorties = creer_pdf(tests::HorsTache(), images, nullptr, nullptr);
  ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
  ASSERT_EQ(nombre_pages_pdf(sorties.valeur()[0]), int(cas.size()));
  // Pages follow the order of the inputs, so page i + 1 belongs to case i. Each case is thus
  // measured twice, alone and among pictures of other densities, where one picture's setting could
  // leak into the next.
  for (size_t i = 0; i < cas.size(); ++i)
    verifier(sorties.valeur()[0], i + 1, cas[i]);
}

TEST(PdfHostiles, ProtegeSansPageEtXrefAbimee) {
  EXIGER_PROGRAMMES();
  DossierTemporaire d;
  DocumentPdf doc;
  doc.pages = {page_texte("Secret"), page_texte("Encore")};
  auto clair = ecrire_pdf(doc, d / "clair.pdf");
  const fs::path protege = d / "protégé.pdf", restreint = d / "restreint.pdf";
  // This document cannot be opened without its password, which none of the tools is given.
  ASSERT_EQ(executer({"qpdf", "--encrypt", "motdepasse", "proprio", "256", "--", clair.string(),
                      protege.string()}),
            0);
  // This one opens without a password, as its compression further down shows, but forbids
  // printing.
  ASSERT_EQ(executer({"qpdf", "--encrypt", "", "proprio", "256", "--print=none", "--",
                      clair.string(), restreint.string()}),
            0);
  // The plain document goes away so that the folder's listing below holds the two encrypted files
  // and nothing else.
  fs::remove(clair);

  using Outil = std::function<ResultatV<CheminsPdf>()>;
  for (const auto& [nom, outil] : std::vector<std::pair<std::string, Outil>>{
           {"compress",
            [&] { return compresser_pdf(tests::HorsTache(), {protege}, nullptr, nullptr); }},
           {"merge",
            [&] { return fusionner_pdf(tests::HorsTache(), {protege}, nullptr, nullptr); }},
           {"split",
            [&] { return decouper_pdf(tests::HorsTache(), {protege}, nullptr, nullptr); }}}) {
    auto r = outil();
    ASSERT_FALSE(r.ok()) << nom;
    // qpdf's "invalid password" is said plainly, about the user's own file.
    EXPECT_EQ(afficher_erreur(r.erreur()), "protégé.pdf est protégé par un mot de passe") << nom;
  }
  // None of the three refusals left a partial output or an empty folder.
  EXPECT_EQ(d.entrees(), (std::vector<std::string>{"protégé.pdf", "restreint.pdf"}));

  // Restrictions alone do not stop the tools, and stay in the output.
  auto r = compresser_pdf(tests::HorsTache(), {restreint}, nullptr, nullptr);
  ASSERT_TRUE(r.ok()) << afficher_erreur(r.erreur());
  EXPECT_TRUE(std::regex_search(sortie_de({"pdfinfo", r.valeur()[0].string()}),
                                std::regex("Encrypted: +yes")));

  // A document without pages gives no empty folder.
  auto vide = ecrire_pdf(DocumentPdf{}, d / "vide.pdf");
  // The refusal has to come before the folder is put in place, which the last check of this block
  // confirms.
  auto decoupe = decouper_pdf(tests::HorsTache(), {vide}, nullptr, nullptr);
  ASSERT_FALSE(decoupe.ok());
  EXPECT_EQ(afficher_erreur(decoupe.erreur()), "non pris en charge : aucune page dans vide.pdf");
  EXPECT_FALSE(fs::exists(d / "vide Pages"));

  // A broken cross-reference table is rebuilt by qpdf.
  std::string octets = octets_pdf(doc);
  // The offset now points at byte 12, near the start of the file, where there is no table.
  octets = std::regex_replace(octets, std::regex("startxref\n[0-9]+"), "startxref\n12");
  // The entry for the object at byte 9 now says 999. It keeps its ten digits, so the table's
  // layout is intact and only the position is wrong.
  octets = std::regex_replace(octets, std::regex("0000000009 00000 n"), "0000000999 00000 n");
  auto abime = d.ecrire("abîmé.pdf", octets);
  // A selection of one document is accepted. Its two pages are counted to show that the repair
  // lost neither of them.
  auto repare = fusionner_pdf(tests::HorsTache(), {abime}, nullptr, nullptr);
  ASSERT_TRUE(repare.ok()) << afficher_erreur(repare.erreur());
  EXPECT_EQ(nombre_pages_pdf(repare.valeur()[0]), 2);
  auto compresse = compresser_pdf(tests::HorsTache(), {abime}, nullptr, nullptr);
  ASSERT_TRUE(compresse.ok()) << afficher_erreur(compresse.erreur());
  EXPECT_EQ(texte_page(compresse.valeur()[0], 2), "Encore");
  EXPECT_TRUE(ateliers_restants().empty());
}

}  // namespace
}  // namespace vireol::tests
