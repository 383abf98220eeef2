// The pointer as the wheel thread reads it on X11, through a connection of its own: the
// position on the screen, the primary button, and the journal's note of the window under it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "glisser/modele.hpp"

namespace vireol {

// The pointer's position on the root window, physical pixels; (0, 0) without a display.
PointEcran curseur_x11();
// Whether the primary button is down (the server applies a swapped button map itself).
bool bouton_principal_x11();
// The class of the window under the pointer (the innermost one that names a class); empty
// when none does.
std::string classe_sous_curseur_x11();
// The drag under way, its files asked of the drag's source (the owner of XdndSelection) as
// `text/uri-list`: no drag when no client owns it; no files when it does not answer within
// `delai_ms`; an empty list when it answers without a list of local files (a web link).
FichiersGlisses fichiers_glisses_x11(int delai_ms = 150);
// Journals "sous le curseur 200 ms après : <class>" from a thread of its own, 200 ms later.
void noter_sous_curseur_x11();

}  // namespace vireol
