// The keyboard side of the wheel, without the display: key names and shortcut texts, the key
// configuration, the decision for one key press and the filter that keeps each key's press
// swallowed or passed on from its first press to its release. The X11 keyboard thread
// (crochet_x11.cpp) feeds the filter and holds the shortcut.
//
// Keys are identified by virtual-key codes throughout (space 32, Shift 16, the left and right
// modifiers 160 to 165, F1 112, …): the settings name them and the journal prints them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "glisser/canal.hpp"

namespace vireol {

// Modifier bits of a shortcut.
inline constexpr uint32_t MOD_ALT = 1;
inline constexpr uint32_t MOD_CONTROL = 2;
inline constexpr uint32_t MOD_SHIFT = 4;
inline constexpr uint32_t MOD_WIN = 8;
inline constexpr uint32_t MOD_NOREPEAT = 0x4000;

// The wheel key when the settings name none that is valid: Alt. GTK drag sources, which most
// Linux file managers are, act on space themselves (it drops or cancels the drag).
inline constexpr uint32_t TOUCHE_ROUE_DEFAUT = 18;

struct TouchesCrochet {
  uint32_t touche_roue = TOUCHE_ROUE_DEFAUT;
  uint32_t touche_conversions = 16;
  uint32_t touche_outils = 18;
  uint32_t touche_actions = 17;
  bool touches_directes = false;
  bool operator==(const TouchesCrochet&) const = default;
};

// The situation of one key press.
struct Contexte {
  bool bouton_gauche = false;
  bool ouverte = false;
  bool clavier = false;
  bool repetition = false;
  bool operator==(const Contexte&) const = default;
};

struct Decision {
  std::optional<MessageRoue> message;
  bool avaler = false;
  bool operator==(const Decision&) const = default;
};

struct RaccourciClavier {
  uint32_t modificateurs = MOD_CONTROL | MOD_ALT;
  uint32_t touche = 0x57;  // W
  bool operator==(const RaccourciClavier&) const = default;
};

// The general key table: a lower-case name ("a", "5", "space", "f12", "left", …).
std::optional<uint32_t> code_touche(std::string_view nom);
// A wheel key or direct key name: "maj"/"shift", "ctrl"/"control", "alt" or the general table,
// without Enter, End, Home and the arrows. Trimmed, ASCII case ignored.
std::optional<uint32_t> code_touche_roue(std::string_view nom);
// A shortcut text such as "Ctrl+Alt+W": at least one modifier and one key.
std::optional<RaccourciClavier> lire_raccourci(std::string_view texte);

// The left and right modifier variants (160 to 165) as the generic key (16, 17, 18).
uint32_t touche_normalisee(uint32_t code);

Decision decider_touche(uint32_t touche, const Contexte& contexte, const TouchesCrochet& touches);

// The process-wide key configuration, under a reader-writer lock.
TouchesCrochet lire_touches();
void ecrire_touches(const TouchesCrochet& touches);

// Applies the key settings (the settings record as JSON, or the payload of
// "vireol://reglages"): the wheel and direct keys, and the shortcut, which the keyboard thread
// takes up whenever it runs. Anything but an object gives the default keys and leaves the
// shortcut as it is.
void appliquer_touches(const nlohmann::json& reglages);

// The shortcut the keyboard thread must hold: Ctrl+Alt+W until the settings name another.
RaccourciClavier raccourci_voulu();
// Shortcut changes not yet taken up by the keyboard thread, oldest first; empties the queue.
std::vector<RaccourciClavier> prendre_changements_raccourci();
// The keyboard thread's waker: called after each shortcut change and by `reveiller_crochet`.
void brancher_reveil_crochet(std::function<void()> reveil);
// Wakes the keyboard thread (the wheel opened, closed or changed mode); nothing without it.
void reveiller_crochet();

// The per-key bookkeeping of the filter. One process-wide value serves the keyboard thread;
// tests make their own.
struct EtatCrochet {
  std::atomic<bool> touche_roue_enfoncee{false};
  std::array<std::atomic<bool>, 256> touches_avalees{};
  std::array<std::atomic<bool>, 256> touches_passees{};
  // -1 until the first injected press reads VIREOL_ACCEPTER_INJECTE, then 0 or 1.
  std::atomic<int> accepter_injecte{-1};
};

EtatCrochet& etat_crochet();

// What the filter reads of the wheel at one key press.
struct SituationRoue {
  bool bouton_gauche = false;
  bool ouverte = false;
  bool clavier = false;
  bool pause = false;
};

// Whether the primary button is read for a press of `code` (the rest of `roue` known): when the
// decision can turn on it (the wheel key and the direct keys) or is journaled with it (a press
// that brings a message). Other presses are decided with the button taken as up.
bool bouton_compte(uint32_t code, const SituationRoue& roue, const TouchesCrochet& touches);

// Whether a raw press of a key is left to keyboard mode's grab rather than decided from its raw
// event: while the mode is on (`mode_clavier`, read at that press, its grabs placed or not yet)
// or its grabs are still held (`saisies_tenues`), a key of the mode counts only through the
// grab's own press, which no other client received. The raw event tells nothing of that: the
// server reports it whether the key went to the grab or to the focused program (a key typed
// before the grab was in place, or with a modifier the grab does not cover). `touche_du_mode`
// is asked only then.
bool laissee_a_la_saisie(bool mode_clavier, bool saisies_tenues,
                         const std::function<bool()>& touche_du_mode);

// A key press (or an auto-repeat): decides it, journals it, sends its message and returns
// whether the press is swallowed.
bool filtrer_enfoncee(EtatCrochet& etat, uint32_t code, bool injectee, const SituationRoue& roue,
                      const ExpediteurRoue* emetteur);
// A key release, whatever the pause and the injected mark: swallowed when its press was.
bool filtrer_relachee(EtatCrochet& etat, uint32_t code);

// The journal line of a decided press.
std::string ligne_touche(uint32_t code, const Contexte& contexte, const Decision& decision);

}  // namespace vireol
