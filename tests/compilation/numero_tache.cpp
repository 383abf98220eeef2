// Compiled by the tests, never linked: a job number is made from an integer only by name, gives
// its integer back only through valeur(), and a job's context is made with its number; "no job"
// stands nowhere a job's number is expected, and the program's own headers name no "no job"
// number that could. Each of the VIREOL_* macros below puts in one of the mistakes the types stop.
#include <cstdint>

#include "binaires/annulation.hpp"
#include "binaires/executer.hpp"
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
  vireol::ContexteTache contexte{vireol::NumeroTache(vireol::aucune_tache)};
#endif
  return contexte.id();
}

// A job's program run under "no job" instead of the job's number.
bool programme_de_la_tache(vireol::ContexteTache& tache) {
#if defined(VIREOL_AUCUNE_POUR_NUMERO)
  return vireol::lancer_binaire(vireol::aucune_tache, "qpdf", {}, {}).ok();
#elif defined(VIREOL_HORS_TACHE_NOMME)
  return vireol::lancer_binaire(vireol::hors_tache, "qpdf", {}, {}).ok();
#else
  return vireol::lancer_binaire(tache.id(), "qpdf", {}, {}).ok();
#endif
}
