#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireol {

// The pieces of `texte` between the occurrences of `separateur`, in order. Every occurrence
// ends a piece, so empty pieces count; a text without the separator (empty included) is one piece.
std::vector<std::string> decouper_chaine(std::string_view texte, char separateur);

// `texte` with every occurrence of `de` replaced by `vers`, left to right, a replacement never
// searched again. An empty `de` changes nothing.
std::string remplacer_tout(std::string_view texte, std::string_view de, std::string_view vers);

}  // namespace vireol
