// Semantic versions: reading, printing and their order (major, minor and patch numbers, then the
// pre-release part; the build part is kept but never ordered).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireol {

struct VersionSemantique {
  std::uint64_t majeure = 0, mineure = 0, correctif = 0;
  std::vector<std::string> pre;    // pre-release identifiers (after "-")
  std::vector<std::string> build;  // build identifiers (after "+")
};

// "1.2.3", "1.2.3-beta.2+abc"; a leading "v" is dropped. None for anything else (missing or
// leading-zero numbers, empty identifiers, characters other than letters, digits and "-").
std::optional<VersionSemantique> lire_version(std::string_view texte);

// major.minor.patch, then "-" and the pre-release, then "+" and the build.
std::string texte_version(const VersionSemantique& v);

// Negative, zero or positive. A version with a pre-release comes before the same version without;
// identifiers compare numerically when both are numbers, numbers before other identifiers, and a
// shorter list that is a prefix of the other comes first. Build parts are ignored: "1.2.3+5" and
// "1.2.3" are the same release.
int comparer_versions(const VersionSemantique& a, const VersionSemantique& b);

}  // namespace vireol
