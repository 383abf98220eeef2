// Services of the commands for tests: a real pool, replies collected at once, events recorded.
#pragma once

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commandes/services.hpp"
#include "coquille_commun/execution.hpp"

namespace vireol::tests {

struct EvenementNote {
  std::string nom;
  std::string charge;  // JSON text
};

class ServicesTest {
 public:
  ServicesTest() {
    services.pool = &pool;
    services.etats = &etats;
    services.tables = &tables;
    // No shell: no page hears a window's events, no window opens, and closing one or a badge
    // does nothing.
    services.emetteur.fenetre = [](const std::string&, const std::string&,
                                   const nlohmann::ordered_json&) { return true; };
    services.ouvrir_fenetre = [](const ConfigFenetre&) {
      return Resultat<void, std::string>(echec(std::string("aucune fenêtre")));
    };
    services.fermer_fenetre = [](const std::string&) {};
    services.fermer_pastille = [](uint64_t) {};
    services.emetteur.tous = [this](const std::string& nom, const nlohmann::ordered_json& c) {
      std::lock_guard verrou(m_);
      evenements_.push_back({nom, c.dump()});
      return true;
    };
  }

  std::vector<EvenementNote> evenements() const {
    std::lock_guard verrou(m_);
    return evenements_;
  }

  // A call whose reply envelope ({"ok": v} or {"rejet": v}) arrives in the future.
  struct Appel {
    Invocation invocation;
    std::shared_future<nlohmann::ordered_json> enveloppe;
  };
  static Appel appel(std::string commande, nlohmann::json args, std::string fenetre = "outil-9") {
    auto promesse = std::make_shared<std::promise<nlohmann::ordered_json>>();
    auto futur = promesse->get_future().share();
    RepondeurUnique r([promesse](const nlohmann::ordered_json& e) { promesse->set_value(e); },
                      [](std::function<void()> f) { f(); });
    return {Invocation{std::move(commande), std::move(args), std::move(fenetre), true, r}, futur};
  }

  PoolBloquant pool;
  EtatsGeres etats;
  // Empty unless a test fills them: their commands answer NonPrisEnCharge.
  TablesCommandes tables;
  ServicesCommandes services;

 private:
  mutable std::mutex m_;
  std::vector<EvenementNote> evenements_;
};

}  // namespace vireol::tests
