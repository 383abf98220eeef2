// Where the program's command table meets the shell. Until the table exists, no own command is
// known and every call of one fails "Command <name> not found".
#include "application/application.hpp"

namespace vireol {

void enregistrer_etats_commandes(EtatsGeres&) {}

bool traiter_commande_programme(Application&, const Invocation&) { return false; }

}  // namespace vireol
