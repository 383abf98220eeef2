// The program's small native layers on GTK (X11): an override-redirect popup that is fully
// transparent, and the drop layer over the wheel built on one. Main thread only.
#pragma once

#include <string>

#include "commun/resultat.hpp"
#include "glisser/canal.hpp"
#include "glisser/placement.hpp"

typedef struct _GtkWidget GtkWidget;

namespace vireol {

// A popup window 1 by 1 at (0, 0), titled "Vireol", of WM_CLASS class `classe`, kept above,
// out of the task bar, taking the focus only when `prend_focus`, with an RGBA visual and fully
// transparent content. Realised, not shown. The error's text when it cannot be made.
Resultat<GtkWidget*, std::string> creer_fenetre_calque(const std::string& classe, bool prend_focus);

// The drop layer of class "VireolDepotRoue" under the wheel window `fenetre_roue`: a drag
// destination for `text/uri-list` whose events go to the wheel channel through `emetteur`.
// Journals its creation. Returns the layer's X11 window id; 0, and nothing made, when
// `fenetre_roue` is null or the layer cannot be made.
unsigned long creer_calque_depot(GtkWidget* fenetre_roue, ExpediteurRoue emetteur);

// The drop layer as the placement moves it: none when it was not made. It lies below the wheel
// window, within its shape.
std::optional<CalqueDepotPlace> calque_depot_place();

// Cuts the drop layer again to the shape of the wheel window `fenetre_roue`, once that has
// changed (nothing when the layer covers another).
void suivre_forme_roue_depot(GtkWidget* fenetre_roue);

}  // namespace vireol
