#include "glisser/branchement.hpp"

#include <memory>

namespace vireol {

void brancher_lancement(PortsRoue& roue, PortsLancement lancement) {
  auto ports = std::make_shared<const PortsLancement>(std::move(lancement));
  roue.preparer_demande = [present = roue.present](const Demande& demande,
                                                   const std::vector<std::string>& chemins) {
    return preparer_demande(demande, chemins, present);
  };
  roue.lancer = [ports](const Lancement& l, int32_t x, int32_t y, uint64_t laisses) {
    lancer(*ports, l, x, y, laisses);
  };
  roue.montrer_pastille = [ports](int32_t x, int32_t y, const ResultatPastille& r) {
    montrer_pastille(ports->pastille, x, y, r);
  };
}

}  // namespace vireol
