#include "commun/ports_inertes.hpp"
#include "glisser/placement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireol {
namespace {

// A desktop of fakes: windows by label, monitors, the two layers; every call is logged.
struct Bureau {
  std::vector<std::string> fenetres{"roue", "pastille"};
  std::optional<MoniteurPhysique> sous_point = MoniteurPhysique{0, 0, 1920, 1080, 1.0};
  std::optional<MoniteurPhysique> principal;
  std::optional<double> echelle_roue = 1.5;
  std::optional<double> hauteur_pastille;
  bool avec_flou = true;
  bool avec_depot = true;
  std::vector<std::string> log;

  std::string n(int32_t v) { return std::to_string(v); }

  PortsPlacement ports() {
    PortsPlacement p = tests::placement_inerte();
    p.existe = [this](std::string_view l) {
      return std::find(fenetres.begin(), fenetres.end(), l) != fenetres.end();
    };
    p.deplacer = [this](std::string_view l, int32_t x, int32_t y) {
      log.push_back("deplacer " + std::string(l) + " " + n(x) + "," + n(y));
    };
    p.montrer = [this](std::string_view l) { log.push_back("montrer " + std::string(l)); };
    p.cacher = [this](std::string_view l) { log.push_back("cacher " + std::string(l)); };
    p.echelle = [this](std::string_view) { return echelle_roue; };
    p.hauteur = [this](std::string_view) { return hauteur_pastille; };
    p.moniteur_en = [this](int32_t, int32_t) { return sous_point; };
    p.moniteur_principal = [this] { return principal; };
    p.mettre_a_jour_flou = [this](const EtatRoue& e, double s) {
      log.push_back(std::string("clip ") + (e.ouverte ? "ouverte" : "fermee") + " " +
                    std::to_string(s).substr(0, 4));
    };
    if (avec_flou) {
      CalqueFlouPlace f;
      f.saisir = [this](int32_t x, int32_t y, int32_t t) {
        log.push_back("flou saisir " + n(x) + "," + n(y) + " " + n(t));
      };
      p.flou = f;
    }
    if (avec_depot) {
      CalqueDepotPlace d;
      d.decouper = [this](const Ellipse& e) {
        log.push_back("depot ellipse " + n(e.gauche) + "," + n(e.haut) + "," + n(e.droite) + "," +
                      n(e.bas));
      };
      d.placer = [this](int32_t x, int32_t y, int32_t t) {
        log.push_back("depot placer " + n(x) + "," + n(y) + " " + n(t));
      };
      d.cacher = [this] { log.push_back("depot cacher"); };
      p.depot = d;
    }
    return p;
  }
};

TEST(Placement, RoueCentreeEtGardeeSurLeMoniteur) {
  struct Cas {
    MoniteurPhysique moniteur;
    PointEcran point;
    PlacementRoue attendu;
    int32_t cote;
  };
  const std::vector<Cas> cas = {
      {{0, 0, 1920, 1080, 1.0}, {10, 10}, {0, 0, 1.0}, 300},
      {{0, 0, 1920, 1080, 1.0}, {1900, 1000}, {1620, 780, 1.0}, 300},
      {{0, 0, 1920, 1080, 1.0}, {960, 540}, {810, 390, 1.0}, 300},
      {{0, 0, 1920, 1080, 1.25}, {960, 540}, {773, 353, 1.25}, 375},
      // A monitor narrower than the wheel: its left edge; a second monitor to the right.
      {{100, 0, 200, 1080, 1.0}, {250, 500}, {100, 350, 1.0}, 300},
      {{1920, -200, 2560, 1440, 2.0}, {1930, -190}, {1920, -200, 2.0}, 600},
  };
  for (const auto& c : cas) {
    Bureau b;
    b.sous_point = c.moniteur;
    auto p = montrer_roue(b.ports(), EtatRoue{}, c.point.x, c.point.y);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, c.attendu) << c.point.x << "," << c.point.y;
    // Moved once the screen under it is read.
    ASSERT_GE(b.log.size(), 2u);
    EXPECT_EQ(b.log[1], "deplacer roue " + std::to_string(c.attendu.x) + "," +
                            std::to_string(c.attendu.y));
    EXPECT_EQ(b.log.back(), "depot placer " + std::to_string(c.attendu.x) + "," +
                                std::to_string(c.attendu.y) + " " + std::to_string(c.cote));
  }
}

TEST(Placement, OrdreDesAppelsEtCalquesAbsents) {
  Bureau b;
  b.sous_point = MoniteurPhysique{0, 0, 1920, 1080, 1.25};
  EtatRoue ouverte;
  ouverte.ouverte = true;
  montrer_roue(b.ports(), ouverte, 960, 540);
  EXPECT_EQ(b.log, (std::vector<std::string>{
                       "flou saisir 773,353 375", "deplacer roue 773,353", "clip ouverte 1.25",
                       "montrer roue", "depot ellipse 0,0,376,376",
                       "depot placer 773,353 375"}));

  b.log.clear();
  cacher_roue(b.ports(), EtatRoue{});
  EXPECT_EQ(b.log, (std::vector<std::string>{"depot cacher", "cacher roue",
                                             "clip fermee 1.50"}));

  // Without layers, and with a scale that cannot be read.
  b.avec_flou = b.avec_depot = false;
  b.echelle_roue.reset();
  b.log.clear();
  montrer_roue(b.ports(), ouverte, 960, 540);
  cacher_roue(b.ports(), EtatRoue{});
  EXPECT_EQ(b.log, (std::vector<std::string>{"deplacer roue 773,353", "clip ouverte 1.25",
                                             "montrer roue", "cacher roue", "clip fermee 1.00"}));

  // Without the wheel window: nothing but the layers hidden.
  b.avec_flou = b.avec_depot = true;
  b.fenetres.clear();
  b.log.clear();
  EXPECT_FALSE(montrer_roue(b.ports(), ouverte, 960, 540));
  cacher_roue(b.ports(), EtatRoue{});
  placer_pastille(b.ports(), 1, 1);
  cacher_pastille(b.ports());
  EXPECT_EQ(b.log, (std::vector<std::string>{"depot cacher"}));
}

TEST(Placement, MoniteurSousLePoint) {
  Bureau b;
  b.sous_point.reset();
  b.principal = MoniteurPhysique{0, 30, 1280, 994, 1.0};
  EXPECT_EQ(moniteur_sous(b.ports(), 5000, 5000), *b.principal);
  b.principal.reset();
  EXPECT_EQ(moniteur_sous(b.ports(), 500, 300), (MoniteurPhysique{-1500, -1700, 4000, 4000, 1.0}));
  // With no monitor at all the point stays where it is.
  auto p = montrer_roue(b.ports(), EtatRoue{}, 500, 300);
  EXPECT_EQ(*p, (PlacementRoue{350, 150, 1.0}));
}

TEST(Placement, Pastille) {
  struct Cas {
    MoniteurPhysique moniteur;
    PointEcran point;
    std::string attendu;
    std::optional<double> hauteur = std::nullopt;
    std::vector<RectanglePhysique> a_eviter = {};
  };
  const std::vector<Cas> cas = {
      {{0, 0, 1920, 1080, 1.5}, {500, 300}, "deplacer pastille 305,366"},
      {{0, 0, 1920, 1080, 1.0}, {960, 540}, "deplacer pastille 830,584"},
      // Near the bottom edge (a panel below the work area): moved up, whole height kept.
      {{0, 0, 1280, 994, 1.0}, {640, 990}, "deplacer pastille 510,938"},
      {{0, 0, 1280, 994, 1.0}, {2, 10}, "deplacer pastille 0,54"},
      {{0, 0, 1280, 994, 1.0}, {1279, 10}, "deplacer pastille 1020,54"},
      // Grown to a message of three lines: still whole above the bottom edge, at any scale.
      {{0, 0, 1280, 994, 1.0}, {640, 990}, "deplacer pastille 510,908", 86},
      {{0, 0, 1920, 1080, 1.5}, {960, 1070}, "deplacer pastille 765,951", 86},
      {{0, 0, 1280, 994, 1.0}, {640, 300}, "deplacer pastille 510,344", 71},
      // Three lines of message and two of files left aside.
      {{0, 0, 1280, 994, 1.0}, {640, 990}, "deplacer pastille 510,874", 120},
      // Heights the badge never takes are brought back within its limits.
      {{0, 0, 1280, 994, 1.0}, {640, 990}, "deplacer pastille 510,874", 400},
      {{0, 0, 1280, 994, 1.0}, {640, 990}, "deplacer pastille 510,938", 10},
      // A tool window under the point (a menu's request opens it there): the badge goes just
      // above it, the nearer free place, and never over its buttons.
      {{0, 0, 1280, 994, 1.0}, {640, 300}, "deplacer pastille 510,136", std::nullopt,
       {{440, 200, 400, 540}}},
      {{0, 0, 1920, 1080, 1.5}, {960, 300}, "deplacer pastille 765,154", std::nullopt,
       {{600, 250, 700, 600}}},
      // No room above it on the monitor: below it.
      {{0, 0, 1280, 994, 1.0}, {640, 300}, "deplacer pastille 510,708", std::nullopt,
       {{440, 0, 400, 700}}},
      // The place above it taken by another tool window: above that one.
      {{0, 0, 1280, 994, 1.0}, {640, 300}, "deplacer pastille 510,36", std::nullopt,
       {{440, 200, 400, 540}, {0, 100, 600, 100}}},
      // A window beside the badge is no matter; one that leaves no free place keeps it under
      // the point.
      {{0, 0, 1280, 994, 1.0}, {640, 300}, "deplacer pastille 510,344", std::nullopt,
       {{1000, 0, 280, 994}}},
      {{0, 0, 1280, 994, 1.0}, {640, 300}, "deplacer pastille 510,344", std::nullopt,
       {{0, 0, 1280, 994}}},
  };
  for (const auto& c : cas) {
    Bureau b;
    b.sous_point = c.moniteur;
    b.hauteur_pastille = c.hauteur;
    placer_pastille(b.ports(), c.point.x, c.point.y, c.a_eviter);
    EXPECT_EQ(b.log, (std::vector<std::string>{c.attendu, "montrer pastille"})) << c.attendu;
  }
  Bureau b;
  cacher_pastille(b.ports());
  EXPECT_EQ(b.log, (std::vector<std::string>{"cacher pastille"}));
}

TEST(Placement, Borner) {
  EXPECT_EQ(borner(-5, 300, 0, 1920), 0);
  EXPECT_EQ(borner(1700, 300, 0, 1920), 1620);
  EXPECT_EQ(borner(50, 300, 100, 200), 100);
  EXPECT_EQ(borner(2000, 300, 100, 200), 100);
  EXPECT_EQ(borner(INT32_MAX, 300, 0, 1920), 1620);
}

}  // namespace
}  // namespace vireol
