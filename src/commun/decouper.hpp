#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireol {

// The pieces of `texte` between the occurrences of `separateur`, in order. Every occurrence
// ends a piece, so empty pieces count; a text without the separator (empty included) is one piece.
std::vector<std::string> decouper_chaine(std::string_view texte, char separateur);

}  // namespace vireol
