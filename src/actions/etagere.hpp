// The shelf window's place: at the right edge of the monitor under the pointer when created,
// and snapped to the nearer side edge of its monitor once a drag of the window ends. All in the
// shell's logical pixels; the margin is 12 physical pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vireol {

struct Rectangle {
  int x = 0, y = 0, largeur = 0, hauteur = 0;
  bool operator==(const Rectangle&) const = default;
};
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// 12 physical pixels in logical ones (at least 1).
int marge_etagere(int echelle);

// A new window of that size: at the right edge, centred vertically, kept inside.
Point place_etagere(const Rectangle& moniteur, int echelle, int largeur, int hauteur);

// The snapped place of a window on its monitor: the nearer side edge, its y kept inside. None
// when it is already there.
std::optional<Point> place_aimantee(const Rectangle& fenetre, const Rectangle& moniteur, int echelle);

// The snap after the user drags the shelf, on one timer of the main loop: every move or resize
// of the window arms it again; 250 ms after the last one, and every 250 ms while the physical
// button is down, it looks; once the button is up it snaps the window and stops.
inline constexpr std::chrono::milliseconds PAS_AIMANTAGE{250};

// Every port is required.
struct PortsAimantage {
  // Arms a timer that calls `rappel` every `periode` while it returns true; its id for
  // `desarmer`, never 0.
  std::function<uint64_t(std::chrono::milliseconds periode, std::function<bool()> rappel)> armer;
  std::function<void(uint64_t id)> desarmer;
  // The physical left button is down.
  std::function<bool()> bouton_enfonce;
  std::function<void()> aimanter;
};
// The required ports it lacks (see commun/ports.hpp).
std::string ports_absents(const PortsAimantage& ports);

class AimantageEtagere {
 public:
  // Stops the program when a required port is absent.
  explicit AimantageEtagere(PortsAimantage ports);
  ~AimantageEtagere() { arreter(); }
  AimantageEtagere(const AimantageEtagere&) = delete;
  AimantageEtagere& operator=(const AimantageEtagere&) = delete;

  // A move or a resize of the window: the timer starts again from now.
  void deplacee();
  // The pending snap, if any, is dropped.
  void arreter();

 private:
  PortsAimantage ports_;
  uint64_t minuterie_ = 0;
};

}  // namespace vireol
