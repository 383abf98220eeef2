#include <gtest/gtest.h>

#include "coquille_commun/veille_chargement.hpp"

namespace vireol {
namespace {

using namespace std::chrono_literals;
using E = EtapeChargement;
using R = Relance;

// Each step of a load: an event (none: the wait ran out, and the load is asked again in the
// way `relance` says, without telling the watch again), the wait the watch asks for after it
// (none: the timer stopped), and whether a load that ended now would be the page's.
struct Pas {
  std::optional<E> etape;
  std::optional<VeilleChargement::Duree> attente;
  bool a_jour;
  std::optional<R> relance = std::nullopt;
  bool au_travail = false;  // for a wait that ran out: the engine's processes worked during it
};

struct Deroulement {
  const char* nom;
  VeilleChargement::Reglages reglages;
  std::vector<Pas> pas;
};

// The watch as the shell drives it: the engine's one process read as each wait begins, and
// again when it runs out, having worked half a second or not at all.
void derouler(const Deroulement& d) {
  SCOPED_TRACE(d.nom);
  VeilleChargement veille(d.reglages);
  uint64_t ms = 0;
  auto releve = [&ms] { return ReleveTravail{{.id = 10, .depart = 7, .ms = ms}}; };
  for (std::size_t i = 0; i < d.pas.size(); ++i) {
    SCOPED_TRACE("pas " + std::to_string(i + 1));
    const auto& p = d.pas[i];
    std::optional<VeilleChargement::Duree> attente;
    if (p.etape) {
      attente = veille.apres(*p.etape);
    } else {
      if (p.au_travail) ms += 500;
      auto e = veille.expiree(releve());
      attente = e.attente;
      EXPECT_EQ(e.relance, p.relance);
      EXPECT_EQ(e.travail, p.au_travail ? 500ms : 0ms);
      EXPECT_TRUE(veille.active());
    }
    EXPECT_EQ(attente, p.attente);
    if (attente) veille.debut_attente(releve());
    EXPECT_EQ(veille.chargement_a_jour(), p.a_jour);
  }
}

constexpr VeilleChargement::Reglages reglages{
    .delai = 4s, .plafond = 20s, .patience = 12s, .relance = 8s};

TEST(VeilleChargement, Deroulements) {
  const Deroulement cas[] = {
      {"chargement normal", reglages,
       {{E::Demandee, 4s, false}, {E::Commencee, 4s, true}, {E::Engagee, 4s, true},
        {E::Avancee, 4s, true}, {E::Finie, std::nullopt, true}}},
      // Modules imported after the load event, media fetched later: no load to watch.
      {"ressources d'une page chargée", reglages,
       {{E::Demandee, 4s, false}, {E::Commencee, 4s, true}, {E::Finie, std::nullopt, true},
        {E::Avancee, std::nullopt, true}}},
      // Stuck after its commit: reloaded. The reload ends the stalled load before the new one
      // starts: that end is not the page's, and the watch goes on. The reload stalls the same
      // way: the page goes to a new web process. Each try waits twice as long.
      {"rechargée puis nouveau processus", reglages,
       {{E::Demandee, 4s, false}, {E::Commencee, 4s, true}, {E::Engagee, 4s, true},
        {std::nullopt, 8s, false, R::Recharger}, {E::Finie, 8s, false},
        {E::Commencee, 8s, true}, {E::Engagee, 8s, true},
        {std::nullopt, 16s, false, R::Redemarrer}, {E::Finie, 16s, false},
        {E::Commencee, 16s, true}, {E::Engagee, 16s, true},
        {E::Finie, std::nullopt, true}}},
      // Never started: asked for anew; that try never starts either: a new web process, and
      // again each time, up to the ceiling; once it moves it keeps its own wait.
      {"jamais commencée", reglages,
       {{E::Demandee, 4s, false}, {std::nullopt, 8s, false, R::Demander},
        {std::nullopt, 16s, false, R::Redemarrer}, {E::Commencee, 16s, true},
        {std::nullopt, 20s, false, R::Redemarrer},
        {std::nullopt, 20s, false, R::Redemarrer}, {E::Commencee, 20s, true},
        {E::Avancee, 20s, true}, {E::Finie, std::nullopt, true}}},
      // A page that loaded goes back to a plain reload when a later load stalls.
      {"reprise après une fin", reglages,
       {{E::Demandee, 4s, false}, {E::Commencee, 4s, true}, {E::Engagee, 4s, true},
        {std::nullopt, 8s, false, R::Recharger}, {E::Commencee, 8s, true},
        {E::Finie, std::nullopt, true}, {E::Commencee, 8s, true}, {E::Engagee, 8s, true},
        {std::nullopt, 16s, false, R::Recharger}}},
      // Slow, not stuck: a web process launching for long under load works all the while. It is
      // waited for, with no try counted, up to the patience; then asked again. Each step of the
      // load gives the patience anew; an idle wait is a stuck load at once.
      {"processus au travail", reglages,
       {{E::Demandee, 4s, false}, {std::nullopt, 4s, false, R::Patienter, true},
        {E::Commencee, 4s, true},
        {std::nullopt, 4s, true, R::Patienter, true}, {std::nullopt, 4s, true, R::Patienter, true},
        {std::nullopt, 4s, true, R::Patienter, true}, {std::nullopt, 8s, false, R::Demander, true},
        {E::Commencee, 8s, true}, {std::nullopt, 8s, true, R::Patienter, true},
        {std::nullopt, 16s, false, R::Redemarrer, false}, {E::Commencee, 16s, true},
        {E::Finie, std::nullopt, true}}},
      // A patience that is no multiple of the wait: never waited past it (8 s of 10, not 12).
      {"patience entre deux attentes",
       {.delai = 4s, .plafond = 20s, .patience = 10s, .relance = 8s},
       {{E::Demandee, 4s, false}, {E::Commencee, 4s, true},
        {std::nullopt, 4s, true, R::Patienter, true}, {std::nullopt, 4s, true, R::Patienter, true},
        {std::nullopt, 8s, false, R::Demander, true}}},
      // Asked for and never started while the engine works (on something else): asked for again
      // each `relance`, no try counted (a stall then is asked for anew in the same process, not
      // in a new one), until the patience runs out.
      {"jamais commencée, processus au travail", reglages,
       {{E::Demandee, 4s, false}, {std::nullopt, 4s, false, R::Patienter, true},
        {std::nullopt, 4s, false, R::Demander, true}, {std::nullopt, 4s, false, R::Patienter, true},
        {std::nullopt, 8s, false, R::Demander, true}, {std::nullopt, 16s, false, R::Redemarrer},
        {E::Commencee, 16s, true}, {E::Finie, std::nullopt, true}}},
      {"jamais commencée puis au repos", reglages,
       {{E::Demandee, 4s, false}, {std::nullopt, 4s, false, R::Patienter, true},
        {std::nullopt, 4s, false, R::Demander, true}, {std::nullopt, 8s, false, R::Demander}}},
      // Waiting for its turn (another page's load under way): never asked for early; asked
      // for once the patience runs out, or at once when the engine rests.
      {"en attente de son tour", reglages,
       {{E::EnAttente, 4s, false}, {std::nullopt, 4s, false, R::Patienter, true},
        {std::nullopt, 4s, false, R::Patienter, true},
        {std::nullopt, 4s, false, R::Patienter, true},
        {std::nullopt, 8s, false, R::Demander, true}, {E::Commencee, 8s, true}}},
      // Once asked for so, it is asked for again early like any page.
      {"en attente, processus au repos", reglages,
       {{E::EnAttente, 4s, false}, {std::nullopt, 8s, false, R::Demander},
        {std::nullopt, 8s, false, R::Demander, true}}},
      // A load the engine starts on its own once the page has loaded (a reload) is watched.
      {"nouvelle navigation", reglages,
       {{E::Demandee, 4s, false}, {E::Commencee, 4s, true}, {E::Finie, std::nullopt, true},
        {E::Commencee, 4s, true}}},
  };
  for (const auto& c : cas) derouler(c);
}

// The engine's processes' work between two readings, process by process: one that ended in
// between (its time gone from the sum) counts for nothing and never makes the rest negative;
// one that started in between, or a new process given an old one's id, counts for all its time.
TEST(VeilleChargement, TravailEntreDeuxReleves) {
  using P = plateforme::TempsProcessus;
  const struct {
    const char* nom;
    ReleveTravail avant, apres;
    std::chrono::milliseconds travail;
  } cas[] = {
      {"au repos", {P{1, 5, 4000}, P{2, 6, 900}}, {P{1, 5, 4000}, P{2, 6, 900}}, 0ms},
      {"au travail", {P{1, 5, 4000}, P{2, 6, 900}}, {P{1, 5, 4250}, P{2, 6, 960}}, 310ms},
      {"processus fini, l'autre au repos", {P{1, 5, 4000}, P{2, 6, 900}}, {P{2, 6, 900}}, 0ms},
      {"processus fini, l'autre au travail", {P{1, 5, 4000}, P{2, 6, 900}}, {P{2, 6, 1020}}, 120ms},
      {"processus nouveau", {P{1, 5, 4000}}, {P{3, 9, 70}}, 70ms},
      {"même numéro, autre processus", {P{1, 5, 4000}}, {P{1, 8, 30}}, 30ms},
  };
  for (const auto& c : cas) EXPECT_EQ(travail_entre(c.avant, c.apres), c.travail) << c.nom;
}

// The web process ended during the wait: its time leaves the sum, which falls below the
// baseline. That is a process at rest (the wait runs out as stuck), never years of work that
// put the rescue off.
TEST(VeilleChargement, ReleveSousSaBase) {
  VeilleChargement veille(reglages);
  ASSERT_EQ(veille.apres(E::Demandee), 4s);
  veille.debut_attente({{.id = 10, .depart = 7, .ms = 6000}, {.id = 11, .depart = 7, .ms = 800}});
  const auto e =
      veille.expiree({{.id = 11, .depart = 7, .ms = 800}, {.id = 12, .depart = 9, .ms = 40}});
  EXPECT_EQ(e.travail, 40ms);
  EXPECT_EQ(e.relance, R::Demander);
}

}  // namespace
}  // namespace vireol
