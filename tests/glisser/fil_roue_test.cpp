#include "commun/ports_inertes.hpp"
#include "glisser/fil_roue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "commun/fixtures.hpp"
#include "glisser/pause.hpp"
#include "glisser/placement.hpp"
#include "ports_roue_inertes.hpp"

namespace vireol {
namespace {

using namespace std::chrono_literals;
using L = std::vector<std::string>;

const std::string png = "/nulle-part/a.png";
const std::string png2 = "/nulle-part/b.png";

std::string etiquette_lancement(const Lancement& l) {
  return std::visit(
      [](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, lancement::Convertir>) return "convertir " + x.cible;
        else if constexpr (std::is_same_v<X, lancement::Outil>) return "outil " + x.id;
        else if constexpr (std::is_same_v<X, lancement::Fenetre>) return "fenetre " + x.id;
        else return "action " + x.id;
      },
      l);
}

// A scripted world: every port records what the thread asks of it.
struct Monde {
  InstantRoue t0{};
  PointEcran curseur{500, 400};
  bool bouton = false;
  ResultatV<L> selection = L{};
  std::optional<PlacementRoue> placement = PlacementRoue{350, 250, 2.0};
  std::optional<SuiteDemande> suite;  // replaces the stand-in launching code when set
  std::vector<L> chemins_demandes;
  L log;
  std::vector<nlohmann::ordered_json> etats;
  std::vector<effet::Lancer> lances;
  std::vector<ResultatPastille> pastilles;
  std::vector<double> flous;
  int sous_curseur = 0;
  PortsRoue ports = tests::ports_roue_inertes();
  FilRoue fil;
  EtatPartageRoue partage;

  Monde() {
    ports.curseur = [this] { return curseur; };
    ports.bouton_principal = [this] { return bouton; };
    ports.selection_explorateur = [this] { return selection; };
    ports.montrer_roue = [this](const EtatRoue&, int32_t x, int32_t y) {
      log.push_back("montrer " + std::to_string(x) + "," + std::to_string(y));
      return placement;
    };
    ports.cacher_roue = [this](const EtatRoue&) { log.push_back("cacher"); };
    ports.mettre_a_jour_flou = [this](const EtatRoue&, double e) { flous.push_back(e); };
    ports.emetteur.fenetre = [this](const std::string& label, const std::string& nom,
                                    const nlohmann::ordered_json& j) {
      EXPECT_EQ(label, "roue");
      EXPECT_EQ(nom, "roue://etat");
      etats.push_back(j);
      auto survol = j["survol"].is_null() ? std::string("-") : j["survol"].dump();
      log.push_back("etat " + j["mode"].get<std::string>() + " o=" + j["ouverte"].dump() +
                    " p=" + j["pret"].dump() + " c=" + j["clavier"].dump() + " s=" + survol);
      return false;  // a refused emission changes nothing
    };
    ports.lancer = [this](const Lancement& l, int32_t x, int32_t y, uint64_t laisses) {
      lances.push_back({l, laisses, x, y});
      log.push_back("lancer " + etiquette_lancement(l));
    };
    ports.preparer_demande = [this](const Demande& d, const L& chemins) {
      chemins_demandes.push_back(chemins);
      return suite ? *suite : suite_demande_simple(d, chemins);
    };
    ports.montrer_pastille = [this](int32_t x, int32_t y, const ResultatPastille& r) {
      pastilles.push_back(r);
      log.push_back("pastille " + std::to_string(x) + "," + std::to_string(y));
    };
    ports.journal_sous_curseur = [this] { ++sous_curseur; };
    ports.present = [](std::string_view) { return true; };
  }
  Monde(const Monde&) = delete;

  EffetsRoue passe(std::optional<EvenementRoue> e, std::chrono::milliseconds t = 0ms) {
    return passe_roue(fil, ports, partage, std::move(e), t0 + t, bouton);
  }
  EffetsRoue message(MessageRoue m, std::chrono::milliseconds t = 0ms) { return passe(m, t); }
  EffetsRoue depot(decltype(EvenementDepot::forme) f) { return passe(EvenementDepot{std::move(f)}); }
  const EtatRoue& etat() const { return fil.etat; }
  // The log entries since the previous call.
  L nouveau() {
    L r(log.begin() + static_cast<long>(lu), log.end());
    lu = log.size();
    return r;
  }
  size_t lu = 0;
};

struct EnPause {
  EnPause() { EN_PAUSE = true; }
  ~EnPause() { EN_PAUSE = false; }
};

// The journal pointed at a fresh file for the test's duration; lines read without their time.
struct JournalTemporaire {
  tests::DossierTemporaire d;
  std::string chemin = (d / "journal.txt").string();
  JournalTemporaire() { ::setenv("VIREOL_JOURNAL", chemin.c_str(), 1); }
  ~JournalTemporaire() { ::unsetenv("VIREOL_JOURNAL"); }
  L messages() const {
    std::istringstream in(std::filesystem::exists(chemin) ? tests::lire_fichier(chemin) : "");
    L r;
    for (std::string ligne; std::getline(in, ligne);) r.push_back(ligne.substr(ligne.find(' ') + 1));
    return r;
  }
};

// A point of the wheel in physical pixels: `r` logical units from the centre at `degres`
// (counter-clockwise from the right), on a monitor of scale `echelle`.
EvenementDepot::Position point(double r, double degres, double echelle = 1.0) {
  double a = degres * M_PI / 180;
  return {(150 + r * std::cos(a)) * echelle, (150 - r * std::sin(a)) * echelle};
}

TEST(FilRoue, GlisserJusquAUnSecteur) {
  Monde m;
  m.bouton = true;  // the drag holds the button
  m.message(MessageRoue::ouvrir(ModeRoue::Accueil));
  // The home wheel shows at once, before the drag's files are known.
  EXPECT_EQ(m.nouveau(), (L{"etat accueil o=true p=true c=false s=-", "montrer 500,400"}));
  EXPECT_EQ(m.etats[0]["secteurs"].size(), 3u);
  EXPECT_EQ(m.etats[0]["elements"], 0);
  EXPECT_EQ(m.etats[0]["ouverture"], 1);
  EXPECT_TRUE(m.partage.roue_ouverte);
  EXPECT_FALSE(m.partage.mode_clavier);
  EXPECT_EQ(m.etat().echelle, 2.0);
  EXPECT_EQ(m.etat().origine_x, 350);

  // The drag enters at the centre, then hovers the left petal: the home wheel switches.
  m.depot(EvenementDepot::Enter{{png}, point(0, 0, 2)});
  EXPECT_EQ(m.nouveau(), (L{"etat accueil o=true p=true c=false s=-"}));
  m.depot(EvenementDepot::Over{point(80, 180, 2)});
  EXPECT_EQ(m.etat().mode, ModeRoue::Conversions);
  ASSERT_EQ(m.nouveau().size(), 1u);
  EXPECT_TRUE(m.depot(EvenementDepot::Over{point(80, 180, 2)}).empty()) << "unchanged hover";
  m.depot(EvenementDepot::Over{point(0, 0, 2)});
  EXPECT_EQ(m.nouveau(), (L{"etat conversions o=true p=true c=false s=-"}));
  m.depot(EvenementDepot::Leave{});
  EXPECT_EQ(m.nouveau(), L{}) << "leaving without a hovered sector sends nothing";

  // Dropped on sector 0: the launch goes to the screen position of the drop.
  const auto& secteurs = m.etat().secteurs;
  ASSERT_FALSE(secteurs.empty());
  std::string cible = secteurs[0].id;
  double angle = secteurs.size() == 3 ? 180 : 90;
  auto p = point(80, angle, 2);
  m.depot(EvenementDepot::Drop{{}, p});
  EXPECT_EQ(m.nouveau(), (L{"cacher", "etat conversions o=false p=false c=false s=-",
                            "lancer convertir " + cible}));
  ASSERT_EQ(m.lances.size(), 1u);
  EXPECT_EQ(m.lances[0], (effet::Lancer{lancement::Convertir{{png}, cible}, 0,
                                        350 + static_cast<int32_t>(std::lround(p.x)),
                                        250 + static_cast<int32_t>(std::lround(p.y))}));
  EXPECT_FALSE(m.partage.roue_ouverte);
  // The opening state goes out before the wheel is placed, at the scale known then.
  EXPECT_EQ(m.flous, (std::vector<double>{1.0, 2.0, 2.0, 2.0, 2.0}));
}

// The wheel key opens the wheel before the drag has reached the drop layer: with the files its
// source gives, else the home wheel (which needs none); a direct key's wheel needs them. A
// source that carries no file (a web link) shows the empty card, whatever the key; so does a
// key pressed with the button held and no drag at all (a selection rectangle drawn).
TEST(FilRoue, OuvertureSansMouvementDuPointeur) {
  struct Cas {
    const char* nom;
    ModeRoue mode;
    FichiersGlisses glisses;
    const char* etat;
    uint64_t elements;
  };
  const FichiersGlisses sans_glisser{std::nullopt, true};
  const Cas cas[] = {
      {"files from the source", ModeRoue::Accueil, {L{png, png2}}, "etat accueil o=true p=true c=false s=-", 2},
      {"a direct key with the files", ModeRoue::Conversions, {L{png}}, "etat conversions o=true p=true c=false s=-", 1},
      {"no answer: home wheel", ModeRoue::Accueil, {std::nullopt}, "etat accueil o=true p=true c=false s=-", 0},
      {"no file: the empty card", ModeRoue::Accueil, {L{}}, "etat accueil o=true p=true c=false s=-", 0},
      {"no file, a direct key: the empty card", ModeRoue::Conversions, {L{}}, "etat conversions o=true p=true c=false s=-", 0},
      {"no answer: a direct key waits", ModeRoue::Conversions, {std::nullopt}, "etat conversions o=true p=false c=false s=-", 0},
      {"no drag: the empty card", ModeRoue::Accueil, sans_glisser, "etat accueil o=true p=true c=false s=-", 0},
      {"no drag, a direct key: the empty card", ModeRoue::Outils, sans_glisser, "etat outils o=true p=true c=false s=-", 0},
  };
  for (const auto& c : cas) {
    Monde m;
    m.bouton = true;
    m.ports.fichiers_glisses = [&] { return c.glisses; };
    m.message(MessageRoue::ouvrir(c.mode));
    EXPECT_EQ(m.nouveau(), (L{c.etat, "montrer 500,400"})) << c.nom;
    EXPECT_EQ(m.etats.at(0)["elements"], c.elements) << c.nom;
    EXPECT_FALSE(m.etat().clavier) << c.nom;
    const auto& fichiers = c.glisses.fichiers;
    const bool sans_fichier = (fichiers && fichiers->empty()) || c.glisses.sans_glisser;
    if (fichiers && c.mode == ModeRoue::Conversions) {
      EXPECT_EQ(m.etats.at(0)["secteurs"].empty(), sans_fichier) << c.nom;
    }
    if (sans_fichier) {
      EXPECT_TRUE(m.etats.at(0)["secteurs"].empty()) << c.nom;
    }
    EXPECT_EQ(m.etats.at(0)["message"],
              sans_fichier ? nlohmann::ordered_json("Aucun fichier sélectionné") : nlohmann::ordered_json())
        << c.nom;
    if (sans_fichier) {
      // Another wheel key keeps the card: there is still no file.
      m.message(MessageRoue::ouvrir(ModeRoue::Actions));
      EXPECT_TRUE(m.etats.back()["secteurs"].empty()) << c.nom;
      EXPECT_EQ(m.etats.back()["message"], "Aucun fichier sélectionné") << c.nom;
    }
    // The drag's entry brings the files in any case.
    m.depot(EvenementDepot::Enter{{png}, point(0, 0)});
    EXPECT_EQ(m.etat().fichiers, L{png}) << c.nom;
    EXPECT_TRUE(m.etat().pret) << c.nom;
  }
}

// A wheel closed with Esc and opened again while the button is still down shows the drag's
// files: Esc has ended the drag in its source, which sends nothing more. The pointer then
// stands for the drag: its moves hover, the button's release over a sector drops there. Once
// the button is up the drag is over, and a later wheel no longer has the files.
// A drag of `png` entered the wheel, which was closed with Esc (a pass at 500 ms while it is
// closed and the button still down) and opened again with the wheel key at 1000 ms.
void rouvrir_dans_le_meme_glisser(Monde& m) {
  m.bouton = true;
  m.message(MessageRoue::ouvrir(ModeRoue::Accueil));
  m.depot(EvenementDepot::Enter{{png}, point(0, 0)});
  m.message(MessageRoue::fermer());
  m.depot(EvenementDepot::Leave{});
  EXPECT_FALSE(m.etat().ouverte);
  m.passe(std::nullopt, 500ms);
  m.message(MessageRoue::ouvrir(ModeRoue::Accueil), 1000ms);
}

TEST(FilRoue, RouvertureDansLeMemeGlisser) {
  Monde m;
  rouvrir_dans_le_meme_glisser(m);
  EXPECT_EQ(m.etat().fichiers, L{png});
  EXPECT_TRUE(m.etat().pret);
  EXPECT_EQ(m.etats.back()["elements"], 1);
  m.message(MessageRoue::changer(ModeRoue::Conversions), 1100ms);
  ASSERT_FALSE(m.etat().secteurs.empty());
  // The pointer on a sector hovers it; released there, that conversion of the drag's file.
  const auto p = point(90, 90, m.etat().echelle);
  const auto s = secteur_sous(m.etat(), p.x, p.y);
  ASSERT_TRUE(s.has_value());
  const std::string cible = m.etat().secteurs[*s].id;
  m.curseur = {350 + int32_t(std::lround(p.x)), 250 + int32_t(std::lround(p.y))};
  m.passe(std::nullopt, 1200ms);
  EXPECT_EQ(m.etat().survol, s);
  EXPECT_TRUE(m.lances.empty());
  m.bouton = false;
  m.passe(std::nullopt, 1240ms);
  ASSERT_EQ(m.lances.size(), 1u);
  EXPECT_EQ(etiquette_lancement(m.lances[0].lancement), "convertir " + cible);
  EXPECT_EQ(std::get<lancement::Convertir>(m.lances[0].lancement).fichiers, L{png});
  EXPECT_FALSE(m.etat().ouverte);

  // The button up: a wheel of a later drag does not find them.
  m.passe(std::nullopt, 1300ms);
  m.bouton = true;
  m.message(MessageRoue::ouvrir(ModeRoue::Accueil), 1400ms);
  EXPECT_TRUE(m.etat().fichiers.empty());
}

// The wheel key pressed again soon after Esc: the hook, which learns that the wheel closed only
// once the closing has been carried out (slow under load), sent `Changer`. In the same drag (the
// button held, its files kept) it opens the wheel as `Ouvrir` would; otherwise it does nothing,
// as a `Changer` does to a closed wheel.
TEST(FilRoue, ChangerApresEchapDansLeMemeGlisser) {
  struct Cas {
    const char* nom;
    ModeRoue mode;
    bool bouton;
    bool fichiers_du_glisser;
    bool pause;
    const char* etat;  // the state sent, none when the wheel stays closed
  };
  const Cas cas[] = {
      {"same drag", ModeRoue::Accueil, true, true, false, "etat accueil o=true p=true c=false s=-"},
      {"same drag, a direct key", ModeRoue::Conversions, true, true, false,
       "etat conversions o=true p=true c=false s=-"},
      {"button up", ModeRoue::Accueil, false, true, false, nullptr},
      {"no file brought by the drag", ModeRoue::Accueil, true, false, false, nullptr},
      {"paused", ModeRoue::Accueil, true, true, true, nullptr},
  };
  for (const auto& c : cas) {
    Monde m;
    m.bouton = true;
    m.message(MessageRoue::ouvrir(ModeRoue::Accueil));
    if (c.fichiers_du_glisser) m.depot(EvenementDepot::Enter{{png}, point(0, 0)});
    m.message(MessageRoue::fermer(), 100ms);
    ASSERT_FALSE(m.etat().ouverte) << c.nom;
    m.nouveau();
    m.bouton = c.bouton;
    std::optional<EnPause> pause;
    if (c.pause) pause.emplace();
    m.message(MessageRoue::changer(c.mode), 200ms);
    if (!c.etat) {
      EXPECT_EQ(m.nouveau(), L{}) << c.nom;
      EXPECT_FALSE(m.partage.roue_ouverte) << c.nom;
      continue;
    }
    EXPECT_EQ(m.nouveau(), (L{c.etat, "montrer 500,400"})) << c.nom;
    EXPECT_EQ(m.etats.back()["ouverture"], 2) << c.nom;
    EXPECT_EQ(m.etat().fichiers, L{png}) << c.nom;
    EXPECT_TRUE(m.partage.roue_ouverte) << c.nom;
    EXPECT_FALSE(m.partage.mode_clavier) << c.nom;
  }
}

// A wheel opened again in the same drag, which its source enters again with an empty list (it
// answers so at times): the wheel stays open on the drag's files. An empty entry into a drag
// that never brought files closes the wheel (GlisserSansFichiersOuHorsModeGlisser).
TEST(FilRoue, EntreeVideDansLeMemeGlisser) {
  Monde m;
  rouvrir_dans_le_meme_glisser(m);
  m.nouveau();
  m.passe(EvenementDepot{EvenementDepot::Enter{{}, point(0, 0)}}, 1050ms);
  EXPECT_EQ(m.nouveau(), L{"etat accueil o=true p=true c=false s=-"});
  EXPECT_EQ(m.etat().fichiers, L{png});
  EXPECT_EQ(m.etats.back()["elements"], 1);
  // Its drop on a conversion launches it on them.
  m.message(MessageRoue::changer(ModeRoue::Conversions), 1100ms);
  ASSERT_FALSE(m.etat().secteurs.empty());
  const auto p = point(90, 90, m.etat().echelle);
  m.passe(EvenementDepot{EvenementDepot::Drop{{}, p}}, 1150ms);
  ASSERT_EQ(m.lances.size(), 1u);
  EXPECT_EQ(std::get<lancement::Convertir>(m.lances[0].lancement).fichiers, L{png});
}

// Near a screen edge the wheel is pushed away from the pointer: it opens with nothing hovered,
// and a home petal that the pointer crosses on its way in does not switch the wheel. It
// switches once the pointer has been at the centre, or has rested on the petal.
TEST(FilRoue, RoueContreUnBordDEcran) {
  struct Cas {
    const char* nom;
    PointEcran curseur;
    bool poussee;
  };
  const Cas cas[] = {
      {"left edge", {4, 540}, true},          {"right edge", {1915, 500}, true},
      {"top edge", {900, 3}, true},           {"bottom edge", {1000, 1079}, true},
      {"top-left corner", {10, 10}, true},    {"bottom-right corner", {1900, 1070}, true},
      {"40 px from the left", {40, 540}, true},
      {"far from the edges", {960, 540}, false},
  };
  for (const auto& c : cas) {
    Monde m;
    m.curseur = c.curseur;
    PortsPlacement placement = tests::placement_inerte();
    placement.existe = [](std::string_view) { return true; };
    placement.moniteur_en = [](int32_t, int32_t) {
      return std::optional<MoniteurPhysique>(MoniteurPhysique{0, 0, 1920, 1080, 1.0});
    };
    m.ports.montrer_roue = [&](const EtatRoue& e, int32_t x, int32_t y) {
      return montrer_roue(placement, e, x, y);
    };
    m.bouton = true;
    m.message(MessageRoue::ouvrir(ModeRoue::Accueil));
    double px = c.curseur.x - m.etat().origine_x, py = c.curseur.y - m.etat().origine_y;
    ASSERT_EQ(px != 150 || py != 150, c.poussee) << c.nom;
    // The drag enters where the pointer is, then moves in onto the home petal nearest its way
    // (pointer at the centre: straight to the left petal).
    m.depot(EvenementDepot::Enter{{png}, {px, py}});
    EXPECT_EQ(m.etat().survol, std::nullopt) << c.nom;
    double angle = std::atan2(150 - py, px - 150) * 180 / M_PI, plus_proche = 180;
    for (double centre : {180.0, 60.0, -60.0, -180.0})
      if (std::abs(angle - centre) < std::abs(angle - plus_proche)) plus_proche = centre;
    EvenementDepot::Position petale = point(90, c.poussee ? plus_proche : 180);
    m.depot(EvenementDepot::Over{petale});
    ASSERT_TRUE(m.etat().survol.has_value()) << c.nom;
    EXPECT_EQ(m.etat().mode, c.poussee ? ModeRoue::Accueil : ModeRoue::Conversions) << c.nom;
    if (!c.poussee) continue;

    // A release there would launch nothing; resting on the petal switches it.
    m.passe(std::nullopt, 340ms);
    EXPECT_EQ(m.etat().mode, ModeRoue::Accueil) << c.nom;
    // Moving on restarts the count.
    m.passe(EvenementDepot{EvenementDepot::Over{{petale.x + 1, petale.y}}}, 400ms);
    m.passe(std::nullopt, 749ms);
    EXPECT_EQ(m.etat().mode, ModeRoue::Accueil) << c.nom;
    m.passe(std::nullopt, 750ms);
    EXPECT_NE(m.etat().mode, ModeRoue::Accueil) << c.nom;
    EXPECT_EQ(m.etats.back()["mode"], std::string(nom_mode(m.etat().mode))) << c.nom;

    // Through the centre, the next petal switches at once.
    Monde n;
    n.curseur = c.curseur;
    n.ports.montrer_roue = m.ports.montrer_roue;
    n.bouton = true;
    n.message(MessageRoue::ouvrir(ModeRoue::Accueil));
    n.depot(EvenementDepot::Enter{{png}, {px, py}});
    n.depot(EvenementDepot::Over{petale});
    n.depot(EvenementDepot::Over{point(10, 0)});
    EXPECT_EQ(n.etat().mode, ModeRoue::Accueil) << c.nom;
    n.depot(EvenementDepot::Over{point(90, 180)});
    EXPECT_EQ(n.etat().mode, ModeRoue::Conversions) << c.nom;
  }
}

TEST(FilRoue, DeposerHorsSecteurNeLanceRien) {
  struct Cas {
    const char* nom;
    ModeRoue mode;
    EvenementDepot::Position position;
    std::optional<std::string> lance;
  };
  const Cas cas[] = {
      {"sector 0 of the actions", ModeRoue::Actions, point(80, 90), "action airDrop"},
      {"centre disc", ModeRoue::Actions, point(0, 0), std::nullopt},
      {"dead band between sectors 0 and 1", ModeRoue::Actions, point(80, 60), std::nullopt},
      {"outside the ring", ModeRoue::Actions, point(125, 90), std::nullopt},
      {"marked sector", ModeRoue::Conversions, point(80, 90), std::nullopt},
  };
  for (const auto& c : cas) {
    Monde m;
    m.placement = PlacementRoue{0, 0, 1.0};
    m.ports.present = [](std::string_view) { return false; };
    m.message(MessageRoue::ouvrir(c.mode));
    m.depot(EvenementDepot::Enter{{png}, point(0, 0)});
    if (c.mode == ModeRoue::Conversions) {
      ASSERT_TRUE(m.etat().secteurs.at(0).manque) << c.nom;
    }
    m.nouveau();
    m.depot(EvenementDepot::Drop{{png2}, c.position});
    L attendu{"cacher", std::string("etat ") + std::string(nom_mode(c.mode)) +
                            " o=false p=false c=false s=-"};
    if (c.lance) attendu.push_back("lancer " + *c.lance);
    EXPECT_EQ(m.nouveau(), attendu) << c.nom;
    if (c.lance) {
      EXPECT_EQ(m.lances.at(0).lancement, Lancement(lancement::Action{"airDrop", {png2}}));
    }
  }
}

TEST(FilRoue, GlisserSansFichiersOuHorsModeGlisser) {
  Monde m;
  m.depot(EvenementDepot::Enter{{png}, point(0, 0)});
  EXPECT_EQ(m.nouveau(), L{}) << "closed wheel ignores drags";
  m.message(MessageRoue::ouvrir(ModeRoue::Actions));
  m.nouveau();
  m.depot(EvenementDepot::Enter{{}, point(0, 0)});
  EXPECT_EQ(m.nouveau(), (L{"cacher", "etat actions o=false p=false c=false s=-"}));

  m.selection = L{png};
  m.message(MessageRoue::raccourci());
  m.nouveau();
  m.depot(EvenementDepot::Drop{{png}, point(80, 90)});
  EXPECT_EQ(m.nouveau(), L{}) << "keyboard mode ignores drags";
  EXPECT_TRUE(m.etat().ouverte);
}

TEST(FilRoue, LeCrochetApprendChaqueChangementDesDrapeaux) {
  Monde m;
  int signaux = 0;
  m.ports.drapeaux_changes = [&] { ++signaux; };
  m.selection = L{png};
  m.passe(std::nullopt);
  EXPECT_EQ(signaux, 0);
  m.message(MessageRoue::raccourci());
  EXPECT_EQ(signaux, 1);
  m.message(MessageRoue::naviguer(Navigation::Suivant));
  EXPECT_EQ(signaux, 1);
  m.message(MessageRoue::fermer());
  EXPECT_EQ(signaux, 2);
  EXPECT_FALSE(m.partage.mode_clavier);
}

TEST(FilRoue, ClavierNavigueEnBoucleEtChangeDeRoue) {
  Monde m;
  m.selection = L{png, png2};
  m.message(MessageRoue::raccourci());
  EXPECT_EQ(m.nouveau(), (L{"etat accueil o=true p=true c=true s=0", "montrer 500,400"}));
  EXPECT_TRUE(m.partage.mode_clavier);
  m.message(MessageRoue::raccourci());
  EXPECT_EQ(m.nouveau(), L{}) << "shortcut while open";

  auto naviguer = [&](Navigation pas) {
    m.message(MessageRoue::naviguer(pas));
    auto n = m.nouveau();
    return n.empty() ? std::string() : n.back();
  };
  EXPECT_EQ(naviguer(Navigation::Precedent), "etat accueil o=true p=true c=true s=2");
  EXPECT_EQ(naviguer(Navigation::Suivant), "etat accueil o=true p=true c=true s=0");
  EXPECT_EQ(naviguer(Navigation::Dernier), "etat accueil o=true p=true c=true s=2");
  EXPECT_EQ(naviguer(Navigation::Premier), "etat accueil o=true p=true c=true s=0");
  // "CONVERTIR" opens the conversions wheel with its first sector selected.
  EXPECT_EQ(naviguer(Navigation::Valider), "etat conversions o=true p=true c=true s=0");

  m.message(MessageRoue::ouvrir(ModeRoue::Outils));  // a wheel key while open changes wheel
  EXPECT_EQ(m.nouveau(), (L{"etat outils o=true p=true c=true s=0"}));
  m.message(MessageRoue::changer(ModeRoue::Outils));
  EXPECT_EQ(m.nouveau(), L{}) << "same wheel";
  m.message(MessageRoue::changer(ModeRoue::Actions));
  EXPECT_EQ(naviguer(Navigation::Dernier), "etat actions o=true p=true c=true s=5");
  EXPECT_EQ(naviguer(Navigation::Suivant), "etat actions o=true p=true c=true s=0");
  EXPECT_EQ(naviguer(Navigation::Precedent), "etat actions o=true p=true c=true s=5");

  m.curseur = {20, 30};
  m.message(MessageRoue::naviguer(Navigation::Valider));
  EXPECT_EQ(m.nouveau(), (L{"cacher", "etat actions o=false p=false c=true s=-",
                            "lancer action openTerminal"}));
  EXPECT_EQ(m.lances.at(0), (effet::Lancer{lancement::Action{"openTerminal", {png, png2}}, 0, 20, 30}));
  EXPECT_FALSE(m.partage.roue_ouverte);
  EXPECT_FALSE(m.partage.mode_clavier);
  m.message(MessageRoue::fermer());
  EXPECT_EQ(m.nouveau(), L{}) << "closing a closed wheel";
}

TEST(FilRoue, ValiderSurUneRoueVide) {
  tests::DossierTemporaire d;
  Monde m;
  m.selection = L{png, d.chemin().string()};
  m.message(MessageRoue::raccourci());
  m.nouveau();
  ASSERT_TRUE(m.etat().secteurs.at(0).manque);
  m.message(MessageRoue::naviguer(Navigation::Valider));
  EXPECT_EQ(m.nouveau(), L{}) << "a marked home sector does nothing";
  m.message(MessageRoue::changer(ModeRoue::Conversions));
  EXPECT_EQ(m.nouveau(), (L{"etat conversions o=true p=true c=true s=-"}));
  EXPECT_EQ(m.etats.back()["message"], texte_aucune_conversion);
  m.message(MessageRoue::naviguer(Navigation::Suivant));
  EXPECT_EQ(m.nouveau(), L{});
  m.message(MessageRoue::naviguer(Navigation::Valider));
  EXPECT_EQ(m.nouveau(), (L{"cacher", "etat conversions o=false p=false c=true s=-"}));
  EXPECT_TRUE(m.lances.empty());
}

TEST(FilRoue, BoutonRelacheQuatreCentsMillisecondes) {
  JournalTemporaire j;
  Monde m;
  m.bouton = true;
  m.message(MessageRoue::ouvrir(ModeRoue::Actions));
  m.nouveau();
  // Released, pressed again within 400 ms, released again: the wheel stays open.
  m.bouton = false;
  m.passe(std::nullopt, 40ms);
  m.bouton = true;
  m.passe(std::nullopt, 300ms);
  m.bouton = false;
  m.passe(std::nullopt, 340ms);
  m.passe(std::nullopt, 739ms);
  EXPECT_TRUE(m.etat().ouverte);
  EXPECT_EQ(m.nouveau(), L{});
  m.passe(std::nullopt, 740ms);
  EXPECT_EQ(m.nouveau(), (L{"cacher", "etat actions o=false p=false c=false s=-"}));
  EXPECT_FALSE(m.partage.roue_ouverte);
  EXPECT_EQ(j.messages(), (L{"demande Ouvrir(Actions), roue ouverte false", "roue affichée",
                             "fermée : bouton relâché hors de la roue"}));
  EXPECT_EQ(m.sous_curseur, 1);

  // A later opening starts its own count.
  m.passe(std::nullopt, 800ms);
  m.message(MessageRoue::ouvrir(ModeRoue::Actions), 2000ms);
  m.passe(std::nullopt, 2399ms);
  EXPECT_TRUE(m.etat().ouverte);
}

TEST(FilRoue, ClavierFermeAuClic) {
  Monde m;
  m.selection = L{png};
  m.passe(std::nullopt, 0ms);
  m.message(MessageRoue::raccourci(), 10ms);
  m.passe(std::nullopt, 5000ms);
  EXPECT_TRUE(m.etat().ouverte) << "button up never closes keyboard mode";
  m.bouton = true;
  m.nouveau();
  m.passe(std::nullopt, 5040ms);
  EXPECT_EQ(m.nouveau(), (L{"cacher", "etat accueil o=false p=false c=true s=-"}));
}

TEST(FilRoue, PauseIgnoreLesTouchesPasLesDemandes) {
  EnPause pause;
  Monde m;
  m.selection = L{png};
  m.message(MessageRoue::ouvrir(ModeRoue::Accueil));
  m.message(MessageRoue::raccourci());
  EXPECT_EQ(m.nouveau(), L{});

  // A wheel request opens the home wheel in keyboard mode on its file.
  m.selection = L{};
  m.passe(DemandeGroupee{Demande::roue(), {png2}});
  EXPECT_EQ(m.nouveau(), (L{"etat accueil o=true p=true c=true s=0", "montrer 500,400"}));
  EXPECT_EQ(m.etat().fichiers, L{png2});
  m.passe(DemandeGroupee{Demande::roue(), {png}});
  EXPECT_EQ(m.nouveau(), L{}) << "a wheel request while open";
  EXPECT_EQ(m.etat().ouverture, 1u);

  // Menu requests launch or report whatever the wheel shows.
  m.curseur = {7, 8};
  m.suite = suite::Lancer{lancement::Convertir{{png}, "pdf"}, 1};
  m.passe(DemandeGroupee{Demande::menu(GenreDemande::Convertir, "pdf"), {png, png2}});
  EXPECT_EQ(m.lances.at(0), (effet::Lancer{lancement::Convertir{{png}, "pdf"}, 1, 7, 8}));
  m.suite = suite::Refus{"Aucun fichier ne se convertit en PDF"};
  m.passe(DemandeGroupee{Demande::menu(GenreDemande::Convertir, "pdf"), {png}});
  EXPECT_EQ(m.pastilles.at(0),
            (ResultatPastille{"Vireol", {}, "Aucun fichier ne se convertit en PDF", std::nullopt}));
  EXPECT_EQ(m.nouveau(), (L{"lancer convertir pdf", "pastille 7,8"}));
  EXPECT_TRUE(m.etat().ouverte);

  // A tool window opens on the files it takes; the badge names the others, with why.
  m.suite = suite::Lancer{lancement::Fenetre{"removeMetadata", {png}}, 1};
  m.passe(DemandeGroupee{Demande::menu(GenreDemande::Outil, "removeMetadata"), {png, "/d/i.avif"}});
  EXPECT_EQ(m.nouveau(), (L{"lancer fenetre removeMetadata", "pastille 7,8"}));
  ASSERT_EQ(m.pastilles.size(), 2u);
  EXPECT_TRUE(m.pastilles[1].erreur->starts_with(
      "Métadonnées : i.avif n'est pas pris ; il prend JPG, PNG"))
      << *m.pastilles[1].erreur;
}

TEST(FilRoue, CheminsDUneDemande) {
  struct Cas {
    L demande, selection, attendu;
  };
  const Cas cas[] = {
      {{}, {"/s/a", "/s/b"}, {"/s/a", "/s/b"}},
      // The clipboard's list is not what was right-clicked: a named file keeps its own paths.
      {{"/s/b"}, {"/s/a", "/s/b"}, {"/s/b"}},
      {{"/s/b/"}, {"/s/a", "/s/b"}, {"/s/b/"}},
      {{"/s/c"}, {"/s/a", "/s/b"}, {"/s/c"}},
      {{"/s/A"}, {"/s/a"}, {"/s/A"}},
  };
  for (const auto& c : cas) EXPECT_EQ(choisir_fichiers(c.demande, c.selection), c.attendu);

  {
    // A request that names its file does not even read the clipboard.
    Monde m;
    int lectures = 0;
    m.ports.selection_explorateur = [&] {
      ++lectures;
      return ResultatV<L>(L{png2});
    };
    m.passe(DemandeGroupee{Demande::roue(), {png}});
    EXPECT_EQ(m.chemins_demandes, std::vector<L>{L{png}});
    EXPECT_EQ(lectures, 0);
    m.passe(DemandeGroupee{Demande::menu(GenreDemande::Convertir, "pdf"), {}});
    EXPECT_EQ(m.chemins_demandes.back(), L{png2});
    EXPECT_EQ(lectures, 1);
  }

  // An unreadable selection counts as empty: a request without a path is refused.
  Monde m;
  m.selection = echec(Erreur::io("pas d'explorateur"));
  m.passe(DemandeGroupee{Demande::roue(), {}});
  EXPECT_EQ(m.chemins_demandes, std::vector<L>{L{}});
  EXPECT_EQ(m.pastilles.at(0).erreur, "Aucun fichier sélectionné");
  EXPECT_FALSE(m.etat().ouverte);
  // The shortcut does nothing on an unreadable selection.
  m.message(MessageRoue::raccourci());
  EXPECT_FALSE(m.etat().ouverte);
}

TEST(FilRoue, BoucleSurLeCanal) {
  JournalTemporaire j;
  Monde m;
  std::vector<nlohmann::ordered_json> etats;
  {
    auto canal = creer_canal_roue();
    canal.expediteur.envoyer(MessageRoue::ouvrir(ModeRoue::Actions));
    canal.expediteur.envoyer(MessageRoue::naviguer(Navigation::Suivant));
    canal.expediteur.envoyer(EvenementDepot{EvenementDepot::Leave{}});
    canal.expediteur.envoyer(MessageRoue::fermer());
    auto recepteur = std::move(canal.recepteur);
    { auto fin = std::move(canal.expediteur); }
    fil_roue(m.ports, m.partage, std::move(recepteur), true);  // returns once the senders are gone
  }
  EXPECT_EQ(m.log, (L{"etat actions o=true p=false c=false s=-", "montrer 500,400", "cacher",
                      "etat actions o=false p=false c=false s=-"}));
  EXPECT_TRUE(m.etats.at(0)["flou"].get<bool>());
  EXPECT_EQ(j.messages(),
            (L{"demande Ouvrir(Actions), roue ouverte false", "roue affichée",
               "demande Naviguer(Suivant), roue ouverte true", "demande Fermer, roue ouverte true"}));
}

TEST(FilRoue, TexteDesMessages) {
  EXPECT_EQ(texte_debug(MessageRoue::changer(ModeRoue::Conversions)), "Changer(Conversions)");
  EXPECT_EQ(texte_debug(MessageRoue::naviguer(Navigation::Precedent)), "Naviguer(Precedent)");
  EXPECT_EQ(texte_debug(MessageRoue::raccourci()), "Raccourci");
}

// Closed while senders remain (the program's listeners keep theirs to the end), the channel
// ends the real wheel thread once it has taken what was queued; later sends are refused.
TEST(FilRoue, CanalFermeTermineLeFil) {
  auto canal = creer_canal_roue();
  const ExpediteurRoue fermeture = canal.recepteur.expediteur();
  std::mutex m;
  std::vector<nlohmann::ordered_json> etats;
  PortsRoue roue = tests::ports_roue_inertes();
  roue.emetteur.fenetre = [&](const std::string&, const std::string& nom,
                              const nlohmann::ordered_json& e) {
    std::lock_guard verrou(m);
    if (nom == "roue://etat") etats.push_back(e);
    return true;
  };
  roue.selection_explorateur = [] { return ResultatV<L>(L{"/tmp/a.wav"}); };
  EtatPartageRoue partage;
  ASSERT_TRUE(canal.expediteur.envoyer(MessageRoue::raccourci()));
  std::thread fil = demarrer_fil_roue(std::move(roue), partage, std::move(canal.recepteur), false);
  fermeture.fermer();
  EXPECT_FALSE(canal.expediteur.envoyer(MessageRoue::fermer()));
  tests::fini_avant(std::chrono::seconds(10), "le fil de la roue", [&] { fil.join(); });
  ASSERT_FALSE(etats.empty());
  EXPECT_EQ(etats.front()["ouverte"], true);
}

}  // namespace
}  // namespace vireol
