#include <gtest/gtest.h>

#include "coquille_commun/veille_chargement.hpp"

namespace vireol {
namespace {

using namespace std::chrono_literals;
using E = EtapeChargement;

// Each step of a load, and the wait the watch asks for after it (none: the timer stopped).
struct Pas {
  std::optional<E> etape;  // none: the wait ran out
  std::optional<VeilleChargement::Duree> attente;
};

TEST(VeilleChargement, Deroulements) {
  const struct {
    const char* nom;
    std::vector<Pas> pas;
  } cas[] = {
      {"chargement normal",
       {{E::Demandee, 4s}, {E::Avancee, 4s}, {E::Avancee, 4s}, {E::Finie, std::nullopt}}},
      // Modules imported after the load event, media fetched later: no load to watch.
      {"ressources d'une page chargée",
       {{E::Demandee, 4s}, {E::Finie, std::nullopt}, {E::Avancee, std::nullopt}}},
      // Stuck after its commit, then stuck again before it: each try waits twice as long, up
      // to the ceiling, and a try that moves keeps its own wait.
      {"bloqué puis repris",
       {{E::Demandee, 4s}, {E::Avancee, 4s}, {std::nullopt, 8s}, {E::Demandee, 8s},
        {std::nullopt, 16s}, {std::nullopt, 20s}, {std::nullopt, 20s}, {E::Avancee, 20s},
        {E::Finie, std::nullopt}}},
      // A load the engine starts on its own once the page has loaded (a reload) is watched.
      {"nouvelle navigation", {{E::Demandee, 4s}, {E::Finie, std::nullopt}, {E::Demandee, 4s}}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    VeilleChargement veille(4s, 20s);
    for (std::size_t i = 0; i < c.pas.size(); ++i) {
      SCOPED_TRACE("pas " + std::to_string(i + 1));
      const auto& p = c.pas[i];
      if (p.etape) {
        EXPECT_EQ(veille.apres(*p.etape), p.attente);
      } else {
        EXPECT_EQ(veille.expiree(), p.attente);
        EXPECT_TRUE(veille.active());
      }
    }
  }
}

}  // namespace
}  // namespace vireol
