// The desktop side of the move action: the GTK folder picker and conflict dialog, shown on the
// main loop while the move's worker waits for the answer.
#pragma once

#include <functional>

#include "actions/deplacer.hpp"

namespace vireol {

class Application;
struct TableActions;

// Runs a closure on the main loop without waiting for it.
using PosteurBoucleGtk = std::function<void(std::function<void()>)>;

// The picker "Déplacer vers" ("Déplacer ici", select-folder, opened in the start folder) and the
// warning "Déplacer" with "Remplacer", "Garder les deux", "Annuler" (closing it or Escape is
// "Annuler"). `annoncer` and `lancer` are left to the caller.
PortsDeplacement ports_deplacement_gtk(PosteurBoucleGtk poster);

// The text of the conflict question.
std::string texte_conflit(const std::string& nom, const std::string& dossier);

// Fills the action `move` of the action table (events through the application's emitter).
void remplir_action_deplacer(Application& app, TableActions& actions);

}  // namespace vireol
