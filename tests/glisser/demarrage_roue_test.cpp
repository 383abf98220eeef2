/*
 * Runs the wheel's start-up on recording ports and checks which steps are taken, in which order
 * and with what values. The ports built by Demarrage write into that object, so it has to outlive
 * them and the listeners it keeps. After demarrer_roue the tests read the recorded steps, the
 * receiver handed to the thread port and the journal, or fire the listeners by hand. The last test
 * puts the real blur function and wheel thread behind two of the ports. EN_PAUSE is global to the
 * process, so a test that checks it sets it first.
 */
#include "glisser/demarrage_roue.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "commun/fixtures.hpp"
#include "glisser/fil_roue.hpp"
#include "glisser/flou.hpp"
#include "glisser/pause.hpp"
#include "ports_roue_inertes.hpp"

namespace vireol {
namespace {

using namespace std::chrono_literals;
using L = std::vector<std::string>;

// Points the journal at a file of its own for as long as the object lives, so it must be created
// before the start-up under test. The variable belongs to the whole process: two of these at once
// would disturb each other.
struct JournalTemporaire {
  // Must stay above chemin, whose initialiser uses it: members are initialised in the order of
  // their declaration.
  tests::DossierTemporaire d;
  std::string chemin = (d / "journal.txt").string();
  JournalTemporaire() { ::setenv("VIREOL_JOURNAL", chemin.c_str(), 1); }
  ~JournalTemporaire() { ::unsetenv("VIREOL_JOURNAL"); }
  L messages() const {
    // A journal never written to gives an empty list rather than an error.
    std::istringstream in(std::filesystem::exists(chemin) ? tests::lire_fichier(chemin) : "");
    L r;
    // Drops each line's prefix up to the first space. With no space, find gives npos, npos + 1
    // wraps to 0 and the whole line is kept.
    for (std::string ligne; std::getline(in, ligne);) r.push_back(ligne.substr(ligne.find(' ') + 1));
    return r;
  }
};

// Every step of the start-up recorded in one list, in the order it was taken.
struct Demarrage {
  L pas;
  // The answer of the window port. When false, the pointer, drop layer and blur steps are expected
  // to be left out.
  bool roue = true;
  // The answer of the blur port, expected to reach the thread port as its second argument and be
  // kept in fil_flou.
  bool flou = true;
  std::vector<Demande> demande;
  // Kept by event name, so that a test can play the sender and call a listener with a payload of
  // its choice.
  std::map<std::string, std::function<void(const std::string&)>> ecouteurs;
  std::vector<nlohmann::json> touches;
  std::vector<std::string> pastilles;
  PointEcran position{12, 34};
  // Empty until the thread port is called: the receiver is moved in there, and with it whatever
  // already waits in the channel.
  std::optional<RecepteurRoue> recepteur;
  std::optional<ExpediteurRoue> garde;  // keeps the channel open after the start-up
  bool fil_flou = false;
  bool fil_demarre = true;
  std::string arret;

  PortsDemarrageRoue ports() {
    PortsDemarrageRoue p;
    p.reglages = [this] {
      pas.push_back("reglages");
      return nlohmann::json{{"toucheRoue", "espace"}};
    };
    p.appliquer_touches = [this](const nlohmann::json& j) {
      pas.push_back("touches");
      touches.push_back(j);
    };
    p.ecouter = [this](const std::string& nom, std::function<void(const std::string&)> r) {
      pas.push_back("ecouter " + nom);
      ecouteurs[nom] = std::move(r);
    };
    p.fenetre_roue = [this] {
      pas.push_back("fenetre");
      return roue;
    };
    p.ignorer_pointeur = [this] { pas.push_back("pointeur"); };
    p.creer_calque_depot = [this](const ExpediteurRoue& e) {
      pas.push_back("depot");
      garde = e;
    };
    p.creer_calque_flou = [this] {
      pas.push_back("flou");
      return flou;
    };
    p.ecouter_clic_droit = [this](const ExpediteurRoue&) { pas.push_back("veilleur"); };
    p.demande_ligne_commande = [this] {
      pas.push_back("demande");
      return demande;
    };
    p.demarrer_crochet = [this](const ExpediteurRoue&) { pas.push_back("crochet"); };
    p.demarrer_fil = [this](RecepteurRoue r, bool f) {
      pas.push_back("fil");
      recepteur.emplace(std::move(r));
      fil_flou = f;
      return fil_demarre;
    };
    // Reads position at each call and adds nothing to pas, so a test can move the launch point
    // between two actions.
    p.position_lancement = [this] { return position; };
    p.montrer_pastille = [this](int32_t x, int32_t y, const ResultatPastille& r) {
      pastilles.push_back(std::to_string(x) + "," + std::to_string(y) + " " + r.nom + " " +
                          r.resume.value_or("-"));
    };
    p.arreter = [this](std::string_view m) { arret = m; };
    return p;
  }
};

TEST(DemarrageRoue, LesNeufPasDansLOrdre) {
  JournalTemporaire j;
  // Set beforehand so that a start-up which reset the pause would be noticed.
  EN_PAUSE = true;
  Demarrage d;
  // Two requests of the same kind must come out as a single group, with both paths in their order.
  d.demande = {Demande::roue("/tmp/son.wav"), Demande::roue("/tmp/voix.wav")};
  demarrer_roue(d.ports());
  EXPECT_EQ(d.pas, (L{"reglages", "touches", "ecouter vireol://reglages",
                      "ecouter vireol://pause", "ecouter vireol://action", "fenetre", "pointeur",
                      "depot", "flou", "veilleur", "demande", "crochet", "fil"}));
  EXPECT_EQ(d.touches.at(0), (nlohmann::json{{"toucheRoue", "espace"}}));
  EXPECT_TRUE(EN_PAUSE.load()) << "the start-up leaves the pause as it is";
  EXPECT_TRUE(d.fil_flou);
  EXPECT_EQ(d.arret, "");
  EXPECT_EQ(j.messages(), L{"flou derrière la roue : true"});
  // The own request waits in the channel for the wheel thread.
  ASSERT_TRUE(d.recepteur);
  // No waiting is needed: the request was sent before demarrer_roue returned.
  auto premier = d.recepteur->recevoir_pendant(0ms);
  ASSERT_TRUE(premier);
  EXPECT_EQ(std::get<DemandeGroupee>(*premier),
            (DemandeGroupee{Demande::roue(), L{"/tmp/son.wav", "/tmp/voix.wav"}}));
  // Put back for the tests that run later in the same process.
  EN_PAUSE = false;
}

TEST(DemarrageRoue, SansFenetreNiDemandeNiFil) {
  JournalTemporaire j;
  Demarrage d;
  d.roue = false;
  // A request without a path is still sent on, as a group whose list of files is empty.
  d.demande = {Demande::menu(GenreDemande::Convertir, "mp3")};
  d.fil_demarre = false;
  demarrer_roue(d.ports());
  EXPECT_EQ(d.pas, (L{"reglages", "touches", "ecouter vireol://reglages",
                      "ecouter vireol://pause", "ecouter vireol://action", "fenetre", "veilleur",
                      "demande", "crochet", "fil"}));
  EXPECT_FALSE(d.fil_flou);
  // The blur line is journaled only when the layer was asked for, and without a window it is not.
  EXPECT_EQ(j.messages(), L{});
  // A thread that does not start is reported through arreter, after the other steps have been
  // taken.
  EXPECT_EQ(d.arret, "fil de la roue");
  auto premier = d.recepteur->recevoir_pendant(0ms);
  ASSERT_TRUE(premier);
  EXPECT_EQ(std::get<DemandeGroupee>(*premier),
            (DemandeGroupee{Demande::menu(GenreDemande::Convertir, "mp3"), L{}}));
}

TEST(DemarrageRoue, Ecouteurs) {
  EN_PAUSE = false;
  Demarrage d;
  demarrer_roue(d.ports());
  auto& reglages = d.ecouteurs.at("vireol://reglages");
  auto& pause = d.ecouteurs.at("vireol://pause");
  auto& action = d.ecouteurs.at("vireol://action");

  // Settings: parsed, then applied; text that is not JSON changes nothing.
  reglages(R"({"toucheRoue":"f5"})");
  reglages("{pas du json");
  reglages("");
  // One entry from the start-up and one from the f5 payload; the broken text and the empty one
  // added none.
  ASSERT_EQ(d.touches.size(), 2u);
  EXPECT_EQ(d.touches[1], (nlohmann::json{{"toucheRoue", "f5"}}));

  // Pause: "true" once trimmed pauses; anything else ends the pause.
  const std::pair<const char*, bool> pauses[] = {
      {"true", true}, {"false", false}, {" true ", true}, {"vrai", false},
      {"\ttrue\n", true}, {"1", false}, {"\"true\"", false}};
  for (const auto& [charge, attendu] : pauses) {
    // "vrai" and "1" each follow a payload that pauses, so they must end the pause and not merely
    // leave it off. The quoted "true" shows that the payload is compared as text, not parsed as
    // JSON.
    pause(charge);
    EXPECT_EQ(EN_PAUSE.load(), attendu) << charge;
  }
  EN_PAUSE = false;

  // Actions: the badge where the last action was launched; other payloads show nothing.
  action(R"({"action":"move","sorties":["/d/a","/d/b","/d/c"]})");
  action("pas du json");
  action(R"({"action":"inconnue","sorties":[]})");
  // Valid JSON, but an array: it has no action to look up and must show nothing.
  action(R"([1,2])");
  d.position = {-5, 7};
  action(R"({"action":"move","sorties":[]})");
  EXPECT_EQ(d.pastilles, (L{"12,34 Déplacer 3 éléments déplacés", "-5,7 Déplacer Rien n'a été déplacé"}));
}

// With the blur layer switched off, the start-up journals it and the wheel page hears it.
TEST(DemarrageRoue, FlouCoupe) {
  JournalTemporaire j;
  ::setenv("VIREOL_FLOU", "0", 1);
  Demarrage d;
  auto p = d.ports();
  EtatFlou etat;
  int creations = 0;
  // The factory only counts its calls. With VIREOL_FLOU at 0, the answer must be false before any
  // ports are built, hence the zero expected below.
  p.creer_calque_flou = [&] {
    return creer_calque_flou(etat, [&]() -> std::optional<PortsFlou> {
      ++creations;
      return PortsFlou{};
    });
  };
  std::vector<nlohmann::ordered_json> etats;
  EtatPartageRoue partage;
  std::thread fil;
  p.demarrer_fil = [&](RecepteurRoue r, bool flou) {
    PortsRoue roue = tests::ports_roue_inertes();
    // Called on the wheel thread, which fills etats without a lock; the test reads it after the
    // join.
    roue.emetteur.fenetre = [&](const std::string&, const std::string& nom,
                                const nlohmann::ordered_json& e) {
      if (nom == "roue://etat") etats.push_back(e);
      return true;
    };
    roue.selection_explorateur = [] { return ResultatV<L>(L{"/tmp/a.wav"}); };
    // The thread is the real one; the shortcut's message is waiting for it.
    EXPECT_TRUE(d.garde->envoyer(MessageRoue::raccourci()));
    // Left in place, this sender would keep the channel open and fil.join() would never return.
    d.garde.reset();
    fil = demarrer_fil_roue(std::move(roue), partage, std::move(r), flou);
    return true;
  };
  // Replaces the recording port but still keeps a sender. The thread port above relies on it,
  // which works because the drop layer is created earlier in the start-up.
  p.creer_calque_depot = [&](const ExpediteurRoue& e) { d.garde = e; };
  demarrer_roue(std::move(p));
  fil.join();  // the thread ends once the channel has no sender left
  ::unsetenv("VIREOL_FLOU");
  EXPECT_EQ(creations, 0);
  auto messages = j.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "flou derrière la roue : false");
  ASSERT_FALSE(etats.empty());
  EXPECT_EQ(etats.front()["flou"], false);
  EXPECT_EQ(etats.front()["ouverte"], true);
}

}  // namespace
}  // namespace vireol
