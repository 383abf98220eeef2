// What the commands need of the shell, without the display: the pool for blocking work, the
// events, the managed states, the windows they open and the badge. The GTK shell fills it from
// its Application; the headless shell from its own loop. Copies share the same services (a copy
// is the "further handle" a task or a thread keeps).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "application_config/contexte.hpp"
#include "commun/evenements.hpp"
#include "commun/resultat.hpp"
#include "commun/resultat_pastille.hpp"
#include "coquille_commun/execution.hpp"

namespace vireol {

struct ServicesCommandes {
  // Runs the asynchronous commands and the blocking work. Lives as long as the process.
  PoolBloquant* pool = nullptr;
  // "vireol://progression", "vireol://fin" and the other events, from any thread.
  Emetteur emetteur;
  // Managed states registered at start-up (EtatOutils...).
  EtatsGeres* etats = nullptr;
  // Creates a window and gives it the focus; the shell's error text otherwise. Called from any
  // thread: the shell carries the work to its main loop and waits for it.
  std::function<Resultat<void, std::string>(const ConfigFenetre&)> ouvrir_fenetre =
      [](const ConfigFenetre&) { return Resultat<void, std::string>(echec(std::string("aucune fenêtre"))); };
  // Closes the window of a label when it exists (any thread; nothing when it does not).
  std::function<void(const std::string& label)> fermer_fenetre = [](const std::string&) {};
  // Shows a finished outcome on the badge at a screen position. Never fails.
  std::function<void(int32_t x, int32_t y, const ResultatPastille&)> montrer_pastille =
      [](int32_t, int32_t, const ResultatPastille&) {};
  // The badge page's dismissal of badge `id` (a click on its pill). Never fails.
  std::function<void(uint64_t id)> fermer_pastille = [](uint64_t) {};
};

}  // namespace vireol
