// The top-level windows of the display, read with Xlib (kept apart: its macros clash with
// the test framework's names).
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace vireol::tests {

// Width, height and whether it is viewable, for each top-level window of that name.
std::vector<std::tuple<int, int, bool>> fenetres_nommees(const std::string& nom);

// The box (x, y, width, height) of the screen as shown, as 0xRRGGBB; empty when unreadable.
std::vector<uint32_t> pixels_ecran(int x, int y, int largeur, int hauteur);
// How many viewable top-level windows have their top-left corner at (x, y).
int fenetres_visibles_en(int x, int y);
// Puts the pointer at (x, y) on the screen.
void placer_pointeur(int x, int y);
// Whether the selection (e.g. "WM_S0", a window manager's) has an owner.
bool selection_prise(const std::string& nom);

}  // namespace vireol::tests
