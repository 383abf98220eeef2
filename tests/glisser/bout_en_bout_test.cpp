#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "commandes/services.hpp"
#include "commun/fixtures.hpp"
#include "glisser/branchement.hpp"
#include "ports_roue_inertes.hpp"

namespace vireol {
namespace {

using J = nlohmann::ordered_json;

// Every event the core sends, in order, with its target window ("*" for every page).
struct Evenements {
  std::mutex m;
  std::vector<std::tuple<std::string, std::string, J>> liste;
  void noter(std::string fenetre, std::string nom, J charge) {
    std::lock_guard v(m);
    liste.emplace_back(std::move(fenetre), std::move(nom), std::move(charge));
  }
};

// Threads started by the badge, joined at the end of the test.
struct Fils {
  std::mutex m;
  std::vector<std::thread> fils;
  void demarrer(std::function<void()> f) {
    std::lock_guard v(m);
    fils.emplace_back(std::move(f));
  }
  void attendre() {
    for (;;) {
      std::thread t;
      {
        std::lock_guard v(m);
        if (fils.empty()) return;
        t = std::move(fils.front());
        fils.erase(fils.begin());
      }
      t.join();
    }
  }
};

TEST(LancementBoutEnBout, UneDemandeDuMenuConvertitUnWavEnMp3SousLaPastille) {
  if (!tests::programme_present("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
  tests::DossierTemporaire d;
  auto wav = (d / "son.wav").string();
  ASSERT_EQ(tests::executer({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", wav}), 0);

  Evenements ev;
  Fils fils;
  PoolBloquant pool(4);
  ServicesCommandes services;
  services.pool = &pool;
  services.emetteur.tous = [&](const std::string& nom, const J& charge) {
    ev.noter("*", nom, charge);
    return true;
  };
  services.emetteur.fenetre = [&](const std::string& label, const std::string& nom, const J& charge) {
    ev.noter(label, nom, charge);
    return true;
  };
  CompteursPastille compteurs;
  // Written from the badge's timer and reveal threads at once.
  std::mutex m_fenetre;
  std::vector<std::string> fenetre;
  PortsPastille pastille;
  pastille.compteurs = &compteurs;
  pastille.placer_pastille = [&](int32_t x, int32_t y) {
    std::lock_guard v(m_fenetre);
    fenetre.push_back("placer " + std::to_string(x) + "," + std::to_string(y));
  };
  pastille.cacher_pastille = [&] {
    std::lock_guard v(m_fenetre);
    fenetre.push_back("cacher");
  };
  pastille.demarrer = [&](std::function<void()> f) { fils.demarrer(std::move(f)); };
  pastille.dormir = [](std::chrono::milliseconds) {};
  pastille.selectionner_dans_explorateur = [&](const std::string& chemin) {
    std::lock_guard v(m_fenetre);
    fenetre.push_back("reveler " + chemin);
    return ResultatV<size_t>(size_t{1});
  };

  PortsRoue roue = tests::ports_roue_inertes();
  roue.curseur = [] { return PointEcran{300, 200}; };
  brancher_lancement(roue, ports_lancement(services, pastille));

  auto demande = lire_demande(std::vector<std::string>{"--menu", "convertir", "mp3", wav});
  ASSERT_TRUE(demande);
  FilRoue fil;
  EtatPartageRoue partage;
  passe_roue(fil, roue, partage, DemandeGroupee{demande->sans_chemin(), {wav}},
             std::chrono::steady_clock::now(), false);
  fils.attendre();

  auto mp3 = (d / "son.mp3").string();
  EXPECT_TRUE(std::filesystem::exists(mp3));
  ASSERT_GE(ev.liste.size(), 3u);
  auto& [f0, n0, debut] = ev.liste.front();
  EXPECT_EQ(f0, "pastille");
  EXPECT_EQ(n0, "pastille://debut");
  uint64_t tache = debut["tache"].get<uint64_t>();
  EXPECT_EQ(debut, (J{{"id", 1}, {"nom", "Conversion en MP3"}, {"fichiers", {wav}}, {"tache", tache}}));
  std::vector<std::string> noms;
  for (auto& [f, nom, charge] : ev.liste) {
    if (nom == "vireol://progression" || nom == "vireol://fin") {
      EXPECT_EQ(f, "*");
      EXPECT_EQ(charge["tache"], tache) << nom;
    }
    if (noms.empty() || noms.back() != nom) noms.push_back(nom);
  }
  EXPECT_EQ(noms.back(), "pastille://fin");
  EXPECT_EQ(noms.at(noms.size() - 2), "vireol://fin");
  EXPECT_EQ(std::get<2>(ev.liste.back()),
            (J{{"id", 1}, {"sorties", {mp3}}, {"erreur", nullptr}, {"resume", nullptr}}));
  EXPECT_EQ(std::get<2>(ev.liste.at(ev.liste.size() - 2)), (J{{"sorties", {mp3}}, {"tache", tache}}));
  std::sort(fenetre.begin() + 1, fenetre.end());
  // A job asked from the file-manager menu reveals nothing: the user is in that folder already.
  EXPECT_EQ(fenetre, (std::vector<std::string>{"placer 300,200", "cacher"}));
  EXPECT_EQ(compteurs.taches_pastille, 0u);
}

}  // namespace
}  // namespace vireol
