// The shelf: the list rules, the commands and their events, the window's place and snapping,
// and the timer that snaps once the button is up.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "actions/etagere.hpp"
#include "commandes/corps.hpp"
#include "commandes/etagere.hpp"
#include "commandes/outils_test.hpp"
#include "commandes/table.hpp"
#include "commun/fixtures.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using tests::DossierTemporaire;

// Reduces a shelf list to its paths, in list order, so that a test can compare order and
// duplicates without spelling out the other fields.
std::vector<std::string> chemins(const ordered_json& liste) {
  std::vector<std::string> v;
  for (const auto& e : liste) v.push_back(e["chemin"]);
  return v;
}

TEST(Etagere, RegleDeLaListe) {
  // Paths are compared as text after a light clean-up: repeated or trailing separators and "." are
  // dropped, and a backslash counts as a separator. Case matters, a relative path differs from an
  // absolute one, and ".." is not resolved.
  EXPECT_TRUE(chemins_egaux("/a//b/./c", "/a/b/c"));
  EXPECT_TRUE(chemins_egaux("/a\\b/", "/a/b"));
  EXPECT_FALSE(chemins_egaux("/a/B", "/a/b"));
  EXPECT_FALSE(chemins_egaux("a/b", "/a/b"));
  EXPECT_FALSE(chemins_egaux("/a/b/..", "/a"));

  DossierTemporaire d;
  const fs::path a = d.ecrire("a.txt", "12345");
  const fs::path b = d.ecrire("b.TXT", "1");
  const fs::path dossier = d / "sous";
  fs::create_directories(dossier);
  // The shelf is shared by the whole process, so each test that uses it empties it first and does
  // not depend on what ran before.
  vider_etagere();
  ajouter_a_etagere({b});
  // Repeated in one call, spelt another way, missing: added once, in order.
  auto liste = ajouter_a_etagere({a, d / "." / "a.txt", d / "absent.txt", a, dossier, b});
  // Of the six paths, two are added: `a` once despite its three spellings or repeats, and the
  // folder. The missing file is dropped, and `b`, already on the shelf, keeps its first place
  // instead of moving to the end.
  EXPECT_EQ(chemins(liste), (std::vector<std::string>{b.string(), a.string(), dossier.string()}));
  EXPECT_EQ(liste[1], (ordered_json{{"chemin", a.string()}, {"nom", "a.txt"}, {"dossier", false},
                                    {"ext", "txt"}, {"taille", 5}}));
  // The extension is given in lower case: "b.TXT" yields "txt".
  EXPECT_EQ(liste[0]["ext"], "txt");
  EXPECT_EQ(liste[2], (ordered_json{{"chemin", dossier.string()}, {"nom", "sous"}, {"dossier", true},
                                    {"ext", ""}, {"taille", 0}}));
  // A vanished file keeps its place.
  fs::remove(a);
  liste = elements_etagere();
  EXPECT_EQ(chemins(liste)[1], a.string());
  // The size is read again when the list is built, so the 5 bytes seen earlier become 0 once the
  // file is gone.
  EXPECT_EQ(liste[1]["taille"], 0);
  EXPECT_EQ(liste[1]["dossier"], false);
  // Removal works by path text, so neither the trailing slash nor the file's absence from the disk
  // prevents it.
  liste = retirer_de_etagere(d / "a.txt/");
  EXPECT_EQ(chemins(liste), (std::vector<std::string>{b.string(), dossier.string()}));
  vider_etagere();
  EXPECT_TRUE(etagere_vide());
}

// Sends one command as the shelf's window through the real command handler, then waits up to 30
// seconds for the reply, since it arrives through a future.
ordered_json invoquer(tests::ServicesTest& banc, const std::string& commande, const json& args) {
  auto a = tests::ServicesTest::appel(commande, args, "etagere");
  gestionnaire_commandes(banc.services)(std::move(a.invocation));
  EXPECT_EQ(a.enveloppe.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return a.enveloppe.get();
}

TEST(Etagere, CommandesEtEvenements) {
  DossierTemporaire d;
  const fs::path a = d.ecrire("a.txt", "x");
  tests::ServicesTest banc;
  std::vector<std::string> envois, fermetures;
  // Records the target label, the event name and the number of elements sent, which is enough to
  // follow the list's size from event to event.
  banc.services.emetteur.fenetre = [&](const std::string& label, const std::string& nom,
                                       const ordered_json& c) {
    envois.push_back(label + " " + nom + " " + std::to_string(c.size()));
    return true;
  };
  banc.services.fermer_fenetre = [&](const std::string& label) { fermetures.push_back(label); };
  vider_etagere();
  EXPECT_EQ(invoquer(banc, "etagere_contenu", json::object()), (ordered_json{{"ok", ordered_json::array()}}));
  auto r = invoquer(banc, "etagere_ajouter", {{"fichiers", {a.string(), "/nulle/part"}}});
  EXPECT_EQ(chemins(r["ok"]), (std::vector<std::string>{a.string()}));
  // Removing a path that is not on the shelf still sends the unchanged list, but closes nothing
  // because the list is not empty.
  r = invoquer(banc, "etagere_retirer", {{"chemin", "/autre"}});
  EXPECT_EQ(r["ok"].size(), 1u);
  EXPECT_TRUE(fermetures.empty());
  r = invoquer(banc, "etagere_retirer", {{"chemin", a.string()}});
  EXPECT_EQ(r["ok"], ordered_json::array());
  EXPECT_EQ(fermetures, (std::vector<std::string>{"etagere"}));
  // Emptying a shelf that is already empty still sends an event and asks for a second closing.
  EXPECT_EQ(invoquer(banc, "etagere_vider", json::object()), (ordered_json{{"ok", nullptr}}));
  EXPECT_EQ(fermetures.size(), 2u);
  EXPECT_EQ(envois, (std::vector<std::string>{"etagere vireol://etagere 1", "etagere vireol://etagere 1",
                                               "etagere vireol://etagere 0", "etagere vireol://etagere 0"}));
  // Only to the shelf's window, never to every page.
  EXPECT_TRUE(banc.evenements().empty());
}

TEST(Etagere, PlaceEtAimantage) {
  const Rectangle m{0, 0, 1280, 1024};
  const Rectangle m2{1280, 100, 1920, 1080};
  // Against the right edge with a margin of 12, centred in height: x = 1280 - 132 - 12 = 1136 and
  // y = (1024 - 160) / 2 = 432. The second monitor adds its own origin, 1280 and 100.
  EXPECT_EQ(place_etagere(m, 1, 132, 160), (Point{1280 - 132 - 12, (1024 - 160) / 2}));
  EXPECT_EQ(place_etagere(m2, 1, 132, 200), (Point{1280 + 1920 - 132 - 12, 100 + 440}));
  EXPECT_EQ(place_etagere(m, 1, 132, 2000), (Point{1136, 12}));  // taller than the monitor
  EXPECT_EQ(place_etagere(m, 2, 132, 160).x, 1280 - 132 - 6);    // 12 physical pixels
  struct Cas {
    Rectangle fenetre;
    std::optional<Point> attendu;
  };
  // The window's centre picks the side: 574 + 66 = 640 is the exact middle and goes right, 573 +
  // 66 = 639 goes left. The height is kept within 12 and 1024 - 160 - 12 = 852, and the top margin
  // wins when the window is taller than the monitor. No value means there is nothing to move.
  const std::vector<Cas> cas{
      {{300, 400, 132, 160}, Point{12, 400}},           // left half
      {{900, 400, 132, 160}, Point{1136, 400}},         // right half
      {{574, 400, 132, 160}, Point{1136, 400}},         // centre on the middle: right
      {{573, 400, 132, 160}, Point{12, 400}},
      {{12, 950, 132, 160}, Point{12, 1024 - 160 - 12}},  // half off the bottom
      {{12, -50, 132, 160}, Point{12, 12}},
      {{12, 400, 132, 160}, std::nullopt},              // already there
      {{1136, 5, 132, 2000}, Point{1136, 12}},
  };
  for (const auto& c : cas) EXPECT_EQ(place_aimantee(c.fenetre, m, 1), c.attendu) << c.fenetre.x;
  EXPECT_EQ(place_aimantee({1300, 200, 132, 160}, m2, 1), (Point{1292, 200}));
}

// The shelf's moves on one timer: however many moves, one timer armed again each time; it goes
// on while the button is held and snaps once, when it is up.
TEST(Etagere, AimantageSurUneMinuterieReArmee) {
  std::map<uint64_t, std::function<bool()>> armees;
  uint64_t suivante = 1;
  std::vector<long> periodes;
  bool bouton = true;
  int aimantages = 0;
  // The ports are fakes: arming stores the callback under a new id, and cancelling must find that
  // id, so cancelling a timer twice or after its end fails the test.
  AimantageEtagere aimantage(PortsAimantage{
      [&](std::chrono::milliseconds p, std::function<bool()> rappel) {
        periodes.push_back(long(p.count()));
        armees[suivante] = std::move(rappel);
        return suivante++;
      },
      [&](uint64_t id) { EXPECT_EQ(armees.erase(id), 1u) << "minuterie inconnue " << id; },
      [&] { return bouton; }, [&] { ++aimantages; }});
  // Every armed timer fires once.
  const auto tic = [&] {
    // Fires from a copy, because a callback may arm or cancel timers and change the map during the
    // loop. A callback returning false ends its timer.
    auto a_tirer = armees;
    for (auto& [id, rappel] : a_tirer)
      if (!rappel()) armees.erase(id);
  };

  for (int i = 0; i < 120; ++i) aimantage.deplacee();
  EXPECT_EQ(armees.size(), 1u);
  // 120 moves arm 120 timers of 250 ms, yet one remains: each move cancels the timer before it.
  EXPECT_EQ(periodes, std::vector<long>(120, 250));
  tic();
  tic();
  EXPECT_EQ(aimantages, 0) << "bouton tenu";
  EXPECT_EQ(armees.size(), 1u);
  bouton = false;
  // With the button up, the callback snaps once and its timer goes away, so the next tick finds
  // nothing to fire.
  tic();
  EXPECT_EQ(aimantages, 1);
  EXPECT_TRUE(armees.empty());
  tic();
  EXPECT_EQ(aimantages, 1);

  // Stopped (the shell goes): the pending snap never comes.
  aimantage.deplacee();
  // Stopping cancels the armed timer through the port, so the later tick has no callback left to
  // run, even though the button is up.
  aimantage.arreter();
  EXPECT_TRUE(armees.empty());
  tic();
  EXPECT_EQ(aimantages, 1);
}

}  // namespace
}  // namespace vireol
