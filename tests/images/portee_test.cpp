// The reach the image engines declare for ImageMagick: the pictures a run reads and the file it
// writes, never the folders that hold them. A stand-in put before the real program tries a file
// beside the user's picture first.

#include <gtest/gtest.h>

#include "binaires/confinement.hpp"
#include "binaires/outils_test.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "images/outils_test.hpp"
#include "outils/dispatcher.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// ImageMagick's stand-in: fails (status 3, "voisin lu") when it can read `voisin`, else runs the
// real program `vrai` (ImageMagick 6's programs when it is "convert").
std::string corps_magick(const fs::path& voisin, const fs::path& vrai) {
  std::string corps = "if cat '" + voisin.string() +
                      "' >/dev/null 2>&1; then echo 'voisin lu' >&2; exit 3; fi\n";
  if (vrai.filename() == "magick") return corps + "exec '" + vrai.string() + "' \"$@\"";
  return corps +
         "case \"$1\" in identify|compare|composite|mogrify|montage) p=$1; shift; "
         "exec \"$p\" \"$@\";; esac\n"
         "exec '" + vrai.string() + "' \"$@\"";
}

// Every road of the image engines, run on a picture that has a private file beside it: each
// succeeds, and none lets ImageMagick read that file (a reach given as the picture's folder, or
// as anything that holds it, would).
TEST(PorteeImages, UnFichierAcoteDeLImageResteHorsDePortee) {
  for (const char* p : {"ffmpeg", "qpdf"})
    if (!tests::programme_present(p)) GTEST_SKIP() << p << " absent";
  const auto vrai = trouver_binaire("magick");
  if (!vrai) GTEST_SKIP() << "ImageMagick absent";
  const ModeConfinement mode = mode_confinement();
  if (mode != ModeConfinement::Espace && mode != ModeConfinement::Landlock)
    GTEST_SKIP() << "programmes non confinés ici : " << nom_confinement(mode);
  tests::DossierTemporaire d, ailleurs;
  const auto photo = d / "photo.png";
  ASSERT_TRUE(tests::executer_outil({"magick", "-size", "40x30", "gradient:red-blue", photo.string()}));
  const auto vert = ailleurs / "vert.png";
  ASSERT_TRUE(tests::executer_outil({"magick", "-size", "8x8", "xc:lime", vert.string()}));
  const auto voisin = d.ecrire("notes.txt", "CANARI");
  tests::DossierTemporaire outils;
  tests::script(outils, "imagemagick/magick", corps_magick(voisin, *vrai));
  tests::VariableTemporaire bin{"VIREOL_BIN", outils.chemin().string()};

  const Json zone = {{"x", 2}, {"y", 2}, {"largeur", 10}, {"hauteur", 10}};
  const struct {
    const char* nom;
    std::function<ResultatV<Chemins>()> route;
  } routes[] = {
      {"png → jpg", [&] { return convertir_fichier(tests::HorsTache(), photo, "jpg", {}); }},
      {"png → pdf", [&] { return convertir_fichier(tests::HorsTache(), photo, "pdf", {}); }},
      {"png → heic", [&] { return convertir_fichier(tests::HorsTache(), photo, "heic", {}); }},
      {"editImage", [&] { return appliquer_outil(tests::HorsTache(), "editImage", {photo}, Json::object(), {}); }},
      {"frameImage",
       [&] {
         return appliquer_outil(tests::HorsTache(), "frameImage", {photo},
                                Json{{"fond", {{"type", "image"}, {"chemin", vert.string()}}}}, {});
       }},
      {"redactImage",
       [&] {
         return appliquer_outil(tests::HorsTache(), "redactImage", {photo},
                                Json{{"zones", Json::array({zone})}}, {});
       }},
      {"compress",
       [&] { return appliquer_outil(tests::HorsTache(), "compress", {photo}, Json{{"reduction", 50}}, {}); }},
      {"cropImage", [&] { return appliquer_outil(tests::HorsTache(), "cropImage", {photo}, zone, {}); }},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.nom);
    const auto sorties = r.route();
    ASSERT_TRUE(sorties.ok()) << afficher_erreur(sorties.erreur());
    EXPECT_FALSE(sorties.valeur().empty());
  }
}

}  // namespace
}  // namespace vireol
