// The command table: the commands the pages invoke by name. Synchronous ones run at once on
// the calling (main) thread; the others run as tasks of the pool and answer later.
#pragma once

#include <string_view>

#include "commandes/services.hpp"
#include "coquille_commun/execution.hpp"

namespace vireol {

// True when the name is one of the table's (exact bytes, whole name).
bool commande_connue(std::string_view nom);

// Handles one call of a page: true when the name is in the table (a synchronous command has
// replied when this returns; an asynchronous one will reply from its task, and `appel` has been
// moved from); false when it is not, and then nothing was sent and `appel` is untouched.
bool traiter_commande(const ServicesCommandes& services, Invocation& appel);

// The table as the shell's handler: a name not in the table is rejected with
// "Command <name> not found". Stops the program when `services` lacks a port (`ports_absents`).
GestionnaireCommandes gestionnaire_commandes(ServicesCommandes services);

}  // namespace vireol
