/*
 * Works out in whole logical pixels where the shelf window goes, and times the snap that follows a
 * drag. Both placement functions use the same margin and vertical clamp, so a new window and a
 * snapped one obey the same bounds. The timer class reaches the desktop through its ports alone.
 */
#include "actions/etagere.hpp"
#include "commun/ports.hpp"

#include <algorithm>
#include <utility>

namespace vireol {

// Integer division: scale 2 gives 6 and scale 5 gives 2; from 13 up the quotient is 0 and is
// raised to 1.
int marge_etagere(int echelle) { return std::max(1, 12 / std::max(1, echelle)); }

namespace {

int y_borne(int y, const Rectangle& m, int hauteur, int marge) {
  const int haut = m.y + marge;
  // A window too tall for the monitor would put this bound above the top one, which std::clamp
  // forbids; the two then coincide at the top margin.
  const int bas = std::max(haut, m.y + m.hauteur - hauteur - marge);
  return std::clamp(y, haut, bas);
}

}  // namespace

Point place_etagere(const Rectangle& m, int echelle, int largeur, int hauteur) {
  const int marge = marge_etagere(echelle);
  return {m.x + m.largeur - largeur - marge,
          y_borne(m.y + (m.hauteur - hauteur) / 2, m, hauteur, marge)};
}

std::optional<Point> place_aimantee(const Rectangle& f, const Rectangle& m, int echelle) {
  const int marge = marge_etagere(echelle);
  // Compared doubled, so halves are exact.
  const bool gauche = 2 * f.x + f.largeur < 2 * m.x + m.largeur;
  const Point p{gauche ? m.x + marge : m.x + m.largeur - f.largeur - marge,
                y_borne(f.y, m, f.hauteur, marge)};
  // Ends the cycle: a snap moves the window and arms the timer again, and that next pass finds
  // nothing to do.
  if (p == Point{f.x, f.y}) return std::nullopt;
  return p;
}

std::string ports_absents(const PortsAimantage& p) {
  return ports_absents("PortsAimantage", {VIREOL_PORT(p, armer), VIREOL_PORT(p, desarmer),
                                          VIREOL_PORT(p, bouton_enfonce), VIREOL_PORT(p, aimanter)});
}

AimantageEtagere::AimantageEtagere(PortsAimantage ports) : ports_(std::move(ports)) {
  exiger_ports(ports_absents(ports_));
}

void AimantageEtagere::deplacee() {
  arreter();
  minuterie_ = ports_.armer(PAS_AIMANTAGE, [this] {
    if (ports_.bouton_enfonce()) return true;
    // Cleared first: the snap moves the window, which arms a new timer.
    minuterie_ = 0;
    ports_.aimanter();
    return false;
  });
}

void AimantageEtagere::arreter() {
  if (minuterie_ != 0) ports_.desarmer(std::exchange(minuterie_, 0));
}

}  // namespace vireol
