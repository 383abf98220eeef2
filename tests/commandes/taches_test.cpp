#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "binaires/progression.hpp"
#include "commandes/lancement.hpp"
#include "commandes/taches.hpp"
#include "outils_test.hpp"

namespace vireol {
namespace {

using tests::ServicesTest;

std::string numero(uint64_t n) { return std::to_string(n); }

TEST(Taches, ProgressionPuisFinPuisResultat) {
  ServicesTest banc;
  uint64_t vu = 0;
  auto r = executer_tache(banc.services, RequeteOutil{"x", {"/a/b.mp4"}, nullptr},
                          [&vu](const ServicesCommandes& s, uint64_t tache, const RequeteTache&) {
                            vu = tache;
                            EmetteurProgression{s.emetteur, tache, "/a/b.mp4"}(0.5f);
                            return ResultatV<Sorties>(Sorties{"/a/b 2.mp4", "/a/c.mp4"});
                          });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur(), (Sorties{"/a/b 2.mp4", "/a/c.mp4"}));
  const auto ev = banc.evenements();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].nom, "vireol://progression");
  EXPECT_EQ(ev[0].charge, R"({"tache":)" + numero(vu) + R"(,"fraction":0.5,"fichier":"/a/b.mp4"})");
  EXPECT_EQ(ev[1].nom, "vireol://fin");
  EXPECT_EQ(ev[1].charge, R"({"sorties":["/a/b 2.mp4","/a/c.mp4"],"tache":)" + numero(vu) + "}");
}

TEST(Taches, ErreurEtFauteAnnonceesCommeFin) {
  ServicesTest banc;
  auto echoue = executer_tache(banc.services, RequeteConversion{{"a.csv"}, "xlsx"},
                               [](const ServicesCommandes&, uint64_t, const RequeteTache&) {
                                 return ResultatV<Sorties>(echec(Erreur::manquant("soffice")));
                               });
  ASSERT_FALSE(echoue.ok());
  EXPECT_EQ(echoue.erreur(), Erreur::manquant("soffice"));

  auto faute = executer_tache(banc.services, RequeteConversion{{"a.csv"}, "xlsx"},
                              [](const ServicesCommandes&, uint64_t, const RequeteTache&)
                                  -> ResultatV<Sorties> { throw std::runtime_error("boum \"x\""); });
  ASSERT_FALSE(faute.ok());
  ASSERT_TRUE(faute.erreur().est_io());
  const std::string message = afficher_erreur(faute.erreur());
  EXPECT_TRUE(message.starts_with("task ")) << message;
  EXPECT_TRUE(message.ends_with(R"( panicked with message "boum \"x\"")")) << message;

  const auto ev = banc.evenements();
  ASSERT_EQ(ev.size(), 2u);
  const auto fin1 = nlohmann::json::parse(ev[0].charge);
  const auto fin2 = nlohmann::json::parse(ev[1].charge);
  EXPECT_EQ(ev[0].charge, R"({"erreur":{"type":"manquant","message":"LibreOffice manquant"},"tache":)" +
                              numero(fin1["tache"].get<uint64_t>()) + "}");
  EXPECT_EQ(fin2["erreur"]["type"], "io");
  EXPECT_EQ(fin2["erreur"]["message"], message);
  EXPECT_GT(fin2["tache"].get<uint64_t>(), fin1["tache"].get<uint64_t>());
}

// Two jobs run at once: the first finishes only once the second has started.
TEST(Taches, DeuxTachesEnMemeTemps) {
  ServicesTest banc;
  std::promise<void> second_parti;
  auto attente = second_parti.get_future().share();
  auto premier = std::async(std::launch::async, [&] {
    return executer_tache(banc.services, RequeteOutil{"x", {}, nullptr},
                          [attente](const ServicesCommandes&, uint64_t, const RequeteTache&) {
                            if (attente.wait_for(std::chrono::seconds(30)) !=
                                std::future_status::ready)
                              return ResultatV<Sorties>(echec(Erreur::io("attendu en vain")));
                            return ResultatV<Sorties>(Sorties{"1"});
                          });
  });
  auto second = executer_tache(banc.services, RequeteOutil{"x", {}, nullptr},
                               [&](const ServicesCommandes&, uint64_t, const RequeteTache&) {
                                 second_parti.set_value();
                                 return ResultatV<Sorties>(Sorties{});
                               });
  EXPECT_TRUE(second.ok());
  auto r = premier.get();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valeur(), Sorties{"1"});
}

// The job command end to end on the real dispatcher: an unknown tool is announced, then the
// call is rejected with the same object.
TEST(Taches, CommandeExecuterOutilOutilInconnu) {
  ServicesTest banc;
  auto a = ServicesTest::appel("executer_outil", {{"id", "inconnu"}, {"fichiers", {"a"}}, {"options", nullptr}});
  const auto reponse = commande_executer_outil(banc.services, a.invocation);
  EXPECT_FALSE(reponse.ok);
  EXPECT_EQ(reponse.valeur.dump(), R"({"type":"non_pris_en_charge","message":"non pris en charge : inconnu"})");
  const auto ev = banc.evenements();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(ev[0].charge)["erreur"], nlohmann::json::parse(reponse.valeur.dump()));
}

TEST(Lancement, EchecMontreSurLaPastille) {
  struct Cas {
    const char* id;
    const char* nom;
  } cas[] = {{"move", "Déplacer"}, {"nimporte", ""}};
  for (const auto& c : cas) {
    std::vector<std::pair<std::pair<int32_t, int32_t>, ResultatPastille>> montres;
    ServicesCommandes s;
    s.montrer_pastille = [&montres](int32_t x, int32_t y, const ResultatPastille& r) {
      montres.push_back({{x, y}, r});
    };
    lancer_action_en_fond(LancementFond{s, c.id, {"/a/b.txt"}, 10, -20});
    ASSERT_EQ(montres.size(), 1u);
    EXPECT_EQ(montres[0].first, std::make_pair(10, -20));
    EXPECT_EQ(montres[0].second, (ResultatPastille{c.nom, {}, std::string("non pris en charge : ") + c.id,
                                                   std::nullopt}));
  }
}

}  // namespace
}  // namespace vireol
