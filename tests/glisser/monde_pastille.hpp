// A recorded world for the badge: events, placements and hides go to one log; started threads
// wait in a queue until the test runs them; sleeping moves a fake clock.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "glisser/lancement.hpp"
#include "glisser/pastille.hpp"

namespace vireol::tests {

struct MondePastille {
  CompteursPastille compteurs;
  std::vector<std::string> log;
  std::vector<nlohmann::ordered_json> debuts, fins;
  std::deque<std::function<void()>> fils;  // started threads, not yet run
  std::chrono::milliseconds horloge{0};
  uint64_t prochaine_tache = 40;
  size_t fenetres_revelees = 0;  // what the reveal seam answers
  std::vector<std::string> revelations;
  // Outcome of the next job; the job records its call.
  std::function<SortiesTache()> issue = [] { return SortiesTache(ProduitsPastille{}); };
  PortsLancement ports;

  MondePastille() {
    auto& p = ports.pastille;
    p.compteurs = &compteurs;
    p.emetteur.fenetre = [this](const std::string& label, const std::string& nom,
                                const nlohmann::ordered_json& charge) {
      log.push_back(label + " " + nom);
      (nom == "pastille://debut" ? debuts : fins).push_back(charge);
      return true;
    };
    p.placer_pastille = [this](int32_t x, int32_t y) {
      log.push_back("placer " + std::to_string(x) + "," + std::to_string(y));
    };
    p.cacher_pastille = [this] { log.push_back("cacher @" + std::to_string(horloge.count())); };
    p.tirer_tache = [this] {
      log.push_back("tache " + std::to_string(prochaine_tache));
      return NumeroTache(prochaine_tache++);
    };
    p.convertir = [this](NumeroTache tache, const std::vector<std::string>& f, const std::string& c) {
      log.push_back("convertir " + std::to_string(tache.valeur()) + " " + nlohmann::json(f).dump() + " " + c);
      return issue();
    };
    p.executer_outil = [this](NumeroTache tache, const std::string& id,
                              const std::vector<std::string>& f, const nlohmann::json& o) {
      log.push_back("outil " + std::to_string(tache.valeur()) + " " + id + " " + nlohmann::json(f).dump() +
                    " " + o.dump());
      return issue();
    };
    p.selectionner_dans_explorateur = [this](const std::string& chemin) {
      revelations.push_back(chemin + " @" + std::to_string(horloge.count()));
      return ResultatV<size_t>(fenetres_revelees);
    };
    p.demarrer = [this](std::function<void()> f) {
      log.push_back("fil");
      fils.push_back(std::move(f));
    };
    p.dormir = [this](std::chrono::milliseconds d) { horloge += d; };
  }
  MondePastille(const MondePastille&) = delete;

  // Runs the oldest started thread (which may start others).
  void executer_suivant() {
    auto f = std::move(fils.front());
    fils.pop_front();
    f();
  }
  // Runs the newest started thread.
  void executer_dernier() {
    auto f = std::move(fils.back());
    fils.pop_back();
    f();
  }
  void executer_tout() {
    while (!fils.empty()) executer_suivant();
  }
  // The log entries since the previous call.
  std::vector<std::string> nouveau() {
    std::vector<std::string> r(log.begin() + static_cast<long>(lu), log.end());
    lu = log.size();
    return r;
  }
  size_t lu = 0;
};

}  // namespace vireol::tests
