// The shelf window and the `float` action, in the program.
#pragma once

#include <filesystem>
#include <vector>

#include "application_config/contexte.hpp"
#include "commandes/propositions.hpp"
#include "commun/erreur.hpp"

namespace vireol {

class Application;

// Label "etagere", "etagere.html", "Étagère", 132 × 160, no frame, not resizable, kept above,
// created hidden and shown without taking the focus (its tiles take it when clicked), no
// taskbar button.
ConfigFenetre config_etagere();

// Adds the existing items, then shows the shelf (created and placed when it does not exist)
// and sends it the list. "aucun fichier à garder" when the shelf stays empty.
ResultatVide etagere_ouvrir(Application& app, const std::vector<std::filesystem::path>& fichiers);

// Fills the entry `float` of the action table.
void remplir_action_etagere(Application& app, TableActions& actions);

// Once the event loop has ended and before the shell goes away: the pending snap of the shelf
// is dropped and its moves arm no timer any more.
void etagere_arreter_surveillance();

}  // namespace vireol
