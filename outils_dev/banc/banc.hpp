// The headless shell: runs the real command table with a loop of its own instead of the
// display's. One JSON object per line:
//   in:  {"n": 1, "fenetre": "outil-1", "commande": "infos", "args": {...}}
//   out: {"n": 1, "ok": value} or {"n": 1, "rejet": value};
//        {"evenement": name, "charge": payload, "fenetre": label or null} for every event;
//        {"fenetre_ouverte": {...}} for every window the commands open (none is shown);
//        {"fenetre_fermee": label} for every window they ask to close.
// At the end of the input it waits until every call has been answered.
#pragma once

#include <istream>
#include <ostream>

#include "commandes/services.hpp"

namespace vireol::banc {

// Over the tables filled by the caller (measurements, clipboard and terminal actions); the move
// and the share are filled here, with the bench's own dialogs. Returns the exit code (0).
int executer_banc(std::istream& entree, std::ostream& sortie, TablesCommandes& tables);

}  // namespace vireol::banc
