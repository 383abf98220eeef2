// What a launch request turns into once its paths are known.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "glisser/modele.hpp"

namespace vireol {

namespace suite {
// Launch at once; `laisses` counts the given paths the request does not apply to.
struct Lancer {
  Lancement lancement;
  uint64_t laisses = 0;
  bool operator==(const Lancer&) const = default;
};
// Open the home wheel in keyboard mode on these paths.
struct OuvrirRoue {
  std::vector<std::string> fichiers;
  bool operator==(const OuvrirRoue&) const = default;
};
// A message for the badge; nothing starts.
struct Refus {
  std::string texte;
  bool operator==(const Refus&) const = default;
};
}  // namespace suite

using SuiteDemande = std::variant<suite::Lancer, suite::OuvrirRoue, suite::Refus>;

}  // namespace vireol
