// Filling the measurement table of the tool pages from the engines.
#pragma once

#include "commandes/bloquantes.hpp"

namespace vireol {

// Fills the table with the engines' measurements. Called once at start-up, before any page can
// call, by the program and by the headless shell alike.
void remplir_mesures_bloquantes(MesuresBloquantes& table);

}  // namespace vireol
