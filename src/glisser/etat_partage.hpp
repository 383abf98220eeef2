// The wheel's state that threads other than the wheel thread follow. The program's context
// (application/) owns one for the life of the process and hands it by reference to the wheel
// thread, the keyboard thread and the desktop layer; tests make their own.
#pragma once

#include <atomic>

namespace vireol {

// Invariants:
// - `roue_ouverte` and `mode_clavier` are written only by the wheel thread, at the end of each
//   pass of its loop (`passe_roue`), and read by the keyboard thread (its hook and grabs).
//   `mode_clavier` is stored as "open in
//   keyboard mode": once a pass has stored both, it is never true while `roue_ouverte` is
//   false.
// - `roue_a_l_ecran` is written on the main thread when the wheel window comes to its place on
//   screen (true) and when it is hidden (false). A wheel open in keyboard mode takes the keys
//   only once it is on screen: before, it shows nothing the keys could act on.
// - `fenetre_depot` is the X11 id of the drop layer, 0 until the layer exists; written on the
//   main thread when the layer is made.
// Sequentially consistent atomics: each reader needs only the latest value of one flag.
struct EtatPartageRoue {
  std::atomic<bool> roue_ouverte{false};
  std::atomic<bool> mode_clavier{false};
  std::atomic<bool> roue_a_l_ecran{false};
  std::atomic<unsigned long> fenetre_depot{0};
};

// Whether the keys go to the wheel: open in keyboard mode and on screen.
inline bool clavier_a_l_ecran(const EtatPartageRoue& p) {
  return p.mode_clavier.load() && p.roue_a_l_ecran.load();
}

}  // namespace vireol
