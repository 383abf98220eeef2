// SVG documents written as one-page vector PDF files: text stays text, set in subsets of the
// fonts it uses, and one SVG user unit becomes one PDF point. The renderer runs as a program of
// its own (moteurs/images/module_svg.hpp), confined like the external programs and limited in
// memory and time.
#pragma once

#include <cstdint>
#include <filesystem>

#include "commun/erreur.hpp"

namespace vireol {

// The renderer's limits: address space and processor time.
inline constexpr uint64_t limite_memoire_svg = 2ULL << 30;
inline constexpr uint32_t limite_temps_svg = 120;

// Converts the SVG file into the PDF file `sortie` (created or truncated; nothing is written
// on failure). The fonts are the system's and the user's, with the generic families mapped to
// serif "Times New Roman", sans-serif "Arial", cursive "Comic Sans MS", fantasy "Impact" and
// monospace "Courier New" (or the faces that the system declares compatible with them). The
// document reaches nothing outside itself: linked pictures and included files are not drawn.
// Errors: Io for the file system, NonPrisEnCharge "SVG illisible : …" when the document does
// not parse, "SVG vers PDF : …" when it cannot be rendered, "<nom> est trop grand pour être
// converti" when rendering it needs more than the renderer's limits.
ResultatVide svg_vers_pdf(uint64_t tache, const std::filesystem::path& svg,
                          const std::filesystem::path& sortie);

}  // namespace vireol
