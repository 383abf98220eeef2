// Puts the launching code and the badge into the wheel thread's ports.
#pragma once

#include "glisser/fil_roue.hpp"
#include "glisser/lancement.hpp"

namespace vireol {

// Sets `preparer_demande` (with the ports' program presence), `lancer` and `montrer_pastille`.
void brancher_lancement(PortsRoue& roue, PortsLancement lancement);

}  // namespace vireol
