// The number of a job, drawn from the job counter (commandes/taches.hpp) and handed to everything
// that works for the job: its context (contexte_tache.hpp), the program runners, the engines, the
// tools and the registry that cancels it (binaires/annulation.hpp). A type of its own so that no
// other number (a size, a count, a badge id) takes its place unseen: it is made from a number
// only by name, and gives its number back only through valeur(), where the raw number is what is
// wanted (an event's payload, a journal line). Ordered, so that it keys a std::map.
//
// Work done outside any job (a file's details, what the whole process reads once) has no job
// number: its code names `aucune_tache`, a value of a type of its own that stands nowhere a job's
// number is expected, and makes its number from it by name, NumeroTache(aucune_tache). So code
// that works for a job cannot hand its programs "no job" in place of its own number by mistake.
#pragma once

#include <compare>
#include <cstdint>

namespace vireol {

// "No job": see above. Its programs are stopped only when everything stops.
struct AucuneTache {
  explicit constexpr AucuneTache() = default;
};
inline constexpr AucuneTache aucune_tache{};

class NumeroTache {
 public:
  constexpr explicit NumeroTache(uint64_t valeur) : valeur_(valeur) {}
  // The number of work outside any job: 0, which the job counter never draws.
  constexpr explicit NumeroTache(AucuneTache) : valeur_(0) {}

  constexpr uint64_t valeur() const { return valeur_; }

  friend constexpr auto operator<=>(const NumeroTache&, const NumeroTache&) = default;

 private:
  uint64_t valeur_;
};

}  // namespace vireol
