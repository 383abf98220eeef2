// The clipboard through GTK (the CLIPBOARD selection), for the program's actions.
#pragma once

#include "actions/presse_papiers.hpp"

namespace vireol {

class Application;
struct TableActions;

// The clipboard port: the work is carried to the main loop and waited for. A clipboard
// manager is allowed to keep the content after the program quits.
PressePapiers presse_papiers_gtk(Application& app);

// Fills the entries copy, copyPath and openTerminal of the action table.
void remplir_actions_presse_papiers_terminal(Application& app, TableActions& actions);

}  // namespace vireol
