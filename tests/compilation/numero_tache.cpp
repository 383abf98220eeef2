// Compiled by the tests, never linked: a job number is made from an integer only by name, gives
// its integer back only through valeur(), and a job's context is made with its number. Each of
// the VIREOL_* macros below puts in one of the mistakes the type stops.
#include <cstdint>

#include "binaires/annulation.hpp"
#include "nommage/contexte_tache.hpp"

// An integer where a job number is expected.
bool annulee(uint64_t n) {
#ifdef VIREOL_ENTIER_POUR_NUMERO
  return vireol::tache_annulee(n);
#else
  return vireol::tache_annulee(vireol::NumeroTache(n));
#endif
}

// A job number where an integer is expected.
uint64_t valeur(vireol::NumeroTache tache) {
#ifdef VIREOL_NUMERO_POUR_ENTIER
  const uint64_t n = tache;
#else
  const uint64_t n = tache.valeur();
#endif
  return n;
}

// A job's context made without a number.
vireol::NumeroTache numero_du_contexte() {
#ifdef VIREOL_CONTEXTE_SANS_NUMERO
  vireol::ContexteTache contexte;
#else
  vireol::ContexteTache contexte(vireol::hors_tache);
#endif
  return contexte.id();
}
