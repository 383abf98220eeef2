/*
 * Turns key presses into wheel messages and settles whether each press is swallowed.
 * `filtrer_enfoncee` copies the current key set, builds a `Contexte`, asks `decider_touche` for a
 * `Decision`, sends its message, then lets the marks in `EtatCrochet` override the swallowing;
 * `filtrer_relachee` clears those marks, so each press needs its release. Settings come in through
 * `appliquer_touches`, which replaces the key set under one lock, queues the shortcut under
 * another, then calls the waker so that the listening thread collects the change.
 */
#include "glisser/crochet.hpp"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <shared_mutex>

#include "commun/touches.hpp"
#include "commun/journal.hpp"

namespace vireol {

namespace {

std::shared_mutex verrou_touches;
TouchesCrochet touches_en_vigueur;

// Guards the three variables below: the latest shortcut, the queue of changes and the waker.
std::mutex verrou_raccourci;
RaccourciClavier raccourci_en_attente;
std::deque<RaccourciClavier> changements_raccourci;
std::function<void()> reveil_crochet;

bool est_modificateur(uint32_t touche) { return touche == 16 || touche == 17 || touche == 18; }

const char* booleen(bool b) { return b ? "true" : "false"; }

std::string hexa(uint32_t code) {
  // Room for the longest result: "0x", eight digits and the terminator make 11 characters.
  char t[16];
  std::snprintf(t, sizeof t, "0x%x", static_cast<unsigned>(code));
  return t;
}

}  // namespace

// The hook reads "f05" and "f+5" as F5; the settings' validation is stricter.
std::optional<uint32_t> code_touche(std::string_view nom) {
  return touches::code_nom_touche(nom, touches::NumeroF::souple);
}

std::optional<uint32_t> code_touche_roue(std::string_view nom) {
  return touches::code_touche_roue(nom, touches::NumeroF::souple);
}

// Splits on '+' and sorts each piece into a modifier bit or a key; one unknown piece rejects the
// whole text. "Ctrl+Alt+W" gives modifiers 2 | 1 = 3 and key 0x57. Repeating a modifier changes
// nothing, and of two keys the last one counts.
std::optional<RaccourciClavier> lire_raccourci(std::string_view texte) {
  RaccourciClavier r{0, 0};
  std::optional<uint32_t> touche;
  size_t debut = 0;
  for (;;) {
    size_t plus = texte.find('+', debut);
    std::string morceau =
        touches::minuscules_sans_blancs(texte.substr(debut, plus == std::string_view::npos ? plus : plus - debut));
    if (morceau == "ctrl" || morceau == "control" || morceau == "cmdorctrl" ||
        morceau == "commandorcontrol")
      r.modificateurs |= MOD_CONTROL;
    else if (morceau == "alt" || morceau == "option")
      r.modificateurs |= MOD_ALT;
    else if (morceau == "shift" || morceau == "maj")
      r.modificateurs |= MOD_SHIFT;
    else if (morceau == "win" || morceau == "meta" || morceau == "super")
      r.modificateurs |= MOD_WIN;
    else if (auto code = code_touche(morceau))
      touche = code;
    else
      return std::nullopt;
    if (plus == std::string_view::npos) break;
    debut = plus + 1;
  }
  if (r.modificateurs == 0 || !touche) return std::nullopt;
  r.touche = *touche;
  return r;
}

uint32_t touche_normalisee(uint32_t code) {
  switch (code) {
    case 160:
    case 161:
      return 16;
    case 162:
    case 163:
      return 17;
    case 164:
    case 165:
      return 18;
    default:
      return code;
  }
}

// Pure function of its arguments, so `bouton_compte` can also call it as a trial. The order of the
// tests matters: configured keys come before Esc and the navigation keys.
Decision decider_touche(uint32_t touche, const Contexte& c, const TouchesCrochet& t) {
  uint32_t k = touche_normalisee(touche);
  // A held wheel key acts once: its repeats bring no message, but stay swallowed while the wheel
  // is open in keyboard mode.
  if (k == t.touche_roue && c.repetition) return {std::nullopt, c.ouverte && c.clavier};
  std::optional<ModeRoue> mode;
  // Tested before the direct keys, so it wins when both share a code: with the defaults, 18 is
  // both `touche_roue` and `touche_outils`, and gives `Accueil`.
  if (k == t.touche_roue)
    mode = ModeRoue::Accueil;
  else if (t.touches_directes && k == t.touche_conversions)
    mode = ModeRoue::Conversions;
  else if (t.touches_directes && k == t.touche_outils)
    mode = ModeRoue::Outils;
  else if (t.touches_directes && k == t.touche_actions)
    mode = ModeRoue::Actions;
  if (mode) {
    // On an open wheel these keys switch mode whatever the button. Outside keyboard mode only a
    // modifier is swallowed; a key such as space still reaches the program.
    if (c.ouverte) return {MessageRoue::changer(*mode), c.clavier || est_modificateur(k)};
    // A closed wheel opens only while the left button is held; otherwise the key passes untouched.
    if (c.bouton_gauche) return {MessageRoue::ouvrir(*mode), est_modificateur(k)};
    return {};
  }
  if (!c.ouverte) return {};
  // Esc closes the wheel in either mode, but is swallowed only in keyboard mode.
  if (k == 27) return {MessageRoue::fermer(), c.clavier};
  if (!c.clavier) return {};
  switch (k) {
    case 13:
      return {MessageRoue::naviguer(Navigation::Valider), true};
    case 35:
      return {MessageRoue::naviguer(Navigation::Dernier), true};
    case 36:
      return {MessageRoue::naviguer(Navigation::Premier), true};
    case 37:
    case 38:
      return {MessageRoue::naviguer(Navigation::Precedent), true};
    case 39:
    case 40:
      return {MessageRoue::naviguer(Navigation::Suivant), true};
    default:
      return {};
  }
}

TouchesCrochet lire_touches() {
  std::shared_lock lecture(verrou_touches);
  return touches_en_vigueur;
}

void ecrire_touches(const TouchesCrochet& touches) {
  std::unique_lock ecriture(verrou_touches);
  touches_en_vigueur = touches;
}

void appliquer_touches(const nlohmann::json& reglages) {
  // Gives null for a missing member or a non-object, which makes every lookup below fall back to
  // its default.
  auto membre = [&](const char* nom) -> const nlohmann::json* {
    if (!reglages.is_object()) return nullptr;
    auto it = reglages.find(nom);
    return it == reglages.end() ? nullptr : &*it;
  };
  auto touche = [&](const char* nom, uint32_t defaut) {
    const auto* v = membre(nom);
    if (v && v->is_string())
      if (auto code = code_touche_roue(v->get_ref<const std::string&>())) return *code;
    return defaut;
  };
  TouchesCrochet t;
  t.touche_roue = touche("touche_roue", TOUCHE_ROUE_DEFAUT);
  const auto* directes = membre("touches_directes");
  t.touches_directes = directes && directes->is_boolean() && directes->get<bool>();
  t.touche_conversions = touche("touche_conversions", 16);
  t.touche_outils = touche("touche_outils", 18);
  t.touche_actions = touche("touche_actions", 17);
  // The three direct keys must differ, even with `touches_directes` off; otherwise none of `t` is
  // stored, wheel key included, and the previous set stays. Naming only `touche_conversions`, as
  // the key 17, collides with the default of `touche_actions`.
  if (t.touche_conversions != t.touche_outils && t.touche_conversions != t.touche_actions &&
      t.touche_outils != t.touche_actions)
    ecrire_touches(t);

  const auto* texte = membre("raccourci_clavier");
  if (!texte || !texte->is_string()) return;
  auto raccourci = lire_raccourci(texte->get_ref<const std::string&>());
  if (!raccourci) return;
  // Copied under the lock and called after it is released: the mutex is not recursive, so a waker
  // that came back to the shortcut functions would deadlock.
  std::function<void()> reveil;
  {
    std::lock_guard garde(verrou_raccourci);
    raccourci_en_attente = *raccourci;
    changements_raccourci.push_back(*raccourci);
    reveil = reveil_crochet;
  }
  if (reveil) reveil();
}

RaccourciClavier raccourci_voulu() {
  std::lock_guard garde(verrou_raccourci);
  return raccourci_en_attente;
}

std::vector<RaccourciClavier> prendre_changements_raccourci() {
  std::lock_guard garde(verrou_raccourci);
  // Copy and clear happen under one lock, so a change queued meanwhile is neither lost nor
  // returned twice.
  std::vector<RaccourciClavier> changements(changements_raccourci.begin(),
                                            changements_raccourci.end());
  changements_raccourci.clear();
  return changements;
}

// An empty function unplugs the waker; the callers test for it before calling.
void brancher_reveil_crochet(std::function<void()> reveil) {
  std::lock_guard garde(verrou_raccourci);
  reveil_crochet = std::move(reveil);
}

void reveiller_crochet() {
  std::function<void()> reveil;
  {
    std::lock_guard garde(verrou_raccourci);
    reveil = reveil_crochet;
  }
  if (reveil) reveil();
}

EtatCrochet& etat_crochet() {
  static EtatCrochet etat;
  return etat;
}

// A left Alt press that opens the wheel gives "touche 0xa4 enfoncée, Contexte { bouton_gauche:
// true, ouverte: false, clavier: false, repetition: false } : Some(Ouvrir(Accueil)), avalée true".
std::string ligne_touche(uint32_t code, const Contexte& c, const Decision& d) {
  std::string l = "touche " + hexa(code) + " enfoncée, Contexte { bouton_gauche: ";
  l += booleen(c.bouton_gauche);
  l += ", ouverte: ";
  l += booleen(c.ouverte);
  l += ", clavier: ";
  l += booleen(c.clavier);
  l += ", repetition: ";
  l += booleen(c.repetition);
  l += " } : ";
  l += d.message ? "Some(" + texte_debug(*d.message) + ")" : std::string("None");
  l += ", avalée ";
  l += booleen(d.avaler);
  return l;
}

bool bouton_compte(uint32_t code, const SituationRoue& roue, const TouchesCrochet& t) {
  // Same pause rule as in `filtrer_enfoncee`, which decides nothing then, so the button would be
  // read for nothing.
  if (roue.pause && !(roue.ouverte && roue.clavier)) return false;
  uint32_t k = touche_normalisee(code);
  if (k == t.touche_roue) return true;
  if (t.touches_directes &&
      (k == t.touche_conversions || k == t.touche_outils || k == t.touche_actions))
    return true;
  // Trial decision with the button up: Esc on an open wheel brings a message and counts, a plain
  // letter does not.
  return decider_touche(code, {false, roue.ouverte, roue.clavier, false}, t).message.has_value();
}

bool laissee_a_la_saisie(bool mode_clavier, bool saisies_tenues,
                         const std::function<bool()>& touche_du_mode) {
  return (mode_clavier || saisies_tenues) && touche_du_mode();
}

bool filtrer_enfoncee(EtatCrochet& etat, uint32_t code, bool injectee, const SituationRoue& roue,
                      const ExpediteurRoue* emetteur) {
  // The variable is read at the first injected press and the answer kept as 0 or 1, so later
  // changes to the environment have no effect.
  if (injectee && etat.accepter_injecte.load() < 0) {
    const char* valeur = std::getenv("VIREOL_ACCEPTER_INJECTE");
    etat.accepter_injecte.store(valeur && std::string_view(valeur) == "1" ? 1 : 0);
  }
  Decision decision;
  // The pause holds back the keys that open the wheel, never those of a wheel already open in
  // keyboard mode: its keys are taken from the applications, so they must work on it.
  bool pause = roue.pause && !(roue.ouverte && roue.clavier);
  if (!(injectee && etat.accepter_injecte.load() == 0) && !pause) {
    TouchesCrochet touches = lire_touches();
    Contexte contexte{roue.bouton_gauche, roue.ouverte, roue.clavier, false};
    bool roue_touche = touche_normalisee(code) == touches.touche_roue;
    // `exchange` returns the earlier state: false on the first press, true on each repeat until
    // `filtrer_relachee` resets it.
    if (roue_touche) contexte.repetition = etat.touche_roue_enfoncee.exchange(true);
    decision = decider_touche(code, contexte, touches);
    if ((decision.message || roue_touche) && std::getenv("VIREOL_JOURNAL"))
      journal(ligne_touche(code, contexte, decision));
    if (emetteur && decision.message) (void)emetteur->envoyer(*decision.message);
  }
  // One slot per raw code, not normalised: left Alt (164) and right Alt (165) are tracked apart,
  // though both count as wheel key 18.
  size_t i = code & 0xff;
  // A press already swallowed stays so until its release, even if the wheel has closed or the
  // pause has begun since; otherwise the program would see a repeat without its first press.
  if (etat.touches_avalees[i].load()) return true;
  // A key first passed on keeps passing: if Right was held before keyboard mode began, its repeats
  // may send messages but still reach the program, which then also gets the release.
  if (decision.avaler && !etat.touches_passees[i].load()) {
    etat.touches_avalees[i].store(true);
    return true;
  }
  etat.touches_passees[i].store(true);
  return false;
}

// Ignores pause and wheel state, so a press swallowed earlier has its release swallowed too. Both
// marks are cleared, and the next press is decided afresh.
bool filtrer_relachee(EtatCrochet& etat, uint32_t code) {
  if (touche_normalisee(code) == lire_touches().touche_roue) {
    etat.touche_roue_enfoncee.store(false);
    if (std::getenv("VIREOL_JOURNAL")) journal("touche " + hexa(code) + " relâchée");
  }
  size_t i = code & 0xff;
  etat.touches_passees[i].store(false);
  return etat.touches_avalees[i].exchange(false);
}

}  // namespace vireol
