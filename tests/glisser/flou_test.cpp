#include "glisser/flou.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
  // The shape's full clip, whatever the growth has reached.
  ASSERT_TRUE(decoupe_entiere(c.etat));
  EXPECT_TRUE(meme(*decoupe_entiere(c.etat), cercle(36, 415)));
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

// The blur against its definition: three times, across then down, each channel of each pixel
// becomes the rounded mean of the `rayon` pixels either side of it and itself, the edge pixels
// repeated beyond the edges; the byte above the colours is kept. Noise, a hard edge and a lone
// dot, radii from 1 to wider than the picture.
TEST(Flou, FlouterImageSelonSaDefinition) {
  auto passe = [](std::vector<uint32_t>& px, int largeur, int hauteur, int rayon, bool travers) {
    std::vector<uint32_t> avant = px;
    auto lire = [&](int x, int y) {
      return avant[static_cast<size_t>(std::clamp(y, 0, hauteur - 1)) * largeur + std::clamp(x, 0, largeur - 1)];
    };
    for (int y = 0; y < hauteur; ++y)
      for (int x = 0; x < largeur; ++x) {
        uint32_t p = avant[static_cast<size_t>(y) * largeur + x] & 0xff000000u;
        for (int decalage : {16, 8, 0}) {
          uint32_t somme = 0;
          for (int k = -rayon; k <= rayon; ++k)
            somme += (travers ? lire(x + k, y) : lire(x, y + k)) >> decalage & 0xff;
          uint32_t n = 2 * rayon + 1;
          p |= (somme + n / 2) / n << decalage;
        }
        px[static_cast<size_t>(y) * largeur + x] = p;
      }
  };
  auto reference = [&](std::vector<uint32_t> px, int largeur, int hauteur, int rayon) {
    for (int i = 0; i < 3; ++i) {
      passe(px, largeur, hauteur, rayon, true);
      passe(px, largeur, hauteur, rayon, false);
    }
    return px;
  };
  uint32_t graine = 12345;
  auto hasard = [&] { return graine = graine * 1103515245u + 12345u; };
  struct Cas {
    int largeur, hauteur, rayon;
    int motif;  // 0 noise, 1 a hard vertical edge, 2 a lone white dot on black
  };
  for (Cas c : {Cas{17, 9, 1, 0}, Cas{17, 9, 3, 0}, Cas{40, 31, 8, 0}, Cas{12, 12, 5, 1},
                Cas{9, 14, 20, 0}, Cas{1, 7, 2, 0}, Cas{15, 15, 3, 2}}) {
    std::vector<uint32_t> px(static_cast<size_t>(c.largeur) * c.hauteur);
    for (int y = 0; y < c.hauteur; ++y)
      for (int x = 0; x < c.largeur; ++x) {
        uint32_t& p = px[static_cast<size_t>(y) * c.largeur + x];
        if (c.motif == 0) p = hasard();
        if (c.motif == 1) p = x < c.largeur / 2 ? 0x00ffffffu : 0x12000000u;
        if (c.motif == 2) p = x == c.largeur / 2 && y == c.hauteur / 2 ? 0xffffffu : 0;
      }
    auto attendu = reference(px, c.largeur, c.hauteur, c.rayon);
    flouter_image(px, c.largeur, c.hauteur, c.rayon);
    EXPECT_EQ(px, attendu) << c.largeur << "x" << c.hauteur << ", rayon " << c.rayon << ", motif " << c.motif;
  }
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
