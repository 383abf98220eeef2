#include "commandes/bloquantes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <stdexcept>

namespace vireol {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A responder whose single reply can be awaited.
struct Reponse {
  std::promise<ordered_json> promesse;
  std::future<ordered_json> futur = promesse.get_future();
  RepondeurUnique repondeur{[this](const ordered_json& e) { promesse.set_value(e); },
                            [](std::function<void()> f) { f(); }};
};

// Decodes and runs a command at once, on this thread.
ResultatV<ordered_json> appeler(std::string_view commande, const json& args,
                                const MesuresBloquantes& m) {
  auto travail = preparer_bloquante(commande, args, m);
  if (!travail.ok()) return echec(Erreur::io("rejet : " + travail.erreur()));
  return travail.valeur()();
}

TEST(Bloquantes, RejetsDeDecodage) {
  struct Cas {
    std::string commande;
    json args;
    std::string texte;
  };
  const std::string pics = "invalid args `points` for command `pics_audio`: ";
  const Cas cas[] = {
      {"pics_audio", {{"points", 10}},
       "invalid args `fichier` for command `pics_audio`: command pics_audio missing required key "
       "fichier"},
      {"pics_audio", {{"fichier", "a"}, {"points", 100.0}},
       pics + "invalid type: floating point `100.0`, expected usize"},
      {"pics_audio", {{"fichier", "a"}, {"points", -1}},
       pics + "invalid value: integer `-1`, expected usize"},
      {"pics_audio", {{"fichier", "a"}, {"points", "100"}},
       pics + "invalid type: string \"100\", expected usize"},
      {"pics_audio", {{"fichier", "a"}, {"points", 1}, {"canal", 4294967296}},
       "invalid args `canal` for command `pics_audio`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"sonie_audio", {{"fichier", nullptr}},
       "invalid args `fichier` for command `sonie_audio`: invalid type: null, expected a string"},
      {"detecter_zones", {{"fichier", "/a.png"}},
       "invalid args `genre` for command `detecter_zones`: command detecter_zones missing required "
       "key genre"},
      // Decoding stops at the first failure.
      {"detecter_zones", {{"fichier", 3}},
       "invalid args `fichier` for command `detecter_zones`: invalid type: integer `3`, expected a "
       "string"},
      {"apercu_image", {{"fichier", "/a.mp4"}, {"temps", "3"}},
       "invalid args `temps` for command `apercu_image`: invalid type: string \"3\", expected f64"},
      {"lire_metadonnees", json::array(),
       "invalid args `fichier` for command `lire_metadonnees`: command lire_metadonnees missing "
       "required key fichier"},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.commande + " " + k.args.dump());
    auto r = preparer_bloquante(k.commande, k.args, MesuresBloquantes{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), k.texte);
  }
  EXPECT_TRUE(est_commande_bloquante("vignettes_pdf"));
  EXPECT_FALSE(est_commande_bloquante("Vignettes_pdf"));
  EXPECT_FALSE(preparer_bloquante("infos", json::object(), MesuresBloquantes{}).ok());
}

TEST(Bloquantes, ValeursTransmisesAuxMesures) {
  MesuresBloquantes m;
  std::vector<std::string> vus;
  m.pics_audio = [&](const fs::path& f, uint64_t points, std::optional<uint32_t> canal)
      -> ResultatV<std::vector<float>> {
    vus.push_back(f.string() + " " + std::to_string(points) + " " +
                  (canal ? std::to_string(*canal) : "-"));
    return std::vector<float>{0.1f, 1.0f, 0.0f};
  };
  m.apercu_image = [&](const fs::path& f, std::optional<double> t) -> ResultatV<std::string> {
    vus.push_back(f.string() + " " + (t ? std::to_string(*t) : "-"));
    return std::string("/tmp/vireol-apercu-1-2.png");
  };
  m.bornes_son = [&](const fs::path&, double debut, std::optional<double> fin)
      -> ResultatV<Bornes> {
    vus.push_back("bornes " + std::to_string(debut) + (fin ? " fin" : " -"));
    return Bornes{0.25, kInf};
  };
  m.vignettes_pdf = [&](const fs::path&, uint32_t dpi) -> ResultatV<std::vector<fs::path>> {
    vus.push_back("dpi " + std::to_string(dpi));
    return std::vector<fs::path>{"/t/p-1.png", std::string("/t/\xff.png")};
  };
  m.detecter_zones = [&](const fs::path&, const std::string& genre)
      -> ResultatV<std::vector<options::Zone>> {
    vus.push_back("genre " + genre);
    return std::vector<options::Zone>{{1, 2, 3.5, kNaN}};
  };
  m.proxy_video = [](const fs::path&) -> ResultatV<fs::path> {
    return fs::path(std::string("/cache/\xc3\x28.mp4"));
  };
  m.lire_metadonnees = [](const fs::path&) -> ResultatV<std::vector<GroupeMetadonnees>> {
    return std::vector<GroupeMetadonnees>{{"exif", "EXIF", {{"Artist", "Auteur", "Moi", true}}}};
  };

  EXPECT_EQ(appeler("pics_audio", {{"fichier", "/a.wav"}, {"points", 400}}, m).valeur().dump(),
            "[0.1,1.0,0.0]");
  (void)appeler("pics_audio", {{"fichier", "/a.wav"}, {"points", 2}, {"canal", nullptr}}, m);
  (void)appeler("pics_audio", {{"fichier", "/a.wav"}, {"points", 2}, {"canal", 1}, {"x", 1}}, m);
  EXPECT_EQ(appeler("apercu_image", {{"fichier", "/v.mp4"}, {"temps", 3}}, m).valeur(),
            "/tmp/vireol-apercu-1-2.png");
  (void)appeler("apercu_image", {{"fichier", "/v.mp4"}}, m);
  EXPECT_EQ(appeler("bornes_son", {{"fichier", "/a.wav"}}, m).valeur().dump(),
            R"({"debut":0.25,"fin":null})");
  EXPECT_EQ(appeler("vignettes_pdf", {{"fichier", "/d.pdf"}}, m).valeur().dump(),
            "[\"/t/p-1.png\",\"/t/\xef\xbf\xbd.png\"]");
  EXPECT_EQ(appeler("detecter_zones", {{"fichier", "/i.png"}, {"genre", "visages"}}, m)
                .valeur()
                .dump(),
            R"([{"x":1.0,"y":2.0,"largeur":3.5,"hauteur":null}])");
  EXPECT_EQ(appeler("proxy_video", {{"fichier", "/v.mp4"}}, m).valeur(),
            "/cache/\xef\xbf\xbd(.mp4");
  EXPECT_EQ(appeler("lire_metadonnees", {{"fichier", "/i.jpg"}}, m).valeur().dump(),
            R"([{"id":"exif","titre":"EXIF","champs":[{"cle":"Artist","libelle":"Auteur","valeur":"Moi","modifiable":true}]}])");

  EXPECT_EQ(vus, (std::vector<std::string>{"/a.wav 400 -", "/a.wav 2 -", "/a.wav 2 1",
                                           "/v.mp4 3.000000", "/v.mp4 -", "bornes 0.000000 -",
                                           "dpi 40", "genre visages"}));
}

TEST(Bloquantes, MesureAbsenteOuEnEchec) {
  auto absente = appeler("sonie_audio", {{"fichier", "/a.wav"}}, MesuresBloquantes{});
  ASSERT_FALSE(absente.ok());
  EXPECT_EQ(absente.erreur(), Erreur::non_pris_en_charge("sonie_audio"));

  MesuresBloquantes m;
  m.sonie_audio = [](const fs::path&) -> ResultatV<Sonie> { return echec(Erreur::manquant("ffmpeg")); };
  EXPECT_EQ(appeler("sonie_audio", {{"fichier", "/a.wav"}}, m).erreur(), Erreur::manquant("ffmpeg"));
}

TEST(Bloquantes, RegleDuNulDeLaSonie) {
  struct Cas {
    Sonie s;
    std::string json;
  };
  const Cas cas[] = {
      {{-23.5, 7.0, -1.5}, R"({"integre":-23.5,"plage":7.0,"crete":-1.5})"},
      {{-kInf, 0.0, -3.0}, R"({"integre":null,"plage":null,"crete":null})"},
      {{kNaN, 1.0, 1.0}, R"({"integre":null,"plage":null,"crete":null})"},
      {{-20.0, kNaN, -kInf}, R"({"integre":-20.0,"plage":null,"crete":null})"},
  };
  for (const auto& k : cas) EXPECT_EQ(encoder_sonie(k.s).dump(), k.json);
  EXPECT_EQ(encoder_pics({0.3f, std::numeric_limits<float>::quiet_NaN(), 1e-7f}).dump(),
            "[0.3,null,1e-07]");
}

TEST(Bloquantes, ExecutionSurLePool) {
  PoolBloquant pool(4);
  {
    Reponse r;
    executer_bloquant(pool, [] { return ResultatV<ordered_json>(ordered_json{1, 2}); },
                      r.repondeur);
    EXPECT_EQ(r.futur.get().dump(), R"({"ok":[1,2]})");
  }
  {
    Reponse r;
    executer_bloquant(
        pool, []() -> ResultatV<ordered_json> { return echec(Erreur::manquant("ffmpeg")); },
        r.repondeur);
    EXPECT_EQ(r.futur.get().dump(), R"({"rejet":{"type":"manquant","message":"FFmpeg manquant"}})");
  }
  {
    Reponse r;
    executer_bloquant(
        pool, []() -> ResultatV<ordered_json> { throw std::runtime_error("boum \"x\""); },
        r.repondeur);
    ordered_json e = r.futur.get();
    EXPECT_EQ(e["rejet"]["type"], "io");
    std::string message = e["rejet"]["message"];
    EXPECT_TRUE(message.starts_with("task ")) << message;
    EXPECT_TRUE(message.ends_with(R"( panicked with message "boum \"x\"")")) << message;
  }
  // The pool still serves after a failure.
  Reponse r;
  executer_bloquant(pool, [] { return ResultatV<ordered_json>(ordered_json("encore")); },
                    r.repondeur);
  EXPECT_EQ(r.futur.get().dump(), R"({"ok":"encore"})");
}

TEST(Bloquantes, TravailAnnuleQuandLePoolSArrete) {
  std::promise<void> liberer;
  auto libere = liberer.get_future().share();
  Reponse annulee, occupe;
  std::thread attente;
  {
    PoolBloquant pool(1);
    executer_bloquant(pool, [libere] {
      libere.wait();
      return ResultatV<ordered_json>(ordered_json(nullptr));
    }, occupe.repondeur);
    executer_bloquant(pool, [] { return ResultatV<ordered_json>(ordered_json(1)); },
                      annulee.repondeur);
    // Once the queued work has been dropped, let the running one end.
    attente = std::thread([&] {
      annulee.futur.wait();
      liberer.set_value();
    });
  }
  attente.join();
  ordered_json e = annulee.futur.get();
  EXPECT_EQ(e["rejet"]["type"], "io");
  std::string message = e["rejet"]["message"];
  EXPECT_TRUE(message.starts_with("task ") && message.ends_with(" was cancelled")) << message;
}

}  // namespace
}  // namespace vireol
