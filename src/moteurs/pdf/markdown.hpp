// A Markdown document rebuilt from the word boxes of a PDF's pages, from their geometry
// alone: body size, headings ranked by size, bulleted and numbered items with their
// indentation, tables of aligned cells, paragraphs, and escapes of what Markdown would
// misread. A pure function: no file, no program.
#pragma once

#include <string>
#include <vector>

#include "moteurs/pdf/texte.hpp"

namespace vireol {

using Ligne = std::vector<Mot>;

// Whether a line may be a heading: at most 15 words, a height of at least 1.2 times the
// body size, and no list marker first.
bool est_titre(double corps, const Ligne& ligne);

// The Markdown of the document's pages of words (never fails; a line feed when empty).
std::string mots_en_markdown(const std::vector<std::vector<Mot>>& pages);

}  // namespace vireol
