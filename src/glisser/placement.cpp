/*
 * Computes where the wheel and the badge go and drives their windows through the ports. Each
 * placement finds the monitor under the point, scales the logical size to physical pixels, and
 * keeps the window on that monitor's usable area; the badge may then step aside for other windows.
 * Sums are widened and saturated, so extreme coordinates end at the limits of 32 bits instead of
 * overflowing. Nothing is kept between calls: the state lives in the windows and layers behind the
 * ports.
 */
#include "glisser/placement.hpp"
#include "commun/ports.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vireol {

namespace {

constexpr std::string_view roue = "roue";
constexpr std::string_view pastille = "pastille";

// Converting a double outside the range of int32_t is undefined behaviour, so limits and NaN are
// dealt with before the cast.
int32_t sature(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

int32_t arrondi(double v) { return sature(std::round(v)); }

int32_t somme(int64_t a, int64_t b) {
  int64_t s = a + b;
  return static_cast<int32_t>(std::clamp<int64_t>(s, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// `flou` and `depot` are not listed since a placement works without them.
std::string ports_absents(const PortsPlacement& p) {
  return ports_absents("PortsPlacement",
                       {VIREOL_PORT(p, existe), VIREOL_PORT(p, deplacer), VIREOL_PORT(p, montrer),
                        VIREOL_PORT(p, cacher), VIREOL_PORT(p, echelle), VIREOL_PORT(p, hauteur),
                        VIREOL_PORT(p, moniteur_en), VIREOL_PORT(p, moniteur_principal),
                        VIREOL_PORT(p, mettre_a_jour_flou)});
}

MoniteurPhysique moniteur_sous(const PortsPlacement& ports, int32_t x, int32_t y) {
  if (auto m = ports.moniteur_en(x, y)) return *m;
  if (auto m = ports.moniteur_principal()) return *m;
  return MoniteurPhysique{somme(x, -2000), somme(y, -2000), 4000, 4000, 1.0};
}

int32_t borner(int32_t c, int32_t s, int32_t m, uint32_t l) {
  // The furthest start that keeps the window whole, never before the span's own start. On a span
  // of 1920 from 0, a window of 300 asked at 1750 lands at 1620; on a span of 200 the limit would
  // be -100 and becomes 0.
  int64_t h = std::max<int64_t>(m, int64_t{m} + l - s);
  if (c < m) return m;
  return static_cast<int32_t>(std::min<int64_t>(c, h));
}

int32_t cote_roue_physique(double echelle) { return arrondi(cote_roue * echelle); }

std::optional<PlacementRoue> montrer_roue(const PortsPlacement& ports, const EtatRoue& etat,
                                          int32_t x, int32_t y) {
  if (!ports.existe(roue)) return std::nullopt;
  MoniteurPhysique m = moniteur_sous(ports, x, y);
  int32_t t = cote_roue_physique(m.echelle);
  int32_t gx = borner(somme(x, -(t / 2)), t, m.x, m.largeur);
  int32_t gy = borner(somme(y, -(t / 2)), t, m.y, m.hauteur);
  // The screen is read before the wheel moves over it, so the wheel never blurs itself (it may
  // still be shown, painting out of sight before it comes there).
  if (ports.flou) ports.flou->saisir(gx, gy, t);
  ports.deplacer(roue, gx, gy);
  ports.mettre_a_jour_flou(etat, m.echelle);
  ports.montrer(roue);
  // The layer goes above the wheel, so it comes after the wheel is shown, and it is cut to its
  // ellipse before it is placed.
  if (ports.depot) {
    ports.depot->decouper(Ellipse{0, 0, somme(t, 1), somme(t, 1)});
    ports.depot->placer(gx, gy, t);
  }
  return PlacementRoue{gx, gy, m.echelle};
}

void cacher_roue(const PortsPlacement& ports, const EtatRoue& etat) {
  // Hidden before the check on the window, so the drop layer does not stay on screen when the
  // wheel window no longer exists.
  if (ports.depot) ports.depot->cacher();
  if (!ports.existe(roue)) return;
  ports.cacher(roue);
  // No monitor is looked up when hiding: the window's own scale serves, or 1.0 when it has none.
  ports.mettre_a_jour_flou(etat, ports.echelle(roue).value_or(1.0));
}

double hauteur_pastille_placee(std::optional<double> hauteur) {
  double h = hauteur.value_or(hauteur_pastille);
  // `std::clamp` would let NaN through, and rounding would then make it a height of 0.
  if (std::isnan(h)) return hauteur_pastille;
  return std::clamp(h, hauteur_pastille, hauteur_pastille_max);
}

void placer_pastille(const PortsPlacement& ports, int32_t x, int32_t y,
                     const std::vector<RectanglePhysique>& a_eviter) {
  if (!ports.existe(pastille)) return;
  MoniteurPhysique m = moniteur_sous(ports, x, y);
  int32_t w = arrondi(largeur_pastille * m.echelle);
  int32_t h = arrondi(hauteur_pastille_placee(ports.hauteur(pastille)) * m.echelle);
  int32_t gx = borner(somme(x, -(w / 2)), w, m.x, m.largeur);
  int32_t gy = borner(somme(y, sature(std::trunc(ecart_pastille * m.echelle))), h, m.y, m.hauteur);
  // Only the height varies, `gx` being settled. Edges that merely touch do not count as covering,
  // and the sums are done in 64 bits.
  const auto couvre = [&](int32_t haut) {
    return std::any_of(a_eviter.begin(), a_eviter.end(), [&](const RectanglePhysique& r) {
      return int64_t{gx} < int64_t{r.x} + r.largeur && int64_t{r.x} < int64_t{gx} + w &&
             int64_t{haut} < int64_t{r.y} + r.hauteur && int64_t{r.y} < int64_t{haut} + h;
    });
  };
  if (couvre(gy)) {
    const int32_t marge = sature(std::trunc(marge_pastille * m.echelle));
    std::optional<int32_t> choisi;
    // Each window offers two places, below and above. For one at y 100, 200 high, with a badge of
    // 56 and a margin of 8, they are 308 and 36; a badge wanted at 150 takes 36, which is 114 away
    // against 158.
    for (const auto& r : a_eviter)
      for (const int64_t voulu : {int64_t{r.y} + r.hauteur + marge, int64_t{r.y} - marge - h}) {
        const int32_t haut = borner(somme(voulu, 0), h, m.y, m.hauteur);
        // A place that `borner` had to move does not fit on the monitor with its margin, and one
        // free of this window may still cover another. Both are dropped.
        if (haut != voulu || couvre(haut)) continue;
        // The comparison is strict, so on a tie the place found first stays.
        if (!choisi || std::abs(int64_t{haut} - gy) < std::abs(int64_t{*choisi} - gy))
          choisi = haut;
      }
    if (choisi) gy = *choisi;
  }
  ports.deplacer(pastille, gx, gy);
  ports.montrer(pastille);
}

void cacher_pastille(const PortsPlacement& ports) {
  if (ports.existe(pastille)) ports.cacher(pastille);
}

}  // namespace vireol
