// TEMPORAIRE: the page engine's words and lines, for the PDF conversion drafts.
#pragma once
#include <vector>

#include "moteurs/pdf/pages.hpp"
#include "moteurs/pdf/texte.hpp"

namespace vireol {
using Ligne = std::vector<Mot>;
}  // namespace vireol
