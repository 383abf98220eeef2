#include "glisser/flou.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "commandes/corps.hpp"

namespace vireol {
namespace {

using namespace std::chrono_literals;

// A recording layer with a fake clock: a sleep moves the clock; started growths wait in a list
// until the test runs them.
struct Calque {
  EtatFlou etat;
  InstantFlou t{};
  std::vector<DecoupeFlou> decoupes;
  std::vector<std::function<void()>> croissances;
  std::pair<double, double> carte{245, 120};
  // Called at each sleep with the number of sleeps so far (to act during a growth).
  std::function<void(int)> pendant_sommeil;
  int sommeils = 0;

  Calque() {
    PortsFlou p;
    p.appliquer_decoupe = [this](const DecoupeFlou& d) { decoupes.push_back(d); };
    p.maintenant = [this] { return t; };
    p.dormir = [this](std::chrono::milliseconds d) {
      t += d;
      ++sommeils;
      if (pendant_sommeil) pendant_sommeil(sommeils);
    };
    p.demarrer = [this](std::function<void()> f) { croissances.push_back(std::move(f)); };
    etat.ports = p;
    etat.taille_carte = [this] { return carte; };
  }

  void lancer_croissances() {
    auto c = std::move(croissances);
    croissances.clear();
    for (auto& f : c) f();
  }
};

EtatRoue roue(bool ouverte, bool pret, size_t secteurs) {
  EtatRoue e;
  e.flou = true;
  e.ouverte = ouverte;
  e.pret = pret;
  e.secteurs.resize(secteurs);
  return e;
}

DecoupeFlou cercle(int32_t a, int32_t b) { return {Contour::Cercle, a, a, b, b, 0, 0}; }

// Compares without the generation.
bool meme(const DecoupeFlou& a, const DecoupeFlou& b) {
  DecoupeFlou x = a, y = b;
  x.generation = y.generation = 0;
  return x == y;
}

TEST(Flou, CercleQuiCroitA15) {
  Calque c;
  mettre_a_jour_flou(c.etat, roue(true, true, 6), 1.5);
  // 0.45 × 188.88 = 84.996 around 225, in a 450-pixel window.
  ASSERT_EQ(c.decoupes.size(), 1u);
  EXPECT_TRUE(meme(c.decoupes[0], cercle(140, 311)));
  ASSERT_EQ(c.croissances.size(), 1u);
  c.lancer_croissances();
  // Steps of 16 ms until 200 ms, each larger than the one before, ending at full size.
  ASSERT_EQ(c.decoupes.size(), 1u + 13u);
  for (size_t i = 1; i < c.decoupes.size(); ++i)
    EXPECT_LE(c.decoupes[i].gauche, c.decoupes[i - 1].gauche);
  EXPECT_TRUE(meme(c.decoupes.back(), cercle(36, 415)));
  EXPECT_EQ(c.etat.forme, (FormeFlou{Contour::Cercle, 0, 0, 1.5}));
  // Every clip of that growth is still current.
  for (const auto& d : c.decoupes) EXPECT_TRUE(decoupe_a_jour(c.etat, d));
}

TEST(Flou, Changements) {
  Calque c;
  // Closed first: hidden at once.
  mettre_a_jour_flou(c.etat, roue(false, false, 0), 1.0);
  ASSERT_EQ(c.decoupes.size(), 1u);
  EXPECT_EQ(c.decoupes[0].contour, Contour::Aucune);
  EXPECT_TRUE(c.croissances.empty());
  // Open with no sector: the card grows; 245 × 120 with corners of 36 (radius 18) at scale 1.
  mettre_a_jour_flou(c.etat, roue(true, true, 0), 1.0);
  c.lancer_croissances();
  EXPECT_EQ(c.decoupes.back(), (DecoupeFlou{Contour::Carte, 28, 90, 274, 211, 36,
                                            c.etat.generation.load()}));
  // The same state again changes nothing; the card to the circle and back are immediate.
  c.decoupes.clear();
  mettre_a_jour_flou(c.etat, roue(true, true, 0), 1.0);
  EXPECT_TRUE(c.decoupes.empty());
  mettre_a_jour_flou(c.etat, roue(true, true, 3), 1.0);
  mettre_a_jour_flou(c.etat, roue(true, true, 0), 1.0);
  EXPECT_TRUE(c.croissances.empty());
  ASSERT_EQ(c.decoupes.size(), 2u);
  EXPECT_TRUE(meme(c.decoupes[0], cercle(24, 277)));
  EXPECT_EQ(c.decoupes[1].contour, Contour::Carte);
  // A new card size from the page: at once, no growth; a bad one changes nothing.
  c.decoupes.clear();
  carte_changee(c.etat, 0, 120);
  carte_changee(c.etat, std::nan(""), 120);
  carte_changee(c.etat, std::numeric_limits<double>::infinity(), 120);
  EXPECT_TRUE(c.decoupes.empty());
  carte_changee(c.etat, 300, 100);
  ASSERT_EQ(c.decoupes.size(), 1u);
  EXPECT_TRUE(meme(c.decoupes[0], (DecoupeFlou{Contour::Carte, 0, 100, 301, 201, 36, 0})));
  EXPECT_TRUE(c.croissances.empty());
  // A new scale with the same circle: at once. Closing: hidden at once.
  mettre_a_jour_flou(c.etat, roue(true, true, 3), 1.0);
  c.decoupes.clear();
  mettre_a_jour_flou(c.etat, roue(true, true, 3), 2.0);
  mettre_a_jour_flou(c.etat, roue(false, false, 3), 2.0);
  EXPECT_TRUE(c.croissances.empty());
  ASSERT_EQ(c.decoupes.size(), 2u);
  EXPECT_TRUE(meme(c.decoupes[0], cercle(48, 553)));
  EXPECT_EQ(c.decoupes[1].contour, Contour::Aucune);
  // The card size only matters while the card is shown.
  c.decoupes.clear();
  carte_changee(c.etat, 200, 100);
  EXPECT_TRUE(c.decoupes.empty());
  // Reopened from hidden: it grows again.
  mettre_a_jour_flou(c.etat, roue(true, true, 3), 2.0);
  EXPECT_EQ(c.croissances.size(), 1u);
  // Without the layer switched on in the state, nothing at all.
  c.decoupes.clear();
  EtatRoue sans = roue(false, false, 0);
  sans.flou = false;
  mettre_a_jour_flou(c.etat, sans, 1.0);
  EXPECT_TRUE(c.decoupes.empty());
}

TEST(Flou, ReouvertPendantUneCroissance) {
  Calque c;
  mettre_a_jour_flou(c.etat, roue(false, false, 0), 1.0);
  mettre_a_jour_flou(c.etat, roue(true, true, 3), 1.0);
  // During the third step of the first growth, the wheel closes and opens again.
  c.pendant_sommeil = [&](int n) {
    if (n != 3) return;
    mettre_a_jour_flou(c.etat, roue(false, false, 0), 1.0);
    mettre_a_jour_flou(c.etat, roue(true, true, 3), 1.0);
  };
  ASSERT_EQ(c.croissances.size(), 1u);
  auto premiere = std::move(c.croissances[0]);
  c.croissances.clear();
  c.decoupes.clear();
  premiere();
  // Two steps, then the reopening (hidden, 45 %), and the first growth stopped there.
  ASSERT_EQ(c.decoupes.size(), 4u);
  EXPECT_EQ(c.decoupes[2].contour, Contour::Aucune);
  EXPECT_TRUE(meme(c.decoupes[3], cercle(93, 208)));
  EXPECT_FALSE(decoupe_a_jour(c.etat, c.decoupes[1]));
  EXPECT_TRUE(decoupe_a_jour(c.etat, c.decoupes[3]));
  ASSERT_EQ(c.croissances.size(), 1u);
  c.pendant_sommeil = nullptr;
  c.lancer_croissances();
  EXPECT_TRUE(meme(c.decoupes.back(), cercle(24, 277)));
}

TEST(Flou, Adoucissement) {
  EXPECT_NEAR(progression_croissance(0), 0, 1e-9);
  EXPECT_NEAR(progression_croissance(1), 1, 1e-9);
  double avant = 0;
  for (int i = 1; i <= 20; ++i) {
    double y = progression_croissance(i / 20.0);
    EXPECT_GT(y, avant);
    avant = y;
  }
  // A fast start: more than half the growth in the first fifth of the time.
  EXPECT_GT(progression_croissance(0.2), 0.5);
}

// The page's picture: the pixels at every `pas` across and down, the last partial step kept; a
// square that does not match its pixels gives nothing.
TEST(Flou, Echantillons) {
  std::vector<uint32_t> carre(25);
  for (uint32_t i = 0; i < 25; ++i) carre[i] = i;
  EXPECT_EQ(echantillonner(carre, 5, 2), (ImageFlou{3, 3, {0, 2, 4, 10, 12, 14, 20, 22, 24}}));
  EXPECT_EQ(echantillonner(carre, 5, 1).pixels, carre);
  EXPECT_EQ(echantillonner(carre, 4, 4), (ImageFlou{1, 1, {0}}));
  EXPECT_EQ(echantillonner(carre, 6, 2), ImageFlou{});
  EXPECT_EQ(echantillonner(carre, 5, 0), ImageFlou{});
}

TEST(Flou, Interrupteur) {
  struct Cas {
    const char* valeur;
    bool actif;
  };
  for (auto [v, actif] : std::vector<Cas>{{nullptr, true}, {"0", false}, {" 0 ", false},
                                          {"\t0\n", false}, {"00", true}, {"false", true},
                                          {"", true}, {"1", true}})
    EXPECT_EQ(flou_demande(v), actif) << (v ? v : "(absent)");

  EtatFlou etat;
  int creations = 0;
  auto creer = [&] {
    ++creations;
    PortsFlou p;
    p.appliquer_decoupe = [](const DecoupeFlou&) {};
    return std::optional<PortsFlou>(std::move(p));
  };
  setenv("VIREOL_FLOU", " 0 ", 1);
  EXPECT_FALSE(creer_calque_flou(etat, creer));
  EXPECT_EQ(creations, 0);
  setenv("VIREOL_FLOU", "false", 1);
  EXPECT_TRUE(creer_calque_flou(etat, creer));
  unsetenv("VIREOL_FLOU");
  EXPECT_FALSE(creer_calque_flou(etat, [] { return std::optional<PortsFlou>{}; }));
  EXPECT_TRUE(etat.ports.has_value());
}

TEST(Flou, TailleCarteDeLaPage) {
  // The command stores the size and hands it on; a bad size is neither stored nor handed on.
  std::vector<std::pair<double, double>> recues;
  suivre_taille_carte_roue([&](double l, double h) { recues.emplace_back(l, h); });
  taille_carte_roue(0, 120);
  taille_carte_roue(std::nan(""), 120);
  taille_carte_roue(260, 130);
  suivre_taille_carte_roue(nullptr);
  EXPECT_EQ(recues, (std::vector<std::pair<double, double>>{{260, 130}}));
  auto t = taille_carte_roue_actuelle();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->largeur, 260);
}

}  // namespace
}  // namespace vireol
