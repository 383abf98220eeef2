// The program's own table: each family reaches its converter for real.
#include <gtest/gtest.h>

#include <algorithm>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "images/outils_test.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;

TEST(ConversionsReelles, ChaqueFamilleAtteintSonConvertisseur) {
  tests::DossierTemporaire d;
  ASSERT_EQ(tests::executer({"convert", "-size", "8x8", "xc:red", (d / "a.png").string()}), 0);
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                             "sine=duration=0.5", (d / "b.wav").string()}),
            0);
  d.ecrire("c.srt", "1\n00:00:01,000 --> 00:00:02,000\nSalut\n");
  d.ecrire("d/x.txt", "x");
  ASSERT_EQ(tests::executer({"tar", "-C", (d / "d").string(), "-cf", (d / "e.tar").string(), "x.txt"}), 0);

  struct Cas {
    std::string entree, cible, sortie;
  };
  const Cas cas[] = {
      {"a.png", "webp", "a.webp"},
      {"b.wav", "mp3", "b.mp3"},
      {"c.srt", "vtt", "c.vtt"},
      {"e.tar", "zip", "e.zip"},
  };
  for (const auto& c : cas) {
    std::vector<float> progres;
    auto r = convertir_fichier(tests::HorsTache(), d / c.entree, c.cible,
                               [&](float f) { progres.push_back(f); });
    ASSERT_TRUE(r.ok()) << c.entree << ": " << afficher_erreur(r.erreur());
    EXPECT_EQ(r.valeur(), (Chemins{d / c.sortie}));
    EXPECT_GT(fs::file_size(d / c.sortie), 0u) << c.sortie;
  }
}

// Names in which ImageMagick would see a pattern or a frame selector ("m[2].tiff" read as frame
// 2 of "m"), in the file's name or its folder's, and a name outside ASCII: each picture becomes
// the output asked for, a PDF with as many pages as the picture has and titled with its own
// name in a form readers decode (no zero bytes).
TEST(ConversionsReelles, NomsLusCommeMotifsEtTitreDuPdf) {
  for (const char* p : {"pdfinfo", "heif-enc"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  tests::DossierTemporaire d;
  fs::create_directory(d / "photos [2024]");
  struct Cas {
    std::string entree;
    std::vector<std::string> images;  // ImageMagick's canvases, one per page
    std::string cible, sortie;
    std::string pages;  // a PDF's page count
  };
  const Cas cas[] = {
      {"m[2].tiff", {"xc:red"}, "pdf", "m[2].pdf", "1"},
      {"scan [1-2].tiff", {"xc:red", "xc:blue"}, "pdf", "scan [1-2].pdf", "2"},
      {"été ✓.png", {"xc:red"}, "pdf", "été ✓.pdf", "1"},
      {"photo [1].png", {"xc:red"}, "jpg", "photo [1].jpg", ""},
      {"photos [2024]/c{1}*?.jpg", {"xc:red"}, "webp", "photos [2024]/c{1}*?.webp", ""},
      {"photos [2024]/a[0].heic", {"xc:red"}, "png", "photos [2024]/a[0].png", ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.entree + " vers " + c.cible);
    const fs::path entree = d / c.entree;
    std::vector<std::string> fabrication{"convert", "-size", "8x8"};
    fabrication.insert(fabrication.end(), c.images.begin(), c.images.end());
    if (entree.extension() == ".heic") {
      const fs::path png = d / "pour-heic.png";
      fabrication.push_back(png.string());
      ASSERT_EQ(tests::executer(fabrication), 0);
      ASSERT_EQ(tests::executer({"heif-enc", "-q", "90", "-o", entree.string(), png.string()}), 0);
      fs::remove(png);
    } else {
      // Written through a plain name: ImageMagick would read the brackets as a frame number.
      const fs::path plain = d / ("plain" + entree.extension().string());
      fabrication.push_back(plain.string());
      ASSERT_EQ(tests::executer(fabrication), 0);
      fs::rename(plain, entree);
    }

    auto r = convertir_fichier(tests::HorsTache(), entree, c.cible, {});
    if (!r.ok()) {
      ADD_FAILURE() << afficher_erreur(r.erreur());
      continue;
    }
    const fs::path sortie = d / c.sortie;
    EXPECT_EQ(r.valeur(), (Chemins{sortie}));
    if (c.cible != "pdf") {
      EXPECT_EQ(tests::sortie_de({"identify", "-format", "%wx%h", sortie.string() + "[0]"}), "8x8");
      continue;
    }
    const std::string infos = tests::sortie_de({"pdfinfo", sortie.string()});
    EXPECT_TRUE(tests::contient(infos, "\nPages:           " + c.pages + "\n")) << infos;
    EXPECT_TRUE(tests::contient(infos, "Title:           " + sortie.stem().string() + "\n"))
        << infos;
    EXPECT_FALSE(tests::contient(infos, std::string_view("\0", 1))) << infos;
  }
  EXPECT_EQ(d.entrees(),
            (std::vector<std::string>{"m[2].pdf", "m[2].tiff", "photo [1].jpg", "photo [1].png",
                                      "photos [2024]", "scan [1-2].pdf", "scan [1-2].tiff",
                                      "été ✓.pdf", "été ✓.png"}));
  std::vector<std::string> dossier;
  for (const auto& e : fs::directory_iterator(d / "photos [2024]"))
    dossier.push_back(e.path().filename().string());
  std::sort(dossier.begin(), dossier.end());
  EXPECT_EQ(dossier,
            (std::vector<std::string>{"a[0].heic", "a[0].png", "c{1}*?.jpg", "c{1}*?.webp"}));
}

}  // namespace
}  // namespace vireol
