#include "actions/etagere.hpp"
#include "commun/ports.hpp"

#include <algorithm>

namespace vireol {

int marge_etagere(int echelle) { return std::max(1, 12 / std::max(1, echelle)); }

namespace {

int y_borne(int y, const Rectangle& m, int hauteur, int marge) {
  const int haut = m.y + marge;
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
  if (p == Point{f.x, f.y}) return std::nullopt;
  return p;
}

std::atomic<uint64_t>& GENERATION_GLISSEMENT() {
  static std::atomic<uint64_t> g{0};
  return g;
}

std::string ports_absents(const PortsRelachement& p) {
  return ports_absents("PortsRelachement", {VIREOL_PORT(p, dormir), VIREOL_PORT(p, bouton_enfonce),
                                            VIREOL_PORT(p, aimanter)});
}

void attendre_relachement(const PortsRelachement& ports, uint64_t generation) {
  exiger_ports(ports_absents(ports));
  for (;;) {
    ports.dormir(std::chrono::milliseconds(250));
    if (GENERATION_GLISSEMENT().load() != generation) return;
    if (ports.bouton_enfonce()) continue;
    ports.aimanter();
    return;
  }
}

}  // namespace vireol
