// Each ports record of the wheel area names the required ports it lacks, and the wiring stops
// on one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commun/ports_inertes.hpp"
#include "commun/ports_requis.hpp"
#include "glisser/branchement.hpp"
#include "glisser/demarrage_roue.hpp"
#include "glisser/fil_roue.hpp"
#include "glisser/flou.hpp"
#include "glisser/lancement.hpp"
#include "glisser/placement.hpp"
#include "monde_pastille.hpp"
#include "ports_roue_inertes.hpp"

namespace vireol {
namespace {

using tests::PortRetire;
using tests::verifier_ports_requis;

TEST(PortsRequis, Roue) {
  PortsRoue p = tests::ports_roue_inertes();
  // maintenant, preparer_demande and present are required although ports_roue_inertes does not set
  // them: they keep what PortsRoue itself gives them. A dotted name reaches into a nested record.
  verifier_ports_requis<PortsRoue>(
      "PortsRoue", p,
      {PORT_REQUIS(PortsRoue, maintenant), PORT_REQUIS(PortsRoue, curseur),
       PORT_REQUIS(PortsRoue, bouton_principal), PORT_REQUIS(PortsRoue, fichiers_glisses),
       PORT_REQUIS(PortsRoue, selection_explorateur), PORT_REQUIS(PortsRoue, montrer_roue),
       PORT_REQUIS(PortsRoue, cacher_roue), PORT_REQUIS(PortsRoue, mettre_a_jour_flou),
       PORT_REQUIS(PortsRoue, emetteur.fenetre), PORT_REQUIS(PortsRoue, lancer),
       PORT_REQUIS(PortsRoue, preparer_demande), PORT_REQUIS(PortsRoue, montrer_pastille),
       PORT_REQUIS(PortsRoue, present), PORT_OPTIONNEL(PortsRoue, journal_sous_curseur),
       PORT_OPTIONNEL(PortsRoue, drapeaux_changes), PORT_OPTIONNEL(PortsRoue, emetteur.tous)});

  // A record without its cursor stops the wiring of the wheel thread, by name.
  EXPECT_DEATH(
      {
        PortsRoue sans = tests::ports_roue_inertes();
        sans.curseur = nullptr;
        EtatPartageRoue partage;
        auto canal = creer_canal_roue();
        { auto fin = std::move(canal.expediteur); }  // a thread that did start ends at once
        demarrer_fil_roue(sans, partage, std::move(canal.recepteur), false).join();
      },
      "PortsRoue : port requis absent : curseur");
}

TEST(PortsRequis, LancementEtPastille) {
  tests::MondePastille m;
  // The copied functions still capture m, and compteurs still points into it, so m must outlive p.
  PortsLancement p = m.ports;
  // MondePastille fills only the pastille part of the record; this port and the next must hold
  // something callable, even if it does nothing, for the record to be complete.
  p.ouvrir_outil_en_fond = [](const std::string&, const std::vector<std::string>&, int32_t,
                              int32_t) {};
  p.lancer_action_en_fond = [](const std::string&, const std::vector<std::string>&, int32_t,
                               int32_t) {};
  using P = PortsLancement;
  // compteurs is a pointer and not a function, yet required like the rest: jobs and one-shot
  // badges share its numbers and its lock. Names are given from the outer record, hence
  // pastille.convertir in the message expected below.
  verifier_ports_requis<P>(
      "PortsLancement", p,
      {PORT_REQUIS(P, ouvrir_outil_en_fond), PORT_REQUIS(P, lancer_action_en_fond),
       PORT_REQUIS(P, pastille.emetteur.fenetre), PORT_REQUIS(P, pastille.placer_pastille),
       PORT_REQUIS(P, pastille.cacher_pastille), PORT_REQUIS(P, pastille.tirer_tache),
       PORT_REQUIS(P, pastille.convertir), PORT_REQUIS(P, pastille.executer_outil),
       PORT_REQUIS(P, pastille.selectionner_dans_explorateur), PORT_REQUIS(P, pastille.demarrer),
       PORT_REQUIS(P, pastille.dormir), PORT_REQUIS(P, pastille.compteurs),
       PORT_OPTIONNEL(P, pastille.emetteur.tous)});

  // Handed to the wheel without one of them, the wiring stops, by name.
  p.pastille.convertir = nullptr;
  // EXPECT_DEATH runs its block in a child process and looks for the pattern in that child's
  // stderr, so the stop does not end this test. The missing port is a nested one, and must be
  // named at the wiring, not found empty at the first conversion.
  EXPECT_DEATH(
      {
        PortsRoue roue = tests::ports_roue_inertes();
        brancher_lancement(roue, p);
      },
      "PortsLancement : port requis absent : pastille.convertir");
}

TEST(PortsRequis, Placement) {
  using P = PortsPlacement;
  // The last two entries are written out because flou and depot are whole optional layers, not
  // single functions: each entry empties its layer at once. Showing and hiding the wheel work
  // without either.
  verifier_ports_requis<P>("PortsPlacement", tests::placement_inerte(),
                           {PORT_REQUIS(P, existe),
                            PORT_REQUIS(P, deplacer),
                            PORT_REQUIS(P, montrer),
                            PORT_REQUIS(P, cacher),
                            PORT_REQUIS(P, echelle),
                            PORT_REQUIS(P, hauteur),
                            PORT_REQUIS(P, moniteur_en),
                            PORT_REQUIS(P, moniteur_principal),
                            PORT_REQUIS(P, mettre_a_jour_flou),
                            {"", [](P& r) { r.flou.reset(); }},
                            {"", [](P& r) { r.depot.reset(); }}});
}

TEST(PortsRequis, Flou) {
  using P = PortsFlou;
  P p;
  p.appliquer_decoupe = [](const DecoupeFlou&) {};
  // Only appliquer_decoupe had to be set above; maintenant and dormir are required too, but
  // PortsFlou brings its own.
  verifier_ports_requis<P>("PortsFlou", p,
                           {PORT_REQUIS(P, appliquer_decoupe), PORT_REQUIS(P, maintenant),
                            PORT_REQUIS(P, dormir), PORT_OPTIONNEL(P, demarrer)});
  // The layer is not made over ports without their clip.
  EtatFlou etat;
  ::unsetenv("VIREOL_FLOU");
  // The factory does return ports, so the stop comes from the clip they lack. VIREOL_FLOU is
  // removed first so that the result does not depend on the environment the tests are run from.
  EXPECT_DEATH(creer_calque_flou(etat, [] { return std::optional<PortsFlou>(PortsFlou{}); }),
               "PortsFlou : port requis absent : appliquer_decoupe");
}

TEST(PortsRequis, DemarrageRoue) {
  using P = PortsDemarrageRoue;
  // No inert helper is used for this record, so its fourteen ports are set here by hand, all of
  // them required. A new required port needs both a stub here and an entry in the list below.
  P p;
  p.reglages = [] { return nlohmann::json(); };
  p.appliquer_touches = [](const nlohmann::json&) {};
  p.ecouter = [](const std::string&, std::function<void(const std::string&)>) {};
  p.fenetre_roue = [] { return false; };
  p.ignorer_pointeur = [] {};
  p.creer_calque_depot = [](const ExpediteurRoue&) {};
  p.creer_calque_flou = [] { return false; };
  p.ecouter_clic_droit = [](const ExpediteurRoue&) {};
  p.demande_ligne_commande = [] { return std::vector<Demande>{}; };
  p.demarrer_crochet = [](const ExpediteurRoue&) {};
  // Answers true as if a thread had started; the receiver it was given is simply destroyed on
  // return.
  p.demarrer_fil = [](RecepteurRoue, bool) { return true; };
  p.position_lancement = [] { return PointEcran{}; };
  p.montrer_pastille = [](int32_t, int32_t, const ResultatPastille&) {};
  p.arreter = [](std::string_view) {};
  verifier_ports_requis<P>(
      "PortsDemarrageRoue", p,
      {PORT_REQUIS(P, reglages), PORT_REQUIS(P, appliquer_touches), PORT_REQUIS(P, ecouter),
       PORT_REQUIS(P, fenetre_roue), PORT_REQUIS(P, ignorer_pointeur),
       PORT_REQUIS(P, creer_calque_depot), PORT_REQUIS(P, creer_calque_flou),
       PORT_REQUIS(P, ecouter_clic_droit), PORT_REQUIS(P, demande_ligne_commande),
       PORT_REQUIS(P, demarrer_crochet), PORT_REQUIS(P, demarrer_fil),
       PORT_REQUIS(P, position_lancement), PORT_REQUIS(P, montrer_pastille),
       PORT_REQUIS(P, arreter)});
  // The start-up stops before its first step.
  p.arreter = nullptr;
  // The thirteen other stubs are still in place, so arreter is the one port that can be named.
  EXPECT_DEATH(demarrer_roue(p), "PortsDemarrageRoue : port requis absent : arreter");
}

}  // namespace
}  // namespace vireol
