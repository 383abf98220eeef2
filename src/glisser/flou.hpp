// The blur behind the wheel: the shape it shows (a circle behind the sectors, the card when the
// wheel has none, nothing when closed), the growth of a shape that appears, the switch that
// turns it off, and the blurred picture. The native side that applies the clip is a table of
// functions.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "commun/fil.hpp"
#include "glisser/modele.hpp"

namespace vireol {

enum class Contour : uint64_t { Aucune = 0, Cercle = 1, Carte = 2, Indefinie = 3 };

// The shape last applied: the card size (logical pixels) for `Carte`, and the scale it was
// applied at.
struct FormeFlou {
  Contour contour = Contour::Indefinie;
  double largeur = 0;
  double hauteur = 0;
  double echelle = 0;
  bool operator==(const FormeFlou&) const = default;
};

// The clip handed to the native layer, in pixels of the blur window (its side is the wheel's).
// `droite` and `bas` are exclusive; `rayon` is the card's corner diameter.
struct DecoupeFlou {
  Contour contour = Contour::Aucune;
  int32_t gauche = 0;
  int32_t haut = 0;
  int32_t droite = 0;
  int32_t bas = 0;
  int32_t rayon = 0;
  // The growth generation it belongs to: a clip that arrives once a newer one exists is stale.
  uint64_t generation = 0;
  bool operator==(const DecoupeFlou&) const = default;
};

using InstantFlou = std::chrono::steady_clock::time_point;

// The native layer and the time of the growth. `appliquer_decoupe` is required; `maintenant` and
// `dormir` are required and start as the real clock and sleep; `demarrer` is optional.
struct PortsFlou {
  // Shows the clip (none for `Aucune`); any thread, never waits.
  std::function<void(const DecoupeFlou&)> appliquer_decoupe;
  std::function<InstantFlou()> maintenant = [] { return std::chrono::steady_clock::now(); };
  // The program's sleep, cut short when it quits.
  std::function<void(std::chrono::milliseconds)> dormir = [](std::chrono::milliseconds d) {
    (void)fils_du_programme().dormir(d);
  };
  // Starts a thread (one of the program's set when unset); when none can be started the program
  // stops.
  std::function<void(std::function<void()>)> demarrer;
};
// The required ports it lacks (see commun/ports.hpp).
std::string ports_absents(const PortsFlou& ports);

// The card size before the page tells another, logical pixels.
inline constexpr double largeur_carte_initiale = 245;
inline constexpr double hauteur_carte_initiale = 120;

// The layer's state: one per process (`flou_du_processus`), others in tests.
struct EtatFlou {
  std::mutex verrou_forme;
  FormeFlou forme;
  std::atomic<uint64_t> generation{0};
  // Set once the native layer exists; nothing is drawn before.
  std::mutex verrou_ports;
  std::optional<PortsFlou> ports;
  // Where the card size comes from (the wheel page's last report).
  std::function<std::pair<double, double>()> taille_carte;
};

EtatFlou& flou_du_processus();

// Whether `VIREOL_FLOU` leaves the layer on: off only when its value, trimmed of white space, is
// exactly "0".
bool flou_demande(const char* valeur);

// Creates the layer unless `VIREOL_FLOU` turns it off: `creer` makes the native window and
// returns its ports, or nothing when it cannot. True when the layer exists. Main thread; a
// layer made again replaces the last. Ports without a required one stop the program.
bool creer_calque_flou(EtatFlou& etat, const std::function<std::optional<PortsFlou>()>& creer);

// The clip of a shape for a wheel window at that scale, the shape drawn at `facteur` of its size.
std::optional<DecoupeFlou> decoupe_forme(const FormeFlou& forme, double facteur);

// The clip of the shape last recorded at its full size, whatever its growth has reached; none
// before the first shape.
std::optional<DecoupeFlou> decoupe_entiere(EtatFlou& etat);

// Records the shape (with the scale it is applied at) and hands its clip to the layer, marked
// with `generation` (by default the current one).
void appliquer_forme(EtatFlou& etat, const FormeFlou& forme, double facteur,
                     std::optional<uint64_t> generation = std::nullopt);

// Whether no newer shape was asked since the clip was made. The native layer drops a stale clip,
// so a growth step that loses the race against a newer shape never shows after it.
bool decoupe_a_jour(const EtatFlou& etat, const DecoupeFlou& decoupe);

// Brings the clip in line with the wheel state at a display scale.
void mettre_a_jour_flou(EtatFlou& etat, const EtatRoue& roue, double echelle);

// The page reported a card size: the card shown, if any, takes it at once.
void carte_changee(EtatFlou& etat, double largeur, double hauteur);

// Blurs an image of 0xRRGGBB pixels, rows top to bottom, in place: three box passes across and
// three down, each `rayon` pixels either side, edges extended.
void flouter_image(std::vector<uint32_t>& pixels, int largeur, int hauteur, int rayon);

// A picture of 0xRRGGBB pixels, rows top to bottom.
struct ImageFlou {
  int largeur = 0;
  int hauteur = 0;
  std::vector<uint32_t> pixels;
  bool operator==(const ImageFlou&) const = default;
};

// The picture of a blurred square of side `taille` handed to the wheel page: one pixel in
// `pas` across and down (a blur is smooth at that spacing; the page scales it back up).
ImageFlou echantillonner(const std::vector<uint32_t>& pixels, int taille, int pas);

// The eased progress of the growth at p in [0, 1]: cubic-bezier(0.18, 0.82, 0.24, 1).
double progression_croissance(double p);

// The growth of a shape from 45 % to full size over 200 ms, in 16 ms steps; it ends early once
// the generation has moved on from `generation`.
void croissance_flou(EtatFlou& etat, FormeFlou forme, uint64_t generation);

}  // namespace vireol
