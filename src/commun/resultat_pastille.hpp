// A finished result shown at once on the badge, as the commands hand it to the wheel.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vireol {

// A finished result shown at once on the badge.
struct ResultatPastille {
  std::string nom;
  std::vector<std::string> sorties;
  std::optional<std::string> erreur;
  std::optional<std::string> resume;
  bool operator==(const ResultatPastille&) const = default;
};

}  // namespace vireol
