// SVG documents written as one-page vector PDF files: text stays text, set in subsets of the
// fonts it uses, and one SVG user unit becomes one PDF point. The renderer runs as a program of
// its own (moteurs/images/module_svg.hpp), confined like the external programs and limited in
// memory and time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "binaires/localiser.hpp"
#include "commun/erreur.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// The renderer's limits: address space and processor time.
inline constexpr uint64_t limite_memoire_svg = 2ULL << 30;
inline constexpr uint32_t limite_temps_svg = 120;

// The renderer's run: its program and its limits, with no argument (the SVG goes in on its
// standard input).
Commande commande_rendu_svg();

// The renderer runs once at a time in the process, so that the conversions of several jobs
// never take more than one renderer's limit together. A conversion waits for the turn; a job
// cancelled while it waits ends with Io "tâche annulée", having run nothing.
using TourRenduSvg = std::unique_lock<std::timed_mutex>;
ResultatV<TourRenduSvg> attendre_tour_svg(NumeroTache tache);

// How many conversions are waiting for the turn now.
std::size_t rendus_svg_en_attente();

// Converts the SVG file into the PDF file `sortie` (created or truncated; nothing is written
// on failure). The fonts are the system's and the user's, with the generic families mapped to
// serif "Times New Roman", sans-serif "Arial", cursive "Comic Sans MS", fantasy "Impact" and
// monospace "Courier New" (or the faces that the system declares compatible with them). The
// document reaches nothing outside itself: linked pictures and included files are not drawn.
// Waits for the renderer's turn (above). Errors: Io for the file system, NonPrisEnCharge "SVG illisible : …" when the document does
// not parse, "SVG vers PDF : …" when it cannot be rendered, "<nom> est trop grand pour être
// converti" when rendering it needs more than the renderer's limits.
ResultatVide svg_vers_pdf(NumeroTache tache, const std::filesystem::path& svg,
                          const std::filesystem::path& sortie);

// The same document drawn as the PNG `sortie`, of its size at 96 pixels to the inch (as a browser
// shows it), its transparency kept; linked pictures and included files are left out as from the
// PDF. A document that does not parse or cannot be drawn is NonPrisEnCharge "<nom> n'est pas une
// image lisible" (the renderer's words go to the journal); one past the renderer's limits "<nom>
// est trop grand pour être converti".
ResultatVide svg_vers_png(NumeroTache tache, const std::filesystem::path& svg,
                          const std::filesystem::path& sortie);

}  // namespace vireol
