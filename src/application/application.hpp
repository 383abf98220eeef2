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
#include "commun/fil.hpp"
#include "coquille/coquille.hpp"
#include "glisser/etat_partage.hpp"
#include "instance/instance.hpp"

namespace vireol {

// The program's process-wide state, in one place. `lancer_application` makes it before it
// decides what this launch is, keeps it until the process ends (once a thread has started it
// never returns: the process ends through _Exit), and hands it by reference to the areas that
// read or write it. Each member says which threads use it.
struct ContexteProgramme {
  // This process's instance event, when it owns it; set on the main thread before any other
  // thread starts (instance/instance.hpp).
  EtatInstance instance;
  // Set on the main thread before any other thread starts, when this launch carries out its
  // own request without being the resident instance (the request could not be handed over):
  // no keyboard shortcut of its own, and the process ends once the request is done.
  std::atomic<bool> passager{false};
  // The wheel's flags (written by the wheel thread; read by the keyboard and main threads) and
  // the drop layer's id (glisser/etat_partage.hpp).
  EtatPartageRoue roue;
  // The tables the commands read (actions, measurements): filled on the main thread by
  // `remplir_tables_commandes` once the application exists, before the services that point to
  // them are made; only read afterwards, from any thread.
  TablesCommandes tables;
  // The shell's services as the commands and the wheel's badge jobs see them: made once the
  // application exists, before its loop runs; only read afterwards, from any thread.
  std::optional<ServicesCommandes> services;
  // The wheel thread, ended by closing its channel: started by `demarrer_roue` (main thread),
  // stopped by `arreter_roue` once the event loop has returned. Last: were the context destroyed,
  // the thread would end before what it reads.
  FilArretable fil_roue;
  // The watcher of later launches' requests, woken through the instance event: started by
  // `demarrer_roue` when this process owns the event, stopped by `arreter_roue`.
  FilArretable fil_clic_droit;
};

// The start function. `arguments`: the process's arguments, program path first. Exits the
// process for the menu switches (0 or 1), a start failure (101, one line on standard error) and
// the end of the event loop (its code); returns after a hand-over (the caller then ends with 0).
void lancer_application(const std::vector<std::string>& arguments);

// The set-up: tray menu, update item, tray icon, then the update machinery and the wheel (with
// the state of `contexte`). A tray failure stops the program ("Failed to setup app: …", exit
// code 101).
void preparer_application(Application& app, ContexteProgramme& contexte);

// The update item of the tray menu (see plateau/plateau.hpp); callable from any thread.
void actualiser_menu_maj(Application& app, const std::optional<std::string>& version);

// The settings window: the open one shown, un-minimised and focused, or a new one. Any thread.
Resultat<Fenetre*, std::string> ouvrir_reglages(Application& app);
ConfigFenetre config_reglages();

// Every call of a page goes through the access table, then to the shell commands below or to
// the program's own commands, served with `services` (which must outlive the application).
// Stops the program when `services` lacks a port (`ports_absents`).
void installer_gestionnaire(Application& app, const ServicesCommandes& services);
// The same with services made for `app` over `tables` (which must outlive the application) and
// kept by its handler: a shell without the rest of the program (the shell's tests).
void installer_gestionnaire(Application& app, const TablesCommandes& tables);

// The shell commands the pages use (window close, start_dragging, set_size, inner_size,
// scale_factor; webview_position and webview_size; event emit; dialog open), on the calling
// page's own window. False for a shell command that this shell does not implement.
bool executer_commande_coquille(Application& app, const Passage& passage, const Invocation& inv);
// Their keys ("plugin:<group>|<command>"), in order: what the access table may grant.
std::vector<std::string> commandes_coquille_servies();

// Hooks filled by the areas that own them.
// The program's command table's managed state, registered before any page can call (its
// handler is `traiter_commande`, commandes/table.hpp).
void enregistrer_etats_commandes(EtatsGeres& etats);
// Fills the tables the commands read, in one place and in this order: the clipboard and
// terminal actions, float, move, share, then the engines' measurements. Called once on the main
// thread, before any page can call.
void remplir_tables_commandes(Application& app, TablesCommandes& tables);
// The shell's services as the commands see them (also used by the wheel's badge jobs), bound
// to `app` and to `tables`.
ServicesCommandes services_du_programme(Application& app, const TablesCommandes& tables);
// The update state and thread; the installation of a waiting update from the tray.
void demarrer_maj(Application& app);
void installer_depuis_menu(Application& app);
// The wheel: pause flag and listeners, the wheel channel, the second-launch watcher, this
// launch's own request, the wheel thread; over the state of `contexte`, whose services are made.
void demarrer_roue(Application& app, ContexteProgramme& contexte);
// Ends what demarrer_roue started: the wheel thread (its channel closed), the second-launch
// watcher and the keyboard thread, each woken and waited for; none starts after it.
void arreter_roue(ContexteProgramme& contexte);

}  // namespace vireol
