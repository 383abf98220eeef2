// The shelf window's place: at the right edge of the monitor under the pointer when created,
// and snapped to the nearer side edge of its monitor once a drag of the window ends. All in the
// shell's logical pixels; the margin is 12 physical pixels.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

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

// Counts the shelf window's moves and resizes; only the watcher of the latest one acts.
std::atomic<uint64_t>& GENERATION_GLISSEMENT();

// Every port is required.
struct PortsRelachement {
  std::function<void(std::chrono::milliseconds)> dormir;
  // The physical left button is down.
  std::function<bool()> bouton_enfonce;
  std::function<void()> aimanter;
};
// The required ports it lacks (see commun/ports.hpp).
std::string ports_absents(const PortsRelachement& ports);

// Every 250 ms: ends when a later move happened; waits while the button is down; then snaps.
// Stops the program when a required port is absent.
void attendre_relachement(const PortsRelachement& ports, uint64_t generation);

}  // namespace vireol
