// The number of a job, drawn from the job counter (commandes/taches.hpp) and handed to everything
// that works for the job: its context (contexte_tache.hpp), the program runners, the engines, the
// tools and the registry that cancels it (binaires/annulation.hpp). A type of its own so that no
// other number (a size, a count, a badge id) takes its place unseen: it is made from a number
// only by name, and gives its number back only through valeur(), where the raw number is what is
// wanted (an event's payload, a journal line). Ordered, so that it keys a std::map.
#pragma once

#include <compare>
#include <cstdint>

namespace vireol {

class NumeroTache {
 public:
  constexpr explicit NumeroTache(uint64_t valeur) : valeur_(valeur) {}

  constexpr uint64_t valeur() const { return valeur_; }

  friend constexpr auto operator<=>(const NumeroTache&, const NumeroTache&) = default;

 private:
  uint64_t valeur_;
};

// The job number of work done outside any job (start-up probes, a file's details): its programs
// are stopped only when everything stops. The job counter never draws it.
inline constexpr NumeroTache hors_tache{0};

}  // namespace vireol
