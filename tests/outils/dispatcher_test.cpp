/*
 * Runs the tool and conversion dispatch against a table of recording functions, so routing, checks
 * and progress show without an engine at work. Each case hands the table's entries and progress
 * callback to a call, then compares the returned paths or error text with the lists the table
 * filled. An empty call list is the proof that a refusal came before any work. Most paths are mere
 * names that no test creates; the last test makes real special files, because there the kind of
 * file decides.
 */
#include "outils/dispatcher.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Turns success into "ok", so a comparison with an expected error text also fails readably when
// the call succeeded.
std::string texte(const ResultatV<Chemins>& r) {
  return r.ok() ? "ok" : afficher_erreur(r.erreur());
}

// A table whose entries record their calls and produce "<input>.out".
struct Table {
  EntreesOutils e;
  std::vector<std::string> appels;
  std::vector<float> progres;
  // Holds this table's address, as the entries set in the constructor do: a copied Table would
  // still write into the original's lists, so tests keep it in place and pass references.
  RappelProgression rappel = [this](float f) { progres.push_back(f); };

  Table() {
    auto groupe = [this](std::string nom) {
      return
          [this, nom](ContexteTache&, const Chemins& f, const Json&, const RappelProgression& p) {
            appels.push_back(nom + ":" + std::to_string(f.size()));
            p(0.0f);
            p(1.0f);
            Chemins sorties;
            for (auto& x : f) sorties.push_back(x.string() + ".out");
            return ResultatV<Chemins>(sorties);
          };
    };
    e.compresser_pdf = groupe("pdf");
    e.compresser_images = groupe("images");
    // This entry has another parameter order and takes typed options, so it adapts its arguments
    // to the common recorder. The media options themselves are not recorded.
    e.compresser_media = [groupe](ContexteTache&, const Chemins& f, const RappelProgression& p,
                                  const options::OptionsCompressionMedia&) {
      ContexteTache tache(hors_tache);
      return groupe("media")(tache, f, Json(), p);
    };
    e.outils["splitPDF"] = groupe("splitPDF");
    // The int casts drop any fraction, so the log shows whole bounds such as "-70/50/0".
    e.normaliser_audio = [this](ContexteTache&, const Chemins&, const RappelProgression&, double s,
                                double pl, double c) {
      appels.push_back(std::to_string(int(s)) + "/" + std::to_string(int(pl)) + "/" +
                       std::to_string(int(c)));
      return ResultatV<Chemins>(Chemins{});
    };
    e.changer_vitesse = [this](ContexteTache&, const Chemins&, const RappelProgression&, double v) {
      appels.push_back("vitesse " + std::to_string(v));
      return ResultatV<Chemins>(Chemins{});
    };
    // "/b.png" is half the size of every other picture, which makes scaling between pictures
    // visible.
    e.dimensions_image = [](NumeroTache, const fs::path& p) {
      if (p == "/b.png") return ResultatV<EntreesOutils::Dimensions>({500, 250});
      return ResultatV<EntreesOutils::Dimensions>({1000, 500});
    };
    e.extension_sortie_image = [](const fs::path&) { return std::string("png"); };
    // Logs the frame as "x,y widthxheight" in the pixels of the picture it is applied to, and
    // returns the input path as the output.
    e.creer_sortie_image = [this](ContexteTache&, const fs::path& p, std::string_view,
                                  std::string_view, uint32_t x, uint32_t y, uint32_t l,
                                  uint32_t h) {
      appels.push_back(std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(l) +
                       "x" + std::to_string(h));
      return ResultatV<fs::path>(p);
    };
  }
};

TEST(Dispatcher, CompressionParFamille) {
  Table t;
  auto r = appliquer_outil(tests::HorsTache(), "compress", {"/a.pdf", "/b.mp3", "/c.PDF"}, Json(),
                           t.rappel, t.e);
  ASSERT_TRUE(r.ok()) << texte(r);
  // Outputs come group by group, not in input order: both PDFs first, the upper-case extension
  // included, then the audio file.
  EXPECT_EQ(r.valeur(), (Chemins{"/a.pdf.out", "/c.PDF.out", "/b.mp3.out"}));
  EXPECT_EQ(t.appels, (std::vector<std::string>{"pdf:2", "media:1"}));
  // Each group's 0 to 1 is squeezed into an equal share of the whole: two groups give 0 to 0.5,
  // then 0.5 to 1. The share is per group, as two PDFs out of three files would otherwise end at
  // 0.67.
  EXPECT_EQ(t.progres, (std::vector<float>{0.0f, 0.5f, 0.5f, 1.0f}));
}

TEST(Dispatcher, CompressionRefuseAvantToutTravail) {
  struct Cas {
    Chemins fichiers;
    Json options;
    std::string attendu;
  };
  // The valid file stands first in each case, so an engine started before the whole list is
  // checked would leave a call behind. A name without an extension leaves the message with nothing
  // after "compresser ".
  const Cas cas[] = {
      {{"/a.png", "/b.docx"}, Json(), "non pris en charge : compresser docx"},
      {{"/a.png", "/sans"}, Json(), "non pris en charge : compresser "},
      // Formats the wheel never offers compress for, though their family has a compressor.
      {{"/a.png", "/b.gif"}, Json(), "non pris en charge : compresser gif"},
      {{"/a.mp3", "/b.aiff"}, Json(), "non pris en charge : compresser aiff"},
      // A bad media record fails before the PDF group writes anything.
      {{"/a.pdf", "/b.mp3"}, Json::parse(R"({"hauteur": "x"})"), ""},
  };
  for (const auto& c : cas) {
    Table t;
    auto r = appliquer_outil(tests::HorsTache(), "compress", c.fichiers, c.options, t.rappel, t.e);
    ASSERT_FALSE(r.ok());
    // An empty expected text means that only the refusal matters, not its wording.
    if (!c.attendu.empty()) {
      EXPECT_EQ(texte(r), c.attendu);
    }
    EXPECT_TRUE(t.appels.empty()) << texte(r);
  }
}

TEST(Dispatcher, RognageMisALEchelle) {
  Table t;
  auto opts = Json::parse(R"({"x": 10, "y": 20, "largeur": 100, "hauteur": 50})");
  auto r =
      appliquer_outil(tests::HorsTache(), "cropImage", {"/a.png", "/b.png"}, opts, t.rappel, t.e);
  ASSERT_TRUE(r.ok()) << texte(r);
  // The frame is measured on the first picture, 1000x500. The second is 500x250, so each number is
  // halved: 10,20 100x50 becomes 5,10 50x25.
  EXPECT_EQ(t.appels, (std::vector<std::string>{"10,20 100x50", "5,10 50x25"}));
  // Progress counts finished pictures: 1/2, then 2/2.
  EXPECT_EQ(t.progres, (std::vector<float>{0.5f, 1.0f}));

  Table bord;
  opts = Json::parse(R"({"x": 5000, "y": 0, "largeur": 100, "hauteur": 50})");
  ASSERT_TRUE(
      appliquer_outil(tests::HorsTache(), "cropImage", {"/a.png"}, opts, bord.rappel, bord.e).ok());
  // A frame starting beyond the edge is pulled back to the last column, 999 of 1000, and its width
  // cut to the one pixel left; the height still fits.
  EXPECT_EQ(bord.appels, (std::vector<std::string>{"999,0 1x50"}));

  Table vide;
  EXPECT_EQ(texte(appliquer_outil(tests::HorsTache(), "cropImage", {"/a.png"}, Json(), vide.rappel,
                                  vide.e)),
            "non pris en charge : cadre de rognage vide");
  // The frame in opts is valid here, so the refusal can only come from the empty file list.
  EXPECT_EQ(texte(appliquer_outil(tests::HorsTache(), "cropImage", {}, opts, vide.rappel, vide.e)),
            "non pris en charge : aucun fichier");
}

TEST(Dispatcher, BornesDeSonieEtDeVitesse) {
  Table t;
  auto r =
      appliquer_outil(tests::HorsTache(), "normalizeAudio", {"/a.wav"},
                      Json::parse(R"({"sonie": -80, "plage": 60, "crete": 2})"), t.rappel, t.e);
  ASSERT_TRUE(r.ok()) << texte(r);
  // Out-of-range loudness values are brought to the nearest bound rather than refused: -80 to -70,
  // 60 to 50 and 2 to 0.
  EXPECT_EQ(t.appels.back(), "-70/50/0");

  // Both speed bounds are themselves accepted; beyond them the call fails instead of clamping.
  for (double v : {0.25, 4.0}) {
    ASSERT_TRUE(appliquer_outil(tests::HorsTache(), "changeVideoSpeed", {}, Json{{"vitesse", v}},
                                t.rappel, t.e)
                    .ok());
  }
  struct Cas {
    double vitesse;
    std::string attendu;
  };
  // The refused speed is written without padding zeros or an exponent: 5 stays "5" and 1e-7
  // becomes "0.0000001".
  for (const auto& c : {Cas{4.01, "4.01"}, Cas{5, "5"}, Cas{0.1, "0.1"}, Cas{1e-7, "0.0000001"}})
    EXPECT_EQ(texte(appliquer_outil(tests::HorsTache(), "changeVideoSpeed", {},
                                    Json{{"vitesse", c.vitesse}}, t.rappel, t.e)),
              "non pris en charge : vitesse " + c.attendu + " hors de 0,25 à 4");
}

TEST(Dispatcher, OutilsInconnusOuAbsents) {
  Table t;
  // Tool identifiers are case-sensitive: "cropImage" works above, "CropImage" is unknown.
  EXPECT_EQ(texte(appliquer_outil(tests::HorsTache(), "CropImage", {}, Json(), t.rappel, t.e)),
            "non pris en charge : CropImage");
  // This table holds no engine under that identifier, which must give an error and not a call to
  // an empty function.
  EXPECT_EQ(texte(appliquer_outil(tests::HorsTache(), "trimVideo", {}, Json(), t.rappel, t.e)),
            "non pris en charge : trimVideo");
  ASSERT_TRUE(
      appliquer_outil(tests::HorsTache(), "splitPDF", {"/a.pdf"}, Json(), t.rappel, t.e).ok());
  EXPECT_EQ(t.appels, (std::vector<std::string>{"splitPDF:1"}));
}

TEST(Dispatcher, ConversionRouteeParFamille) {
  Table t;
  std::vector<std::string> vus;
  t.e.convertisseurs["images"] = [&](ContexteTache&, const fs::path& p, std::string_view c,
                                     const RappelProgression&) {
    vus.push_back(p.string() + ">" + std::string(c));
    return ResultatV<Chemins>(Chemins{p});
  };
  // The extension is matched without regard to case, yet the converter receives the path
  // unchanged.
  ASSERT_TRUE(convertir_fichier(tests::HorsTache(), "/x/Photo.PNG", "jpg", t.rappel, t.e).ok());
  EXPECT_EQ(vus, (std::vector<std::string>{"/x/Photo.PNG>jpg"}));
  EXPECT_EQ(texte(convertir_fichier(tests::HorsTache(), "/x/a.png", "png", t.rappel, t.e)),
            "non pris en charge : png vers png");
  // The target, unlike the extension, must be in lower case.
  EXPECT_EQ(texte(convertir_fichier(tests::HorsTache(), "/x/a.png", "PDF", t.rappel, t.e)),
            "non pris en charge : png vers PDF");
  EXPECT_EQ(texte(convertir_fichier(tests::HorsTache(), "/x/sans", "pdf", t.rappel, t.e)),
            "non pris en charge : sans");
  // Only the images converter is registered here, so an audio file finds none.
  EXPECT_EQ(texte(convertir_fichier(tests::HorsTache(), "/x/a.mp3", "wav", t.rappel, t.e)),
            "non pris en charge : mp3");
}

// A FIFO, a socket or a device named like a file is refused by name before any engine runs: a
// reader would wait on it for ever.
TEST(Dispatcher, RefuseCeQuiNEstPasUnFichierOrdinaire) {
  tests::DossierTemporaire d;
  ASSERT_EQ(::mkfifo((d / "tube.png").c_str(), 0600), 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  const std::string prise = (d / "prise.png").string();
  // The strict bound leaves room for the final zero: copy() adds none, and the zeroed address
  // supplies it.
  ASSERT_LT(prise.size(), sizeof adresse.sun_path);
  prise.copy(adresse.sun_path, prise.size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
  fs::create_symlink("/dev/null", d / "nul.png");  // a device, through a link
  for (const fs::path& special : {d / "tube.png", fs::path(prise), d / "nul.png"}) {
    Table t;
    const std::string attendu =
        "non pris en charge : " + special.filename().string() + " n'est pas un fichier ordinaire";
    // Registered so that a conversion wrongly started would show up in the call list.
    t.e.convertisseurs["images"] = [&](ContexteTache&, const fs::path&, std::string_view,
                                       const RappelProgression&) {
      t.appels.push_back("conversion");
      return ResultatV<Chemins>(Chemins{});
    };
    // The message names the link "nul.png", not the device it leads to.
    EXPECT_EQ(texte(convertir_fichier(tests::HorsTache(), special, "jpg", t.rappel, t.e)), attendu);
    EXPECT_EQ(
        texte(appliquer_outil(tests::HorsTache(), "compress", {special}, Json(), t.rappel, t.e)),
        attendu);
    EXPECT_TRUE(t.appels.empty()) << special;
  }
  ::close(s);
}

}  // namespace
}  // namespace vireol
