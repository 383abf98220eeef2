// The keyboard thread under X11: it watches every key press through XInput2 raw events and
// feeds the filter of crochet.hpp, holds the keyboard-mode shortcut with XGrabKey, and grabs the
// keys of keyboard mode (the navigation keys, Esc, the wheel key and the direct keys, modifiers
// included) while the wheel is open in that mode so that they reach no application.
// A key of that mode counts for the wheel only when its grab took it (a press the grab reports):
// a raw event is seen whether or not the key went to another program. The grab holds the
// keyboard at each press it takes until the filter has decided it: a press the filter passes on
// (the wheel closed meanwhile, an injected key refused) is handed back to the server, which gives
// it to the focused program. A key of the mode goes to one side, never to both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "glisser/canal.hpp"
#include "glisser/etat_partage.hpp"

namespace vireol {

// Starts the thread "vireol-crochet" with its own X connections, once (until `arreter_crochet`).
// The first call's sender is kept for the key messages. The thread follows the wheel's flags in
// `partage`, which must outlive it. The program stops when the thread cannot be started.
void demarrer_crochet(ExpediteurRoue emetteur, const EtatPartageRoue& partage);
// Wakes the keyboard thread and waits for it to end (its grabs let go with its connections);
// none starts after it.
void arreter_crochet();
// How many keys the keyboard thread holds for keyboard mode (0 outside it), once grabbed or let
// go at the server.
size_t touches_tenues_mode_clavier();

// The virtual-key code of a keysym (group 0, level 0), none for a key the wheel never uses.
std::optional<uint32_t> code_de_keysym(unsigned long keysym);
// The keysym that a virtual-key code names (its left variant for the generic modifiers).
std::optional<unsigned long> keysym_de_code(uint32_t code);

}  // namespace vireol
