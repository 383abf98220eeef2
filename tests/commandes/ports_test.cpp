// The commands' services name the required ports they lack, and the headless shell's
// installation of the command table stops on one.
#include <gtest/gtest.h>

#include "commandes/table.hpp"
#include "commun/ports_requis.hpp"

namespace vireol {
namespace {

using tests::verifier_ports_requis;

TEST(PortsRequis, ServicesCommandes) {
  using P = ServicesCommandes;
  PoolBloquant pool;
  EtatsGeres etats;
  TablesCommandes tables;
  P p;
  p.pool = &pool;
  p.etats = &etats;
  p.tables = &tables;
  p.emetteur.tous = [](const std::string&, const nlohmann::ordered_json&) { return true; };
  p.emetteur.fenetre = [](const std::string&, const std::string&, const nlohmann::ordered_json&) {
    return true;
  };
  p.ouvrir_fenetre = [](const ConfigFenetre&) { return Resultat<void, std::string>(); };
  p.fermer_fenetre = [](const std::string&) {};
  p.fermer_pastille = [](uint64_t) {};
  verifier_ports_requis<P>(
      "ServicesCommandes", p,
      {PORT_REQUIS(P, pool), PORT_REQUIS(P, emetteur.tous), PORT_REQUIS(P, emetteur.fenetre),
       PORT_REQUIS(P, etats), PORT_REQUIS(P, tables), PORT_REQUIS(P, ouvrir_fenetre),
       PORT_REQUIS(P, fermer_fenetre), PORT_REQUIS(P, fermer_pastille)});
  // No page's call is ever served over such services.
  p.fermer_pastille = nullptr;
  EXPECT_DEATH(gestionnaire_commandes(p),
               "ServicesCommandes : port requis absent : fermer_pastille");
}

}  // namespace
}  // namespace vireol
