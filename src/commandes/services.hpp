// What the commands need of the shell, without the display: the pool for blocking work, the
// events, the managed states, the start-up tables, the windows they open and the badge. The GTK
// shell fills it from its Application; the headless shell from its own loop. Every port is
// required: the record is checked where it is installed (`ports_absents`). Copies share the same
// services (a copy is the "further handle" a task or a thread keeps).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "application_config/contexte.hpp"
#include "commandes/bloquantes.hpp"
#include "commandes/propositions.hpp"
#include "commun/evenements.hpp"
#include "commun/resultat.hpp"
#include "coquille_commun/execution.hpp"

namespace vireol {

// The tables the commands read, filled once at start-up before any page can call, then only
// read: the actions and the tool pages' measurements. The program's context owns them (the
// headless shell its own); the commands reach them through their services.
struct TablesCommandes {
  TableActions actions;
  MesuresBloquantes mesures;
};

struct ServicesCommandes {
  // Runs the asynchronous commands and the blocking work. Lives as long as the process.
  PoolBloquant* pool = nullptr;
  // "vireol://progression", "vireol://fin" and the other events, from any thread.
  Emetteur emetteur;
  // Managed states registered at start-up (EtatOutils...).
  EtatsGeres* etats = nullptr;
  // The start-up tables; they outlive the services.
  const TablesCommandes* tables = nullptr;
  // Creates a window and gives it the focus; the shell's error text otherwise. Called from any
  // thread: the shell carries the work to its main loop and waits for it.
  std::function<Resultat<void, std::string>(const ConfigFenetre&)> ouvrir_fenetre;
  // Closes the window of a label when it exists (any thread; nothing when it does not).
  std::function<void(const std::string& label)> fermer_fenetre;
  // The badge page's dismissal of badge `id` (a click on its pill). Never fails.
  std::function<void(uint64_t id)> fermer_pastille;
};

// "ServicesCommandes : port requis absent : <nom>, ..."; empty when the record is complete.
std::string ports_absents(const ServicesCommandes& services);

}  // namespace vireol
