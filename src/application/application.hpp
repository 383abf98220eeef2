// The program over the webview shell: the start function, the set-up that the shell calls once,
// the gate of the pages' calls with the shell commands they use, the settings window, and the
// services of neighbouring areas that the set-up and the tray call.
#pragma once

#include <atomic>

#include "commandes/services.hpp"

#include <optional>
#include <string>
#include <vector>

#include "acces/acces.hpp"
#include "coquille/coquille.hpp"

namespace vireol {

// The start function. `arguments`: the process's arguments, program path first. Exits the
// process for the menu switches (0 or 1), a start failure (101, one line on standard error) and
// the end of the event loop (its code); returns after a hand-over (the caller then ends with 0).
void lancer_application(const std::vector<std::string>& arguments);

// Set at start when this launch carries out its own request without being the resident
// instance (the request could not be handed over): no keyboard shortcut of its own, and the
// process ends once the request is done.
extern std::atomic<bool> LANCEMENT_PASSAGER;

// The set-up: tray menu, update item, tray icon, then the update machinery and the wheel. A
// tray failure stops the program ("Failed to setup app: …", exit code 101).
void preparer_application(Application& app);

// The update item of the tray menu (see plateau/plateau.hpp); callable from any thread.
void actualiser_menu_maj(Application& app, const std::optional<std::string>& version);

// The settings window: the open one shown, un-minimised and focused, or a new one. Any thread.
Resultat<Fenetre*, std::string> ouvrir_reglages(Application& app);
ConfigFenetre config_reglages();

// Every call of a page goes through the access table, then to the shell commands below or to
// the program's own commands.
void installer_gestionnaire(Application& app);

// The shell commands the pages use (window close, start_dragging, set_size, inner_size,
// scale_factor; webview_position and webview_size; event emit; dialog open), on the calling
// page's own window. False for a shell command that this shell does not implement.
bool executer_commande_coquille(Application& app, const Passage& passage, const Invocation& inv);

// Hooks filled by the areas that own them.
// The program's command table: its managed state, registered before any page can call...
void enregistrer_etats_commandes(EtatsGeres& etats);
// ...and its handler: false when no command has that name (the call then fails "Command <name>
// not found"), true when the command took the call and will reply.
bool traiter_commande_programme(Application& app, Invocation& inv);
// The shell's services as the commands see them (also used by the wheel's badge jobs).
const ServicesCommandes& services_commandes(Application& app);
// The update state and thread; the installation of a waiting update from the tray.
void demarrer_maj(Application& app);
void installer_depuis_menu(Application& app);
// The wheel: pause flag and listeners, the wheel channel, the second-launch watcher, this
// launch's own request, the wheel thread.
void demarrer_roue(Application& app);

}  // namespace vireol
