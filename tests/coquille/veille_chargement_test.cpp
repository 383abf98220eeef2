#include <gtest/gtest.h>

#include "coquille_commun/veille_chargement.hpp"

namespace vireol {
namespace {

using namespace std::chrono_literals;
using E = EtapeChargement;
using R = Relance;

// Each step of a load: an event (none: the wait ran out, and the load is asked again in the
// way `relance` says), the wait the watch asks for after it (none: the timer stopped), and
// whether a load that ended now would be the page's.
struct Pas {
  std::optional<E> etape;
  std::optional<VeilleChargement::Duree> attente;
  bool a_jour;
  std::optional<R> relance = std::nullopt;
  bool au_travail = false;  // for a wait that ran out: the engine's processes worked during it
};

TEST(VeilleChargement, Deroulements) {
  const struct {
    const char* nom;
    std::vector<Pas> pas;
  } cas[] = {
      {"chargement normal",
       {{E::Demandee, 4s, false}, {E::Commencee, 4s, true}, {E::Engagee, 4s, true},
        {E::Avancee, 4s, true}, {E::Finie, std::nullopt, true}}},
      // Modules imported after the load event, media fetched later: no load to watch.
      {"ressources d'une page chargée",
       {{E::Demandee, 4s, false}, {E::Commencee, 4s, true}, {E::Finie, std::nullopt, true},
        {E::Avancee, std::nullopt, true}}},
      // Stuck after its commit: reloaded. The reload ends the stalled load before the new one
      // starts: that end is not the page's, and the watch goes on. The reload stalls the same
      // way: the page goes to a new web process. Each try waits twice as long.
      {"rechargée puis nouveau processus",
       {{E::Demandee, 4s, false}, {E::Commencee, 4s, true}, {E::Engagee, 4s, true},
        {std::nullopt, 8s, false, R::Recharger}, {E::Finie, 8s, false},
        {E::Commencee, 8s, true}, {E::Engagee, 8s, true},
        {std::nullopt, 16s, false, R::Redemarrer}, {E::Finie, 16s, false},
        {E::Demandee, 16s, false}, {E::Commencee, 16s, true}, {E::Engagee, 16s, true},
        {E::Finie, std::nullopt, true}}},
      // Never started: asked for anew; that try never starts either: a new web process, and
      // again each time, up to the ceiling; once it moves it keeps its own wait.
      {"jamais commencée",
       {{E::Demandee, 4s, false}, {std::nullopt, 8s, false, R::Demander}, {E::Demandee, 8s, false},
        {std::nullopt, 16s, false, R::Redemarrer}, {E::Demandee, 16s, false},
        {E::Commencee, 16s, true}, {std::nullopt, 20s, false, R::Redemarrer},
        {std::nullopt, 20s, false, R::Redemarrer}, {E::Commencee, 20s, true},
        {E::Avancee, 20s, true}, {E::Finie, std::nullopt, true}}},
      // A page that loaded goes back to a plain reload when a later load stalls.
      {"reprise après une fin",
       {{E::Demandee, 4s, false}, {E::Commencee, 4s, true}, {E::Engagee, 4s, true},
        {std::nullopt, 8s, false, R::Recharger}, {E::Commencee, 8s, true},
        {E::Finie, std::nullopt, true}, {E::Commencee, 8s, true}, {E::Engagee, 8s, true},
        {std::nullopt, 16s, false, R::Recharger}}},
      // Slow, not stuck: a web process launching for long under load works all the while. It is
      // waited for, with no try counted, up to the patience; then asked again. Each step of the
      // load gives the patience anew; an idle wait is a stuck load at once.
      {"processus au travail",
       {{E::Demandee, 4s, false}, {std::nullopt, 4s, false, R::Patienter, true},
        {std::nullopt, 4s, false, R::Patienter, true}, {E::Commencee, 4s, true},
        {std::nullopt, 4s, true, R::Patienter, true}, {std::nullopt, 4s, true, R::Patienter, true},
        {std::nullopt, 4s, true, R::Patienter, true}, {std::nullopt, 8s, false, R::Demander, true},
        {E::Demandee, 8s, false},
        {E::Commencee, 8s, true}, {std::nullopt, 8s, true, R::Patienter, true},
        {std::nullopt, 16s, false, R::Redemarrer, false}, {E::Demandee, 16s, false},
        {E::Commencee, 16s, true}, {E::Finie, std::nullopt, true}}},
      // A load the engine starts on its own once the page has loaded (a reload) is watched.
      {"nouvelle navigation",
       {{E::Demandee, 4s, false}, {E::Commencee, 4s, true}, {E::Finie, std::nullopt, true},
        {E::Commencee, 4s, true}}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    VeilleChargement veille(4s, 20s, 12s);
    for (std::size_t i = 0; i < c.pas.size(); ++i) {
      SCOPED_TRACE("pas " + std::to_string(i + 1));
      const auto& p = c.pas[i];
      if (p.etape) {
        EXPECT_EQ(veille.apres(*p.etape), p.attente);
      } else {
        auto e = veille.expiree(p.au_travail);
        EXPECT_EQ(e.attente, p.attente);
        EXPECT_EQ(e.relance, p.relance);
        EXPECT_TRUE(veille.active());
      }
      EXPECT_EQ(veille.chargement_a_jour(), p.a_jour);
    }
  }
}

}  // namespace
}  // namespace vireol
