/*
 * Drives the eight blocking commands against a MesuresBloquantes whose slots the tests fill with
 * lambdas, so no real measuring program runs. A command passes its arguments to the slot of the
 * same name, then turns the typed result into ordered JSON or hands back an error. The first test
 * records what reaches the slots and compares the JSON text. The second looks at empty slots and
 * at failures, and the third at which numbers the encoders turn into null.
 */
#include "commandes/bloquantes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vireol {
namespace {

namespace fs = std::filesystem;
// JSON has no infinity or NaN, so these two stand for measurements that must come out as null.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr NumeroTache une_tache(7);

// Gives a failure as text too, so a failed command shows its error in the comparison instead of
// being asked for a value it lacks. The dump keeps insertion order, so the expected strings check
// the order of the keys as well.
std::string json_de(const ResultatV<nlohmann::ordered_json>& r) {
  return r.ok() ? r.valeur().dump() : "erreur : " + afficher_erreur(r.erreur());
}

TEST(Bloquantes, ValeursTransmisesEtReponses) {
  // One line per recorded call, in call order, compared as a whole at the end of the test: adding
  // or moving a command call here changes that list. It is declared before the lambdas that hold a
  // reference to it. The proxy, loudness and metadata slots record nothing.
  std::vector<std::string> vus;
  MesuresBloquantes m;
  m.pics_audio = [&](NumeroTache tache, const fs::path& f, uint64_t points,
                     std::optional<uint32_t> canal,
                     const RappelProgression& progression) -> ResultatV<std::vector<float>> {
    // The callback may be empty, as in the first pics_audio call below, so it is tested before it
    // is called.
    if (progression) progression(0.5f);
    vus.push_back("tâche " + std::to_string(tache.valeur()) + " " + f.string() + " " +
                  std::to_string(points) + " " + (canal ? std::to_string(*canal) : "-"));
    // 0.1f widened to double would print as 0.10000000149011612; the expected "0.1" requires the
    // encoder to keep the short form of the float.
    return std::vector<float>{0.1f, 1.0f, 0.0f};
  };
  m.apercu_image = [&](NumeroTache, const fs::path& f, std::optional<double> t,
                       const std::string& fenetre) -> ResultatV<std::string> {
    vus.push_back(f.string() + " " + (t ? std::to_string(*t) : "-") + " " + fenetre);
    return std::string("/tmp/vireol-apercu-1-2.png");
  };
  m.bornes_son = [&](NumeroTache, const fs::path&, double debut,
                     std::optional<double> fin) -> ResultatV<Bornes> {
    vus.push_back("bornes " + std::to_string(debut) + (fin ? " fin" : " -"));
    // A sound with no finite end: the infinite bound must reach the page as "fin":null, while 0.25
    // stays a number.
    return Bornes{0.25, kInf};
  };
  m.vignettes_pdf = [&](NumeroTache, const fs::path&, uint32_t dpi, const std::string& fenetre,
                        const RappelProgression& progression) -> ResultatV<std::vector<fs::path>> {
    if (progression) progression(0.75f);
    vus.push_back("dpi " + std::to_string(dpi) + " " + fenetre);
    // The byte ff never occurs in UTF-8, and the JSON library refuses to dump such a string by
    // default. The expected answer holds ef bf bd, the replacement character, in its place.
    return std::vector<fs::path>{"/t/p-1.png", std::string("/t/\xff.png")};
  };
  m.detecter_zones = [&](NumeroTache, const fs::path&,
                         const std::string& genre) -> ResultatV<std::vector<options::Zone>> {
    vus.push_back("genre " + genre);
    // Whole coordinates still print as 1.0 and 2.0, since the fields are floating point, and the
    // NaN height becomes null without losing the rest of the zone.
    return std::vector<options::Zone>{{1, 2, 3.5, kNaN}};
  };
  m.proxy_video = [](NumeroTache, const fs::path&, const RappelProgression&) -> ResultatV<fs::path> {
    // c3 announces a two-byte character but 28 is a plain "(", so only the first byte is replaced
    // and the parenthesis survives in the expected text.
    return fs::path(std::string("/cache/\xc3\x28.mp4"));
  };
  m.sonie_audio = [](NumeroTache, const fs::path&) -> ResultatV<Sonie> {
    return Sonie{-23.5, 7.0, -1.5};
  };
  m.lire_metadonnees = [](NumeroTache, const fs::path&) -> ResultatV<std::vector<GroupeMetadonnees>> {
    return std::vector<GroupeMetadonnees>{{"exif", "EXIF", {{"Artist", "Auteur", "Moi", true}}}};
  };

  EXPECT_EQ(json_de(pics_audio(m, une_tache, "/a.wav", 400, std::nullopt)), "[0.1,1.0,0.0]");
  std::vector<float> fractions;
  // Passed to one pics_audio call and one vignettes_pdf call; the calls without it add nothing,
  // hence exactly 0.5 then 0.75. Both are exact in a float, so equality is enough.
  const RappelProgression noter = [&fractions](float f) { fractions.push_back(f); };
  (void)pics_audio(m, une_tache, "/a.wav", 2, 1, noter);
  EXPECT_EQ(json_de(apercu_image(m, une_tache, "/v.mp4", 3.0, "outil-1")),
            "\"/tmp/vireol-apercu-1-2.png\"");
  (void)apercu_image(m, une_tache, "/v.mp4", std::nullopt, "outil-2");
  // Neither bound is given here: the recorded "bornes 0.000000 -" pins the defaults, a start of 0
  // and no end.
  EXPECT_EQ(json_de(bornes_son(m, une_tache, "/a.wav")), R"({"debut":0.25,"fin":null})");
  // No resolution is passed either, so the "dpi 40" recorded for both windows is the command's own
  // choice.
  EXPECT_EQ(json_de(vignettes_pdf(m, une_tache, "/d.pdf", "outil-3")),
            "[\"/t/p-1.png\",\"/t/\xef\xbf\xbd.png\"]");
  (void)vignettes_pdf(m, une_tache, "/d.pdf", "outil-4", noter);
  // The progress callbacks reach the measurements.
  EXPECT_EQ(fractions, (std::vector<float>{0.5f, 0.75f}));
  EXPECT_EQ(json_de(detecter_zones(m, une_tache, "/i.png", "visages")),
            R"([{"x":1.0,"y":2.0,"largeur":3.5,"hauteur":null}])");
  EXPECT_EQ(json_de(proxy_video(m, une_tache, "/v.mp4")), "\"/cache/\xef\xbf\xbd(.mp4\"");
  EXPECT_EQ(json_de(sonie_audio(m, une_tache, "/a.wav")), R"({"integre":-23.5,"plage":7.0,"crete":-1.5})");
  EXPECT_EQ(
      json_de(lire_metadonnees(m, une_tache, "/i.jpg")),
      R"([{"id":"exif","titre":"EXIF","champs":[{"cle":"Artist","libelle":"Auteur","valeur":"Moi","modifiable":true}]}])");

  // The job and the window each call names reach its measurement.
  EXPECT_EQ(vus, (std::vector<std::string>{"tâche 7 /a.wav 400 -", "tâche 7 /a.wav 2 1",
                                           "/v.mp4 3.000000 outil-1", "/v.mp4 - outil-2",
                                           "bornes 0.000000 -", "dpi 40 outil-3", "dpi 40 outil-4",
                                           "genre visages"}));
}

// Each of the eight commands on `fichier`, by name.
std::vector<std::pair<std::string, ResultatV<nlohmann::ordered_json>>> chaque_commande(
    const MesuresBloquantes& m, const std::string& fichier) {
  // Every command has already run when the list is returned. The name beside each result must
  // match the command exactly, because the empty-slot test expects it inside the error.
  return {
      {"pics_audio", pics_audio(m, une_tache, fichier, 1, std::nullopt)},
      {"sonie_audio", sonie_audio(m, une_tache, fichier)},
      {"bornes_son", bornes_son(m, une_tache, fichier)},
      {"proxy_video", proxy_video(m, une_tache, fichier)},
      {"apercu_image", apercu_image(m, une_tache, fichier, std::nullopt, "")},
      {"detecter_zones", detecter_zones(m, une_tache, fichier, "texte")},
      {"vignettes_pdf", vignettes_pdf(m, une_tache, fichier, "")},
      {"lire_metadonnees", lire_metadonnees(m, une_tache, fichier)},
  };
}

TEST(Bloquantes, MesureAbsenteOuEnEchec) {
  // With no slot filled, a command must answer with an error naming itself rather than call an
  // empty function.
  const MesuresBloquantes vide;
  for (const auto& [nom, r] : chaque_commande(vide, "/a")) {
    ASSERT_FALSE(r.ok()) << nom;
    EXPECT_EQ(r.erreur(), Erreur::non_pris_en_charge(nom));
  }

  MesuresBloquantes m;
  // An error that is not a program's failure, here a missing program, comes back unchanged.
  m.sonie_audio = [](NumeroTache, const fs::path&) -> ResultatV<Sonie> {
    return echec(Erreur::manquant("ffmpeg"));
  };
  EXPECT_EQ(sonie_audio(m, une_tache, "/a.wav").erreur(), Erreur::manquant("ffmpeg"));

  // A program's failure is told of the user's file, without the work folder it ran in.
  const auto panne = [](auto&&...) {
    // The generic lambda takes any arguments, so one object fits the eight different signatures,
    // and the failure converts to each slot's result type.
    return echec(Erreur::echec(
        "ffmpeg", "/tmp/vireol-travail-7-1/entree: Invalid data found when processing input\n", 1));
  };
  MesuresBloquantes p;
  p.pics_audio = panne;
  p.sonie_audio = panne;
  p.bornes_son = panne;
  p.proxy_video = panne;
  p.apercu_image = panne;
  p.detecter_zones = panne;
  p.vignettes_pdf = panne;
  p.lire_metadonnees = panne;
  // Of "/m/x.y" only the last part is shown. It leads the message and also replaces the work path
  // inside the program's text, whose final newline is dropped.
  for (const auto& [nom, r] : chaque_commande(p, "/m/x.y")) {
    ASSERT_FALSE(r.ok()) << nom;
    EXPECT_EQ(afficher_erreur(r.erreur()),
              "x.y : FFmpeg a échoué (code 1) : x.y: Invalid data found when processing input")
        << nom;
  }
}

TEST(Bloquantes, RegleDuNulDeLaSonieEtPics) {
  struct Cas {
    Sonie s;
    std::string json;
  };
  const Cas cas[] = {
      {{-23.5, 7.0, -1.5}, R"({"integre":-23.5,"plage":7.0,"crete":-1.5})"},
      // A silent file: no integrated loudness, so nothing else counts either.
      {{-kInf, 0.0, -3.0}, R"({"integre":null,"plage":null,"crete":null})"},
      {{kNaN, 1.0, 1.0}, R"({"integre":null,"plage":null,"crete":null})"},
      {{-20.0, kNaN, -kInf}, R"({"integre":-20.0,"plage":null,"crete":null})"},
  };
  // A non-finite integrated loudness nulls the three fields, even a valid peak such as -3.0. With
  // a finite one, -20.0, the other two are judged one by one.
  for (const auto& k : cas) EXPECT_EQ(encoder_sonie(k.s).dump(), k.json);
  // A NaN peak becomes null in its place, so the array keeps its length and later peaks keep their
  // position.
  EXPECT_EQ(encoder_pics({0.3f, std::numeric_limits<float>::quiet_NaN(), 1e-7f}).dump(),
            "[0.3,null,1e-07]");
}

}  // namespace
}  // namespace vireol
