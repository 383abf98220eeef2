// The wheel's start-up, once, on the main thread during the program's set-up: the keys of the
// settings, the pause flag, the three listeners, the wheel channel, the wheel window's layers,
// the second-launch watcher, this launch's own request, the keyboard thread and the wheel thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commun/resultat_pastille.hpp"
#include "glisser/canal.hpp"
#include "glisser/modele.hpp"
#include "instance/demande.hpp"

namespace vireol {

inline constexpr const char* EVENEMENT_ACTION = "vireol://action";

// What the start-up does in the world, one member a step. Every port is required.
struct PortsDemarrageRoue {
  // The settings in force as JSON (null when they cannot be encoded).
  std::function<nlohmann::json()> reglages;
  std::function<void(const nlohmann::json&)> appliquer_touches;
  // Registers a listener of an event emitted by the program (pages never reach it).
  std::function<void(const std::string& evenement, std::function<void(const std::string&)>)>
      ecouter;
  // Whether the window `roue` exists; then the three steps made on it.
  std::function<bool()> fenetre_roue;
  std::function<void()> ignorer_pointeur;
  std::function<void(const ExpediteurRoue&)> creer_calque_depot;
  std::function<bool()> creer_calque_flou;
  std::function<void(const ExpediteurRoue&)> ecouter_clic_droit;
  // This launch's own request, once per path it names (see `lire_demandes`).
  std::function<std::vector<Demande>()> demande_ligne_commande;
  std::function<void(const ExpediteurRoue&)> demarrer_crochet;
  // Starts the thread "vireol-roue"; false when it could not be started.
  std::function<bool(RecepteurRoue, bool flou)> demarrer_fil;
  // The listener of actions: where the last action was launched, and the badge.
  std::function<PointEcran()> position_lancement;
  std::function<void(int32_t x, int32_t y, const ResultatPastille&)> montrer_pastille;
  // Stops the program with that message.
  std::function<void(std::string_view)> arreter;
};

// The required ports it lacks (see commun/ports.hpp).
std::string ports_absents(const PortsDemarrageRoue& ports);

// The listeners' bodies. A payload that is not JSON is ignored.
void ecoute_reglages(const PortsDemarrageRoue& ports, std::string_view charge);
void ecoute_action(const PortsDemarrageRoue& ports, std::string_view charge);

// The start-up, in this order: keys, listeners ("vireol://reglages", "vireol://pause",
// "vireol://action"), channel, the window `roue` (pointer let through, drop layer, blur layer,
// journal "flou derrière la roue : true|false"), watcher, own request, keyboard thread, wheel
// thread ("fil de la roue" stops the program when it cannot start). A required port absent stops
// the program before the first step.
void demarrer_roue(PortsDemarrageRoue ports);

}  // namespace vireol
