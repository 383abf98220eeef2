// Putting the wheel and the badge on screen: the wheel centred on a point and kept on that
// point's monitor, the screen under it read for its blurred backdrop and the drop layer over it; the badge
// centred under a point. Every size is the page's logical size times the monitor's scale.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "glisser/fil_roue.hpp"
#include "glisser/modele.hpp"

namespace vireol {

// The monitor used for a placement: the part of it that windows may use (its work area), in
// physical pixels, and its scale (physical pixels per logical pixel).
struct MoniteurPhysique {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t largeur = 0;
  uint32_t hauteur = 0;
  double echelle = 1.0;
  bool operator==(const MoniteurPhysique&) const = default;
};

inline constexpr double cote_roue = 300;  // logical pixels
inline constexpr double largeur_pastille = 260;
inline constexpr double hauteur_pastille = 56;
// The badge grows with a message on two or three lines and the line of the files left aside
// (which may wrap too): its pill then needs up to this height.
inline constexpr double hauteur_pastille_max = 120;
inline constexpr double ecart_pastille = 44;  // below the point

// The elliptic region of a native layer, in its own pixels; `droite` and `bas` exclusive.
struct Ellipse {
  int32_t gauche = 0;
  int32_t haut = 0;
  int32_t droite = 0;
  int32_t bas = 0;
  bool operator==(const Ellipse&) const = default;
};

// The blur as placement sees it.
struct CalqueFlouPlace {
  // Reads the screen under the wheel's square before the wheel shows over it, and hands it
  // blurred to the wheel page.
  std::function<void(int32_t x, int32_t y, int32_t taille)> saisir = [](int32_t, int32_t,
                                                                       int32_t) {};
};

// The drop layer as placement sees it.
struct CalqueDepotPlace {
  // Input and bounding region.
  std::function<void(const Ellipse&)> decouper = [](const Ellipse&) {};
  // Shows the layer at (x, y), taille by taille, above the wheel window.
  std::function<void(int32_t x, int32_t y, int32_t taille)> placer = [](int32_t, int32_t,
                                                                       int32_t) {};
  std::function<void()> cacher = [] {};
};

// The window operations of the shell (windows by label, physical pixels) and the layers. A
// window that does not exist makes `existe` false; the other calls then are not made. Every
// function is required (none has a default: a forgotten one stops the program where the record
// is made, `ports_absents`); the layers `flou` and `depot` are optional (none when not made).
struct PortsPlacement {
  std::function<bool(std::string_view label)> existe;
  std::function<void(std::string_view label, int32_t x, int32_t y)> deplacer;
  std::function<void(std::string_view label)> montrer;
  std::function<void(std::string_view label)> cacher;
  std::function<std::optional<double>(std::string_view label)> echelle;
  // The window's height in logical pixels (the badge's follows its page).
  std::function<std::optional<double>(std::string_view label)> hauteur;
  std::function<std::optional<MoniteurPhysique>(int32_t x, int32_t y)> moniteur_en;
  std::function<std::optional<MoniteurPhysique>()> moniteur_principal;
  std::function<void(const EtatRoue&, double echelle)> mettre_a_jour_flou;
  std::optional<CalqueFlouPlace> flou;
  std::optional<CalqueDepotPlace> depot;
};

// The required ports it lacks (see commun/ports.hpp).
std::string ports_absents(const PortsPlacement& ports);

// The monitor that holds the point, else the primary one, else 4000 by 4000 centred on it.
MoniteurPhysique moniteur_sous(const PortsPlacement& ports, int32_t x, int32_t y);

// A coordinate c of a window of size s kept on the span [m, m + l): a window larger than the
// span is aligned on its start.
int32_t borner(int32_t c, int32_t s, int32_t m, uint32_t l);

// The wheel window's side at a scale: round(300 × echelle), saturated.
int32_t cote_roue_physique(double echelle);

std::optional<PlacementRoue> montrer_roue(const PortsPlacement& ports, const EtatRoue& etat,
                                          int32_t x, int32_t y);
void cacher_roue(const PortsPlacement& ports, const EtatRoue& etat);
// The badge's logical height as placed: the window's own, kept within 56 to 86.
double hauteur_pastille_placee(std::optional<double> hauteur);

// A window's place on screen, its frame included, in physical pixels.
struct RectanglePhysique {
  int32_t x = 0, y = 0;
  uint32_t largeur = 0, hauteur = 0;
};

// Between the badge and a window it makes way for (logical pixels).
inline constexpr double marge_pastille = 8;

// Centred under the point at its current height, kept whole on the monitor (placed again
// when the height changes). Where it would cover one of the windows `a_eviter` (the tool
// windows open, whose buttons it would hide), it goes just below or above them, whichever is
// nearer and free, still on the monitor; it stays under the point when neither is.
void placer_pastille(const PortsPlacement& ports, int32_t x, int32_t y,
                     const std::vector<RectanglePhysique>& a_eviter = {});
void cacher_pastille(const PortsPlacement& ports);

}  // namespace vireol
