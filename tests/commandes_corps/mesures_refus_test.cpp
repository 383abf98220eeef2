// The tool windows' measurements (file details, peaks, loudness, span of sound, proxy, still
// frame, zones, thumbnails, metadata) on a file they cannot read: the user reads which file and
// why in plain words, as the jobs say it, never a program's words, a work folder or a bare system
// error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "binaires/outils_test.hpp"
#include "commandes/bloquantes.hpp"
#include "commandes/infos.hpp"
#include "commandes/mesures.hpp"
#include "commun/fixtures.hpp"
#include "commun/hors_tache.hpp"
#include "outils/dispatcher.hpp"

namespace vireol::tests {
namespace {

namespace fs = std::filesystem;
using Reponse = ResultatV<nlohmann::ordered_json>;

// Each file made whole, then cut to half its length.
struct FichiersCoupes {
  DossierTemporaire d;
  FichiersCoupes() {
    EXPECT_EQ(
        executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                  "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i", "sine=duration=2",
                  "-shortest", "-pix_fmt", "yuv420p", (d / "film.mp4").string()}),
        0);
    EXPECT_EQ(executer({"convert", "-size", "200x200", "xc:white", "(", "+clone", ")",
                        (d / "doc.pdf").string()}),
              0);
    EXPECT_EQ(
        executer({"convert", "-size", "64x64", "gradient:red-blue", (d / "photo.png").string()}),
        0);
    for (const char* f : {"photo.jpg", "anim.gif"})
      EXPECT_EQ(executer({"convert", "-size", "64x48", "plasma:", (d / f).string()}), 0);
    // Noise, so that half of the file cuts into the picture's data.
    EXPECT_EQ(executer({"convert", "-size", "96x40", "xc:gray", "+noise", "Random",
                        "png32:" + (d / "bruit.png").string()}),
              0);
    EXPECT_EQ(executer({"heif-enc", "-o", (d / "photo.heic").string(), (d / "bruit.png").string()}),
              0);
    fs::remove(d / "bruit.png");
    // Half of it ends past the codec's headers, within the sound.
    EXPECT_EQ(executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=6", "-c:a",
                        "libvorbis", (d / "son.ogg").string()}),
              0);
    for (const char* f : {"film.mp4", "doc.pdf", "anim.gif", "photo.heic", "son.ogg"})
      fs::resize_file(d / f, fs::file_size(d / f) / 2);
    // A PNG cut in half still shows its upper half: this one keeps its signature only. A GIF's
    // header gives its size, whatever follows; a JPEG cut within its tables.
    // Half a JPEG decodes, its lower part grey; half a GIF of three frames keeps its first.
    EXPECT_EQ(executer({"convert", "-size", "64x48", "plasma:", (d / "moitié.jpg").string()}), 0);
    EXPECT_EQ(executer({"convert", "-delay", "10", "-size", "64x48", "plasma:", "plasma:",
                        "plasma:", (d / "trois.gif").string()}),
              0);
    for (const char* f : {"moitié.jpg", "trois.gif"}) fs::resize_file(d / f, fs::file_size(d / f) / 2);
    fs::copy_file(d / "photo.png", d / "moitié.png");
    fs::resize_file(d / "moitié.png", fs::file_size(d / "moitié.png") / 2);
    fs::resize_file(d / "photo.png", 16);
    fs::resize_file(d / "photo.jpg", 100);
    d.ecrire("vide.gif", "");
  }
};

TEST(MesuresRefus, FichierCoupeAbsentOuProgrammeManquant) {
  for (const char* p :
       {"ffmpeg", "ffprobe", "convert", "pdfinfo", "pdftoppm", "qpdf", "heif-enc", "heif-convert"})
    if (!programme_present(p)) GTEST_SKIP() << p << " absent";
  const FichiersCoupes f;
  MesuresBloquantes m;
  remplir_mesures_bloquantes(m);
  DossierTemporaire cache;
  VariableTemporaire xdg{"XDG_CACHE_HOME", cache.chemin().string()};
  const std::string fenetre = "outil-1";
  struct Cas {
    std::string commande;
    std::string fichier;
    std::function<Reponse(const std::string&)> appel;
    std::string coupe;     // what the cut file gives
    std::string manquant;  // what it gives when no program can be found
  };
  const std::string film =
      "non pris en charge : film.mp4 n'est pas un fichier audio ou vidéo lisible";
  const std::string doc = "doc.pdf n'est pas un PDF lisible";
  const std::string photo = "non pris en charge : photo.png n'est pas une image lisible";
  const std::string gif = "non pris en charge : anim.gif n'est pas une image lisible";
  const std::string son = "non pris en charge : son.ogg est incomplet : sa fin manque";
  const Cas cas[] = {
      {"infos", "film.mp4", [](const std::string& c) { return infos(c); }, film,
       "FFprobe manquant"},
      {"infos", "doc.pdf", [](const std::string& c) { return infos(c); }, doc, "poppler manquant"},
      {"infos", "photo.png", [](const std::string& c) { return infos(c); }, photo,
       "FFprobe manquant"},
      {"infos", "photo.jpg", [](const std::string& c) { return infos(c); },
       "non pris en charge : photo.jpg n'est pas une image lisible", "FFprobe manquant"},
      {"infos", "anim.gif", [](const std::string& c) { return infos(c); },
       "non pris en charge : anim.gif n'est pas une image lisible", "FFprobe manquant"},
      {"infos", "moitié.jpg", [](const std::string& c) { return infos(c); },
       "non pris en charge : moitié.jpg n'est pas une image lisible", "FFprobe manquant"},
      {"infos", "trois.gif", [](const std::string& c) { return infos(c); },
       "non pris en charge : trois.gif n'est pas une image lisible", "FFprobe manquant"},
      {"infos", "vide.gif", [](const std::string& c) { return infos(c); },
       "non pris en charge : vide.gif n'est pas une image lisible", "FFprobe manquant"},
      {"infos", "photo.heic", [](const std::string& c) { return infos(c); },
       "non pris en charge : photo.heic n'est pas une image lisible", "libheif manquant"},
      {"pics_audio", "film.mp4",
       [&](const std::string& c) { return pics_audio(m, hors_tache, c, 100, std::nullopt); }, film,
       "FFprobe manquant"},
      // An Ogg file tells its length nowhere: its missing last page is seen before any program.
      {"infos", "son.ogg", [](const std::string& c) { return infos(c); }, son, "FFprobe manquant"},
      {"pics_audio", "son.ogg",
       [&](const std::string& c) { return pics_audio(m, hors_tache, c, 100, std::nullopt); }, son,
       son},
      // Probed first, as the job probes it.
      {"sonie_audio", "film.mp4",
       [&](const std::string& c) { return sonie_audio(m, hors_tache, c); }, film,
       "FFprobe manquant"},
      {"bornes_son", "film.mp4", [&](const std::string& c) { return bornes_son(m, hors_tache, c); },
       film, "FFprobe manquant"},
      {"proxy_video", "film.mp4",
       [&](const std::string& c) { return proxy_video(m, hors_tache, c); }, film,
       "FFprobe manquant"},
      {"apercu_image", "film.mp4",
       [&](const std::string& c) { return apercu_image(m, hors_tache, c, 1.0, fenetre); }, film,
       "FFmpeg manquant"},
      // A cut picture is told by its format's end, before any program runs.
      {"detecter_zones", "photo.png",
       [&](const std::string& c) { return detecter_zones(m, hors_tache, c, "visages"); }, photo,
       photo},
      {"vignettes_pdf", "doc.pdf",
       [&](const std::string& c) { return vignettes_pdf(m, hors_tache, c, fenetre); }, doc,
       "poppler manquant"},
      {"lire_metadonnees", "film.mp4",
       [&](const std::string& c) { return lire_metadonnees(m, hors_tache, c); }, film,
       "FFprobe manquant"},
      {"lire_metadonnees", "doc.pdf",
       [&](const std::string& c) { return lire_metadonnees(m, hors_tache, c); }, doc,
       "qpdf manquant"},
      {"lire_metadonnees", "photo.png",
       [&](const std::string& c) { return lire_metadonnees(m, hors_tache, c); }, photo, photo},
      {"lire_metadonnees", "anim.gif",
       [&](const std::string& c) { return lire_metadonnees(m, hors_tache, c); }, gif, gif},
      {"lire_metadonnees", "moitié.png",
       [&](const std::string& c) { return lire_metadonnees(m, hors_tache, c); },
       "non pris en charge : moitié.png n'est pas une image lisible",
       "non pris en charge : moitié.png n'est pas une image lisible"},
  };
  const auto texte = [](const Reponse& r) {
    return r.ok() ? "réussi : " + r.valeur().dump() : afficher_erreur(r.erreur());
  };
  const auto avant = f.d.entrees();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.commande + " " + c.fichier);
    EXPECT_EQ(texte(c.appel((f.d / c.fichier).string())), c.coupe);
    EXPECT_EQ(texte(c.appel((f.d / ("parti-" + c.fichier)).string())),
              "parti-" + c.fichier + " est introuvable");
    {
      DossierTemporaire vide;
      VariableTemporaire bin{"VIREOL_BIN", vide.chemin().string()};
      VariableTemporaire path{"PATH", vide.chemin().string()};
      EXPECT_EQ(texte(c.appel((f.d / c.fichier).string())), c.manquant);
    }
  }
  EXPECT_EQ(f.d.entrees(), avant);
}

// A sound and a film cut by a few per cent, their packets ending 0.3 s short of what their headers
// state: the windows' sound measurements refuse them in the words of the jobs. An Ogg whose last
// page tells three days: its span of sound ends where its packets end.
TEST(MesuresRefus, CoupeDeQuelquesPourCentsCommeLesTravaux) {
  if (!programme_present("ffmpeg")) GTEST_SKIP() << "FFmpeg absent";
  DossierTemporaire d;
  const fs::path son = d / "son.flac", film = d / "film.mp4", sain = d / "sain.ogg";
  ASSERT_EQ(executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=6", son.string()}), 0);
  ASSERT_EQ(executer({"ffmpeg",
                      "-v",
                      "error",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc2=s=160x120:r=30:d=6",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=d=6",
                      "-c:v",
                      "libx264",
                      "-pix_fmt",
                      "yuv420p",
                      "-c:a",
                      "aac",
                      "-movflags",
                      "+faststart",
                      film.string()}),
            0);
  ASSERT_EQ(executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=3", "-c:a", "libvorbis",
                      sain.string()}),
            0);
  for (const auto& f : {son, film}) fs::resize_file(f, fs::file_size(f) * 95 / 100);
  MesuresBloquantes m;
  remplir_mesures_bloquantes(m);
  const auto texte = [](const Reponse& r) {
    return r.ok() ? "réussi : " + r.valeur().dump() : afficher_erreur(r.erreur());
  };
  for (const auto& f : {son, film}) {
    SCOPED_TRACE(f.filename().string());
    const auto travail = convertir_fichier(HorsTache(), f, "mp3", {});
    ASSERT_FALSE(travail.ok());
    const std::string attendu = afficher_erreur(travail.erreur());
    EXPECT_NE(attendu.find(f.filename().string() + " est incomplet : il s'arrête à "),
              std::string::npos)
        << attendu;
    EXPECT_EQ(texte(pics_audio(m, hors_tache, f.string(), 100, std::nullopt)), attendu);
    EXPECT_EQ(texte(sonie_audio(m, hors_tache, f.string())), attendu);
    EXPECT_EQ(texte(bornes_son(m, hors_tache, f.string())), attendu);
  }
  std::ifstream lu(sain, std::ios::binary);
  const std::string octets{std::istreambuf_iterator<char>(lu), {}};
  const fs::path abime =
      d.ecrire("abime.ogg", ogg_au_dernier_granule(octets, 44100ull * 86400 * 3));
  auto bornes = bornes_son(m, hors_tache, abime.string());
  ASSERT_TRUE(bornes.ok()) << afficher_erreur(bornes.erreur());
  EXPECT_NEAR(bornes.valeur().at("fin").get<double>(), 3, 0.1);
}

}  // namespace
}  // namespace vireol::tests
