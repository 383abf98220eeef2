// The wheel on the desktop: the window `roue` made to let the pointer through, its drop layer
// and its blur (the blurred backdrop handed to the page, the clip cut out of the window), and the ports through which the wheel thread and the badge place, show and hide the windows,
// read the pointer and journal the window under it.
#pragma once

#include "coquille/coquille.hpp"
#include "glisser/canal.hpp"
#include "glisser/fil_roue.hpp"
#include "glisser/pastille.hpp"

namespace vireol {

// The three steps of the start-up on the window `roue` (which must exist), main thread, once:
// the pointer passes through it; its drop layer (drag events go to the wheel channel through
// `emetteur`; its window id goes to `partage`); its blur (whether it was made). `partage`
// outlives the application.
void ignorer_pointeur_roue(Application& app);
// Cuts the wheel and badge windows to what their pages paint opaque, with or without a
// compositor (called by `ignorer_pointeur_roue`).
void suivre_composition_roue(Application& app);
void creer_depot_roue(Application& app, const ExpediteurRoue& emetteur, EtatPartageRoue& partage);
bool creer_flou_roue(Application& app);

// Fills the desktop ports: placing and hiding the wheel (each one ordered sequence that the
// wheel thread waits for on the main loop), the blur clip, the pointer, the journal's note of
// the window under it, and placing and hiding the badge (posted, never waited for: they are
// called under the badge lock).
void brancher_bureau_roue(Application& app, PortsRoue& roue, PortsPastille& pastille);

// A tool window, once made (main thread): while the badge shows, it is placed again whenever
// the window moves or is resized, so as not to cover it.
void suivre_fenetre_outil(Application& app, Fenetre& fenetre);

// The badge's dismissal by its page: `fermer_pastille` with the desktop's hiding of the badge.
void fermer_pastille_bureau(Application& app, uint64_t id);

}  // namespace vireol
