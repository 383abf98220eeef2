// Puts the launching code and the badge into the wheel thread's ports, over the job commands
// and the launch threads.
#pragma once

#include "commandes/services.hpp"
#include "glisser/fil_roue.hpp"
#include "glisser/lancement.hpp"

namespace vireol {

// The launch ports over the commands: the badge payloads through the services' events, the job
// commands under an id drawn from the job counter, and the launch threads whose failures show on
// this badge. `pastille` brings the badge window's placement, its hiding, the reveal, the thread
// start and the sleep.
PortsLancement ports_lancement(const ServicesCommandes& services, PortsPastille pastille);

// Sets `preparer_demande` (with the ports' program presence), `lancer` and `montrer_pastille`.
// Launch ports without a required one stop the program.
void brancher_lancement(PortsRoue& roue, PortsLancement lancement);

}  // namespace vireol
