// SVG documents written as one-page vector PDF files in process: text stays text, set in
// subsets of the fonts it uses, and one SVG user unit becomes one PDF point.
#pragma once

#include <filesystem>
#include <memory>

#include "commun/erreur.hpp"

namespace vireol {

// The fonts that SVG text is set in: the system's and the user's font folders, with the
// generic families mapped to serif "Times New Roman", sans-serif "Arial", cursive
// "Comic Sans MS", fantasy "Impact" and monospace "Courier New" (or the faces that the
// system declares compatible with them).
class BasePolices;

// The one font database of the process, built on the first call (thread-safe) and shared
// afterwards; fonts installed later are seen only by the next run of the program.
std::shared_ptr<const BasePolices> base_polices();

// Converts the SVG file into the PDF file `sortie` (created or truncated; nothing is written
// on failure). Relative references are resolved from the SVG's folder; references that leave
// that folder, and network ones, are not followed. Errors: Io for the file system,
// NonPrisEnCharge "SVG illisible : …" when the document does not parse, "SVG vers PDF : …"
// when it cannot be rendered.
ResultatVide svg_vers_pdf(const std::filesystem::path& svg, const std::filesystem::path& sortie);

}  // namespace vireol
