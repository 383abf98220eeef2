// The actions' ports records name the required ports they lack, and an action handed a record
// without one stops.
#include <gtest/gtest.h>

#include "actions/deplacer.hpp"
#include "actions/etagere.hpp"
#include "actions/partage.hpp"
#include "commun/ports_requis.hpp"

namespace vireol {
namespace {

namespace fs = std::filesystem;
using tests::verifier_ports_requis;

// Fills a ports record, has verifier_ports_requis check it against a list of ports marked required
// or optional, then empties one required port and expects the action to die with a message naming
// the record and that port. EXPECT_DEATH runs the statement in a child process, so the test itself
// carries on afterwards.
TEST(PortsRequis, Deplacement) {
  using P = PortsDeplacement;
  P p;
  // The result is a success that holds no folder, which is distinct from an error.
  p.choisir_dossier = [](const std::optional<fs::path>&) {
    return ResultatV<std::optional<fs::path>>(std::optional<fs::path>{});
  };
  p.demander = [](const std::string&, const std::string&) { return ChoixConflit::Annuler; };
  p.annoncer = [](const nlohmann::ordered_json&) {};
  p.lancer = [](std::function<void()>) {};
  verifier_ports_requis<P>(
      "PortsDeplacement", p,
      {PORT_REQUIS(P, choisir_dossier), PORT_REQUIS(P, demander), PORT_REQUIS(P, annoncer),
       PORT_OPTIONNEL(P, lancer), PORT_OPTIONNEL(P, supprimer), PORT_OPTIONNEL(P, bloc_copie)});
  p.demander = nullptr;
  EXPECT_DEATH((void)deplacer_fichiers({"/tmp"}, p),
               "PortsDeplacement : port requis absent : demander");
}

TEST(PortsRequis, Partage) {
  using P = PortsPartage;
  P p;
  p.portail_present = [] { return false; };
  p.portail = [](const std::string&, const std::vector<fs::path>&) { return ResultatVide{}; };
  p.xdg_email = [](const std::vector<std::string>&) { return ResultatVide{}; };
  p.annoncer = [](const nlohmann::ordered_json&) {};
  // The function received is dropped, so no work handed to this launcher would run.
  p.lancer = [](std::function<void()>) {};
  verifier_ports_requis<P>(
      "PortsPartage", p,
      {PORT_REQUIS(P, portail_present), PORT_REQUIS(P, portail), PORT_REQUIS(P, xdg_email),
       PORT_REQUIS(P, annoncer), PORT_OPTIONNEL(P, lancer)});
  p.annoncer = nullptr;
  // A folder such as /tmp normally gets an ordinary refusal, so dying here shows that the ports
  // are checked before the files.
  EXPECT_DEATH((void)partager_fichiers({"/tmp"}, p),
               "PortsPartage : port requis absent : annoncer");
}

TEST(PortsRequis, Aimantage) {
  using P = PortsAimantage;
  // The record is filled by position: the lambdas must follow the order in which its fields are
  // declared.
  P p{[](std::chrono::milliseconds, std::function<bool()>) { return uint64_t{1}; },
      [](uint64_t) {}, [] { return false; }, [] {}};
  verifier_ports_requis<P>("PortsAimantage", p,
                           {PORT_REQUIS(P, armer), PORT_REQUIS(P, desarmer),
                            PORT_REQUIS(P, bouton_enfonce), PORT_REQUIS(P, aimanter)});
  p.aimanter = nullptr;
  // The check happens on construction. The braces matter, since AimantageEtagere(p) as a statement
  // would declare a new variable p.
  EXPECT_DEATH(AimantageEtagere{p}, "PortsAimantage : port requis absent : aimanter");
}

}  // namespace
}  // namespace vireol
