// The command's ports name the required ones they lack, and the command stops on one.
#include <gtest/gtest.h>

#include "commun/ports_requis.hpp"
#include "lancement/lanceur.hpp"

namespace vireol {
namespace {

using tests::verifier_ports_requis;

TEST(PortsRequis, Lanceur) {
  using P = PortsLanceur;
  // The set starts complete, so that a port reported as absent is one that was removed on purpose.
  P p;
  p.dossier_courant = [] { return std::string("/"); };
  p.ecrire_sortie = [](const std::string&) {};
  p.ecrire_erreurs = [](const std::string&) {};
  p.maintenir_menu = [](bool) { return true; };
  p.remettre = [](const std::vector<std::string>&) { return true; };
  p.instance_lancee = [] { return false; };
  p.executer_programme_complet = [](std::span<const std::string>) { return std::string("non"); };
  // A port that becomes required has to be given a value above and an entry in this list.
  verifier_ports_requis<P>("PortsLanceur", p,
                           {PORT_REQUIS(P, dossier_courant), PORT_REQUIS(P, ecrire_sortie),
                            PORT_REQUIS(P, ecrire_erreurs), PORT_REQUIS(P, maintenir_menu),
                            PORT_REQUIS(P, remettre), PORT_REQUIS(P, instance_lancee),
                            PORT_REQUIS(P, executer_programme_complet)});
  // --version has nothing to hand over, yet the absent port still stops the command: the ports are
  // checked as a set, not at first use.
  p.remettre = nullptr;
  const std::vector<std::string> tous{"vireol", "--version"};
  // EXPECT_DEATH runs the call in a child process and matches the message on its error stream, so
  // the test process survives.
  EXPECT_DEATH(executer_commande(tous, p), "PortsLanceur : port requis absent : remettre");
}

}  // namespace
}  // namespace vireol
