#include "glisser/crochet.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "commun/fixtures.hpp"

namespace vireol {
namespace {

using O = std::optional<uint32_t>;

TEST(CodeTouche, Table) {
  struct Cas {
    const char* nom;
    O code;
  } cas[] = {{"a", 65},         {"z", 90},         {"Q", 81},          {"0", 48},
             {"9", 57},         {"space", 32},     {"espace", 32},     {"enter", 13},
             {"backspace", 8},  {"tab", 9},        {"pageup", 33},     {"pagedown", 34},
             {"end", 35},       {"home", 36},      {"left", 37},       {"down", 40},
             {"insert", 45},    {"delete", 46},    {"f1", 112},        {"f24", 135},
             {"f+5", 116},      {"f05", 116},      {"f0", {}},         {"f25", {}},
             {"f", 70},         {"f+", {}},        {"f++5", {}},       {"f5a", {}},
             {"f-5", {}},       {"esc", {}},       {"escape", {}},     {"Space", {}},
             {"", {}},          {"é", {}}};
  for (const auto& c : cas) EXPECT_EQ(code_touche(c.nom), c.code) << c.nom;
}

TEST(CodeToucheRoue, Table) {
  struct Cas {
    const char* nom;
    O code;
  } cas[] = {{"maj", 16},        {"shift", 16},      {"ctrl", 17},        {"control", 17},
             {"alt", 18},        {" Alt\t", 18},     {"\u00a0CTRL\u3000", 17},
             {"Espace", 32},     {"F5", 116},        {"a", 65},           {"enter", {}},
             {"end", {}},        {"home", {}},       {"left", {}},        {"up", {}},
             {"right", {}},      {"down", {}},       {"pageup", 33},      {"altgr", {}},
             {"", {}}};
  for (const auto& c : cas) EXPECT_EQ(code_touche_roue(c.nom), c.code) << c.nom;
}

TEST(LireRaccourci, Table) {
  using R = std::optional<RaccourciClavier>;
  struct Cas {
    const char* texte;
    R attendu;
  } cas[] = {{"Ctrl+Alt+W", RaccourciClavier{3, 87}},
             {"ctrl + alt + w", RaccourciClavier{3, 87}},
             {"Ctrl+Shift+F5", RaccourciClavier{6, 116}},
             {"Ctrl+Alt+Up", RaccourciClavier{3, 38}},
             {"Super+Space", RaccourciClavier{8, 32}},
             {"CmdOrCtrl+Option+Maj+Meta+A+B", RaccourciClavier{15, 66}},
             {"Ctrl++W", {}},
             {"Ctrl+", {}},
             {"W", {}},
             {"Ctrl+Alt", {}},
             {"Ctrl+Esc", {}},
             {"Ctrl+Hyper+W", {}}};
  for (const auto& c : cas) EXPECT_EQ(lire_raccourci(c.texte), c.attendu) << c.texte;
}

TEST(DeciderTouche, LesDouzeRegles) {
  TouchesCrochet directes{32, 16, 18, 17, true};
  TouchesCrochet sans_directes{32, 16, 18, 17, false};
  using M = MessageRoue;
  using N = Navigation;
  // bouton, ouverte, clavier, repetition
  Contexte bouton{true, false, false, false};
  Contexte ferme{false, false, false, false};
  Contexte glisser{true, true, false, false};
  Contexte clavier{false, true, true, false};
  struct Cas {
    const char* nom;
    uint32_t touche;
    Contexte contexte;
    TouchesCrochet touches;
    Decision attendue;
  } cas[] = {
      {"1 repetition en mode clavier", 32, {false, true, true, true}, directes, {{}, true}},
      {"1 repetition en glisser", 32, {true, true, false, true}, directes, {{}, false}},
      {"2 roue ouverte, glisser", 32, glisser, directes, {M::changer(ModeRoue::Accueil), false}},
      {"2 roue ouverte, clavier", 32, clavier, directes, {M::changer(ModeRoue::Accueil), true}},
      {"2 maj droite", 161, glisser, directes, {M::changer(ModeRoue::Conversions), true}},
      {"2 ctrl", 17, glisser, directes, {M::changer(ModeRoue::Actions), true}},
      {"3 ouvrir", 32, bouton, directes, {M::ouvrir(ModeRoue::Accueil), false}},
      {"3 alt gauche", 164, bouton, directes, {M::ouvrir(ModeRoue::Outils), true}},
      {"4 bouton levé", 32, ferme, directes, {}},
      {"5 directe inactive", 16, bouton, sans_directes, {}},
      {"6 echap en glisser", 27, glisser, directes, {M::fermer(), false}},
      {"6 echap en clavier", 27, clavier, directes, {M::fermer(), true}},
      {"7 entree", 13, clavier, directes, {M::naviguer(N::Valider), true}},
      {"7 entree en glisser", 13, glisser, directes, {}},
      {"8 fin", 35, clavier, directes, {M::naviguer(N::Dernier), true}},
      {"9 debut", 36, clavier, directes, {M::naviguer(N::Premier), true}},
      {"10 gauche", 37, clavier, directes, {M::naviguer(N::Precedent), true}},
      {"10 haut", 38, clavier, directes, {M::naviguer(N::Precedent), true}},
      {"11 droite", 39, clavier, directes, {M::naviguer(N::Suivant), true}},
      {"11 bas", 40, clavier, directes, {M::naviguer(N::Suivant), true}},
      {"12 autre", 65, clavier, directes, {}},
  };
  for (const auto& c : cas) EXPECT_EQ(decider_touche(c.touche, c.contexte, c.touches), c.attendue) << c.nom;

  // The wheel key wins over a direct key of the same code.
  TouchesCrochet alt{18, 16, 18, 17, true};
  EXPECT_EQ(decider_touche(165, bouton, alt), (Decision{M::ouvrir(ModeRoue::Accueil), true}));
}

struct Canal {
  CanalRoue canal = creer_canal_roue();
  std::vector<std::string> recus() {
    std::vector<std::string> r;
    while (auto e = canal.recepteur.essayer_recevoir())
      r.push_back(texte_debug(std::get<MessageRoue>(*e)));
    return r;
  }
};

class Filtre : public ::testing::Test {
 protected:
  void SetUp() override {
    ecrire_touches(TouchesCrochet{});
    unsetenv("VIREOL_ACCEPTER_INJECTE");
  }
  void TearDown() override { ecrire_touches(TouchesCrochet{}); }
  EtatCrochet etat;
  Canal canal;
  bool enfoncer(uint32_t code, const SituationRoue& roue, bool injectee = false) {
    return filtrer_enfoncee(etat, code, injectee, roue, &canal.canal.expediteur);
  }
};

using S = std::vector<std::string>;

TEST_F(Filtre, UnePressePasseeLeResteJusquAuRelachement) {
  // Right pressed while the wheel is closed, then the wheel opens in keyboard mode: the
  // auto-repeats still navigate but reach the application, and so does the release.
  EXPECT_FALSE(enfoncer(39, {}));
  EXPECT_FALSE(enfoncer(39, {false, true, true, false}));
  EXPECT_EQ(canal.recus(), S{"Naviguer(Suivant)"});
  EXPECT_FALSE(filtrer_relachee(etat, 39));
  // The next press is swallowed, and its repeat and release too, even once the wheel closed.
  EXPECT_TRUE(enfoncer(39, {false, true, true, false}));
  EXPECT_TRUE(enfoncer(39, {}));
  EXPECT_TRUE(filtrer_relachee(etat, 39));
  EXPECT_FALSE(filtrer_relachee(etat, 39));
}

TEST_F(Filtre, LaToucheDeRoueEtSesRepetitions) {
  // Alt held during a drag: Ouvrir once; its repeats send nothing.
  EXPECT_TRUE(enfoncer(164, {true, false, false, false}));
  EXPECT_TRUE(enfoncer(164, {true, true, false, false}));
  EXPECT_EQ(canal.recus(), S{"Ouvrir(Accueil)"});
  EXPECT_TRUE(filtrer_relachee(etat, 164));
  EXPECT_FALSE(etat.touche_roue_enfoncee);
  // RShift as the conversions key marks RShift's own code.
  ecrire_touches(TouchesCrochet{32, 16, 18, 17, true});
  EXPECT_TRUE(enfoncer(161, {true, false, false, false}));
  EXPECT_EQ(canal.recus(), S{"Ouvrir(Conversions)"});
  EXPECT_TRUE(etat.touches_avalees[161]);
  EXPECT_FALSE(etat.touches_avalees[16]);
}

TEST_F(Filtre, PauseEtRelachementAvale) {
  SituationRoue clavier{false, true, true, false};
  EXPECT_TRUE(enfoncer(13, clavier));
  SituationRoue pause = clavier;
  pause.pause = true;
  // Paused, a wheel open in keyboard mode still answers its keys (they are taken from the
  // applications): the held key repeats, a new press validates, both swallowed with their
  // releases.
  EXPECT_TRUE(enfoncer(13, pause));
  EXPECT_TRUE(filtrer_relachee(etat, 13));
  EXPECT_TRUE(enfoncer(13, pause));
  EXPECT_TRUE(filtrer_relachee(etat, 13));
  EXPECT_EQ(canal.recus(), S(3, "Naviguer(Valider)"));
  // Paused with the wheel closed: the wheel key opens nothing and is passed on; a swallowed
  // press keeps its release swallowed all the same.
  EXPECT_FALSE(enfoncer(164, {true, false, false, true}));
  EXPECT_TRUE(enfoncer(13, clavier));
  EXPECT_TRUE(filtrer_relachee(etat, 13));
  EXPECT_FALSE(enfoncer(13, SituationRoue{false, false, false, true}));
  EXPECT_EQ(canal.recus(), S{"Naviguer(Valider)"});
}

TEST_F(Filtre, ToucheInjectee) {
  struct Cas {
    const char* valeur;
    bool accepte;
  } cas[] = {{nullptr, false}, {"1", true}, {"true", false}, {"01", false}, {"1 ", false}};
  for (const auto& c : cas) {
    if (c.valeur)
      setenv("VIREOL_ACCEPTER_INJECTE", c.valeur, 1);
    else
      unsetenv("VIREOL_ACCEPTER_INJECTE");
    EtatCrochet frais;
    bool avale = filtrer_enfoncee(frais, 164, true, {true, false, false, false},
                                  &canal.canal.expediteur);
    EXPECT_EQ(avale, c.accepte) << (c.valeur ? c.valeur : "absent");
    EXPECT_EQ(canal.recus().size(), c.accepte ? 1u : 0u) << (c.valeur ? c.valeur : "absent");
    // Read once: a later change of the environment does not count.
    setenv("VIREOL_ACCEPTER_INJECTE", c.accepte ? "0" : "1", 1);
    (void)filtrer_relachee(frais, 164);
    EXPECT_EQ(filtrer_enfoncee(frais, 164, true, {true, false, false, false}, nullptr), c.accepte);
  }
}

TEST_F(Filtre, LigneDuJournal) {
  tests::DossierTemporaire dossier;
  auto chemin = dossier / "journal.txt";
  setenv("VIREOL_JOURNAL", chemin.c_str(), 1);
  enfoncer(164, {true, false, false, false});
  enfoncer(65, {true, false, false, false});  // neither a message nor the wheel key
  filtrer_relachee(etat, 164);
  unsetenv("VIREOL_JOURNAL");
  auto texte = tests::lire_fichier(chemin);
  auto ligne1 = texte.substr(0, texte.find('\n'));
  EXPECT_EQ(ligne1.substr(ligne1.find(' ') + 1),
            "touche 0xa4 enfoncée, Contexte { bouton_gauche: true, ouverte: false, clavier: "
            "false, repetition: false } : Some(Ouvrir(Accueil)), avalée true");
  auto ligne2 = texte.substr(texte.find('\n') + 1);
  EXPECT_EQ(ligne2.substr(ligne2.find(' ') + 1), "touche 0xa4 relâchée\n");
}

// The keyboard thread reads the primary button only for the presses that `bouton_compte`
// names. For every other press, in every situation and key configuration, the button changes
// neither the decision nor whether the press is journaled (a press with a message, or the wheel
// key), so the journal's context is always the true one.
TEST(BoutonCompte, LeBoutonNeChangeRienAuxAutresTouches) {
  const TouchesCrochet configurations[] = {
      {}, {32, 16, 18, 17, true}, {'A', 16, 18, 17, true}, {113, 'Q', 'S', 'D', true}};
  for (const auto& t : configurations)
    for (uint32_t code = 0; code < 256; ++code)
      for (int bits = 0; bits < 8; ++bits) {
        SituationRoue s{false, bool(bits & 1), bool(bits & 2), bool(bits & 4)};
        if (s.clavier && !s.ouverte) continue;
        // Paused, a press is not decided.
        if (bouton_compte(code, s, t) || (s.pause && !(s.ouverte && s.clavier))) continue;
        Decision haut = decider_touche(code, {false, s.ouverte, s.clavier, false}, t);
        Decision bas = decider_touche(code, {true, s.ouverte, s.clavier, false}, t);
        EXPECT_EQ(haut, bas) << code << " " << bits;
        EXPECT_FALSE(haut.message) << code << " " << bits;
        EXPECT_NE(touche_normalisee(code), t.touche_roue) << code;
      }
  // A letter typed in another program does without it; the wheel key (Alt) never does.
  EXPECT_FALSE(bouton_compte('E', SituationRoue{}, TouchesCrochet{}));
  EXPECT_TRUE(bouton_compte(164, SituationRoue{}, TouchesCrochet{}));
}

// A raw press of a keyboard-mode key is left to the mode's grab from the moment the mode's flag
// is on, its grabs placed or not yet, and for as long as they are held: read in between and
// decided from its raw event, a key typed into the focused program (the grab not yet there)
// would also move the wheel. Other keys are always decided from their raw event, and the keys of
// the mode are not even looked up then.
TEST(LaisseeALaSaisie, DesLeDrapeauDuModeJusquALaFinDeSesPrises) {
  struct Cas {
    bool mode, tenues, du_mode, laissee;
  };
  const Cas cas[] = {
      {true, false, true, true},    // the flag on, the grabs not yet placed
      {true, true, true, true},     // the mode under way
      {false, true, true, true},    // the mode over, its grabs not yet let go
      {false, false, true, false},  // no mode
      {true, true, false, false},   // a key that is not the mode's
  };
  for (const auto& c : cas) {
    int demandes = 0;
    const bool laissee = laissee_a_la_saisie(c.mode, c.tenues, [&] {
      ++demandes;
      return c.du_mode;
    });
    EXPECT_EQ(laissee, c.laissee) << c.mode << c.tenues << c.du_mode;
    if (!c.mode && !c.tenues) {
      EXPECT_EQ(demandes, 0);
    }
  }
}

TEST(AppliquerTouches, ReglagesEtRaccourci) {
  ecrire_touches(TouchesCrochet{});
  (void)prendre_changements_raccourci();
  nlohmann::json r = {{"touche_roue", "espace"},   {"touches_directes", true},
                      {"touche_conversions", "a"}, {"touche_outils", "b"},
                      {"touche_actions", "c"},     {"raccourci_clavier", "Ctrl+Shift+F5"}};
  appliquer_touches(r);
  EXPECT_EQ(lire_touches(), (TouchesCrochet{32, 65, 66, 67, true}));
  EXPECT_EQ(raccourci_voulu(), (RaccourciClavier{6, 116}));

  // Two equal direct keys: nothing of the keys changes; the shortcut still does.
  appliquer_touches({{"touche_roue", "maj"},
                     {"touche_outils", "ctrl"},
                     {"touche_actions", "ctrl"},
                     {"raccourci_clavier", "ctrl + alt + w"}});
  EXPECT_EQ(lire_touches(), (TouchesCrochet{32, 65, 66, 67, true}));
  EXPECT_EQ(raccourci_voulu(), RaccourciClavier{});

  // A bad shortcut keeps the last one; a wrong type or unknown key gives the default.
  appliquer_touches({{"touche_roue", "up"}, {"touches_directes", "oui"}, {"raccourci_clavier", "Ctrl+"}});
  EXPECT_EQ(lire_touches(), TouchesCrochet{});
  EXPECT_EQ(raccourci_voulu(), RaccourciClavier{});
  appliquer_touches({{"touche_roue", "espace"}, {"raccourci_clavier", "Alt+F5"}});
  // JSON null: default keys, shortcut as it is.
  appliquer_touches(nlohmann::json());
  EXPECT_EQ(lire_touches(), TouchesCrochet{});
  EXPECT_EQ(lire_touches().touche_roue, 18u);
  EXPECT_EQ(raccourci_voulu(), (RaccourciClavier{1, 116}));
  auto changements = prendre_changements_raccourci();
  ASSERT_EQ(changements.size(), 3u);
  EXPECT_EQ(changements[0], (RaccourciClavier{6, 116}));
  EXPECT_TRUE(prendre_changements_raccourci().empty());
}

}  // namespace
}  // namespace vireol
