// The update area's ports name the required ones they lack, and its start stops on one.
#include <gtest/gtest.h>

#include "commun/ports_requis.hpp"
#include "maj/etat.hpp"

namespace vireol {
namespace {

using tests::verifier_ports_requis;

TEST(PortsRequis, Maj) {
  using P = PortsMaj;
  P p;
  p.http = [](const RequeteHttp&, const RecepteurHttp&) -> Resultat<ReponseHttp, std::string> {
    return echec(std::string("hors ligne"));
  };
  p.actualiser_menu = [](const std::optional<std::string>&) {};
  p.emetteur.tous = [](const std::string&, const nlohmann::ordered_json&) { return true; };
  p.ouvrir_reglages = [] {};
  p.dossier_reception = []() -> Resultat<std::filesystem::path, std::string> {
    return std::filesystem::path("/tmp");
  };
  p.lancer = [](const std::filesystem::path&, const std::vector<std::string>&) {
    return Resultat<void, std::string>(Rien{});
  };
  p.terminer = [](int) {};
  verifier_ports_requis<P>(
      "PortsMaj", p,
      {PORT_REQUIS(P, http), PORT_REQUIS(P, actualiser_menu), PORT_REQUIS(P, emetteur.tous),
       PORT_REQUIS(P, ouvrir_reglages), PORT_REQUIS(P, dossier_reception), PORT_REQUIS(P, lancer),
       PORT_REQUIS(P, terminer), PORT_OPTIONNEL(P, heure), PORT_OPTIONNEL(P, emetteur.fenetre)});
  // The update thread is never started over such ports.
  p.terminer = nullptr;
  EtatsGeres etats;
  EXPECT_DEATH(demarrer_maj(etats, p), "PortsMaj : port requis absent : terminer");
}

}  // namespace
}  // namespace vireol
