/*
 * Turns the text of a pause message into an atomic flag that other threads can read without a
 * lock.
 */
#include "glisser/pause.hpp"

namespace vireol {

std::atomic<bool> EN_PAUSE{false};

void ecoute_pause(std::string_view charge) {
  constexpr std::string_view blancs = " \t\n\r\f\v";
  auto debut = charge.find_first_not_of(blancs);
  auto fin = charge.find_last_not_of(blancs);
  // Blank text has no first character to keep, and `substr` would throw on `npos`; it becomes
  // empty and clears the flag.
  std::string_view nu = debut == std::string_view::npos ? std::string_view{}
                                                          : charge.substr(debut, fin - debut + 1);
  EN_PAUSE.store(nu == "true");
}

}  // namespace vireol
