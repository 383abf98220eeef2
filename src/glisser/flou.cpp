/*
 * Turns the wheel's state into clips for a native blur layer, and blurs pictures for callers that
 * hold pixels. `mettre_a_jour_flou` and `carte_changee` compare the wanted shape with the recorded
 * one, move `generation` on, then apply the new shape at full size or through a growth on its own
 * thread. The counter is what ends an older growth, so it moves before the new shape is applied.
 * The shape and the ports have separate locks, held only to copy or store, never across a port
 * call. The picture functions share none of this state.
 */
#include "glisser/flou.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "commandes/corps.hpp"
#include "commun/ports.hpp"
#include "glisser/pastille.hpp"

namespace vireol {

namespace {

using namespace std::chrono_literals;

constexpr double rayon_cercle = 125.92;  // logical pixels, in the 300-unit wheel
// A diameter despite the name: at scale 1 the corners are quarter circles of radius 18.
constexpr double rayon_coins = 36;
constexpr double facteur_depart = 0.45;
constexpr auto pas_croissance = 16ms;
constexpr double duree_croissance_ms = 200;

// Rounds halves away from zero into the 32-bit range; not-a-number gives 0.
int32_t arrondi(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  // The bounds are tested before the cast because converting an out-of-range double to an integer
  // is undefined.
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// Makes a rounded edge exclusive; the largest value stays as it is, since adding one would
// overflow.
int32_t plus_un(int32_t v) { return v == std::numeric_limits<int32_t>::max() ? v : v + 1; }

FormeFlou lire_forme(EtatFlou& etat) {
  std::lock_guard verrou(etat.verrou_forme);
  return etat.forme;
}

// Returns a copy, so callers run the ports with the lock released.
std::optional<PortsFlou> lire_ports(EtatFlou& etat) {
  std::lock_guard verrou(etat.verrou_ports);
  return etat.ports;
}

std::pair<double, double> taille_carte(EtatFlou& etat) {
  if (etat.taille_carte) return etat.taille_carte();
  return {largeur_carte_initiale, hauteur_carte_initiale};
}

bool visible(Contour c) { return c == Contour::Cercle || c == Contour::Carte; }

// Applies the shape at 45 % and starts its growth.
void faire_croitre(EtatFlou& etat, const FormeFlou& forme, uint64_t generation) {
  appliquer_forme(etat, forme, facteur_depart, generation);
  auto ports = lire_ports(etat);
  if (!ports) return;
  auto demarrer = ports->demarrer ? ports->demarrer : lancer_fil_pastille;
  // The shape is copied but `etat` is held by reference, so it must outlive the growth.
  demarrer([&etat, forme, generation] { croissance_flou(etat, forme, generation); });
}

// One coordinate of a cubic Bézier curve from 0 to 1 with control values `p1` and `p2`. Here `x`
// is the curve's parameter, not its abscissa.
double bezier(double x, double p1, double p2) {
  double u = 1 - x;
  return 3 * u * u * x * p1 + 3 * u * x * x * p2 + x * x * x;
}

}  // namespace

EtatFlou& flou_du_processus() {
  // Allocated once and never deleted, so growth threads and the card-size callback still find it
  // while the process exits.
  static EtatFlou* etat = [] {
    auto* e = new EtatFlou;
    e->taille_carte = [] {
      auto t = taille_carte_roue_actuelle();
      return t ? std::pair{t->largeur, t->hauteur}
               : std::pair{largeur_carte_initiale, hauteur_carte_initiale};
    };
    suivre_taille_carte_roue([e](double l, double h) { carte_changee(*e, l, h); });
    return e;
  }();
  return *etat;
}

bool flou_demande(const char* valeur) {
  // Unset or blank leaves the layer on, and so do "00" and "false"; " 0 " turns it off.
  if (!valeur) return true;
  std::string_view v = valeur;
  constexpr std::string_view blancs = " \t\n\r\f\v";
  auto debut = v.find_first_not_of(blancs);
  if (debut == std::string_view::npos) return true;
  v = v.substr(debut, v.find_last_not_of(blancs) - debut + 1);
  return v != "0";
}

std::string ports_absents(const PortsFlou& p) {
  return ports_absents("PortsFlou", {VIREOL_PORT(p, appliquer_decoupe), VIREOL_PORT(p, maintenant),
                                     VIREOL_PORT(p, dormir)});
}

bool creer_calque_flou(EtatFlou& etat, const std::function<std::optional<PortsFlou>()>& creer) {
  if (!flou_demande(std::getenv("VIREOL_FLOU"))) return false;
  auto ports = creer();
  if (!ports) return false;
  // The last layer made serves (a process makes one; a test, one for each shell it starts).
  exiger_ports(ports_absents(*ports));
  std::lock_guard verrou(etat.verrou_ports);
  etat.ports = std::move(*ports);
  return true;
}

std::optional<DecoupeFlou> decoupe_forme(const FormeFlou& forme, double facteur) {
  // No clip means there is nothing to apply, whereas the empty clip returned for `Aucune` is
  // applied and hides the layer.
  if (forme.contour == Contour::Indefinie) return std::nullopt;
  if (forme.contour == Contour::Aucune) return DecoupeFlou{};
  // The centre comes from the rounded window side and ignores `facteur`, so a growing shape
  // spreads from the middle. A full circle at scale 1 has centre 150 and radius 125.92, hence
  // edges 24 and 277; at 0.45 the radius is 56.664 and the edges are 93 and 208.
  int32_t t = arrondi(300 * forme.echelle);
  double c = t * 0.5;
  double s = forme.echelle * facteur;
  DecoupeFlou d;
  d.contour = forme.contour;
  if (forme.contour == Contour::Cercle) {
    double r = rayon_cercle * s;
    d.gauche = d.haut = arrondi(c - r);
    d.droite = d.bas = plus_un(arrondi(c + r));
  } else {
    double w = forme.largeur * s * 0.5;
    double h = forme.hauteur * s * 0.5;
    d.gauche = arrondi(c - w);
    d.haut = arrondi(c - h);
    d.droite = plus_un(arrondi(c + w));
    d.bas = plus_un(arrondi(c + h));
    d.rayon = arrondi(rayon_coins * s);
  }
  return d;
}

std::optional<DecoupeFlou> decoupe_entiere(EtatFlou& etat) {
  FormeFlou forme;
  {
    std::lock_guard verrou(etat.verrou_forme);
    forme = etat.forme;
  }
  return decoupe_forme(forme, 1);
}

void appliquer_forme(EtatFlou& etat, const FormeFlou& forme, double facteur,
                     std::optional<uint64_t> generation) {
  // Without an explicit generation the clip takes the current one, so callers must have moved the
  // counter on first.
  uint64_t g = generation ? *generation : etat.generation.load();
  {
    std::lock_guard verrou(etat.verrou_forme);
    // The full shape is recorded, without `facteur`, so during a growth later updates compare
    // against its target and do not restart it.
    etat.forme = forme;
  }
  auto ports = lire_ports(etat);
  if (!ports) return;
  if (auto d = decoupe_forme(forme, facteur)) {
    d->generation = g;
    ports->appliquer_decoupe(*d);
  }
}

bool decoupe_a_jour(const EtatFlou& etat, const DecoupeFlou& decoupe) {
  return etat.generation.load() == decoupe.generation;
}

void mettre_a_jour_flou(EtatFlou& etat, const EtatRoue& roue, double echelle) {
  if (!roue.flou) return;
  FormeFlou voulue;
  voulue.echelle = echelle;
  // An open wheel that is not ready yet counts as closed; the growth waits for `pret`.
  if (roue.ouverte && roue.pret) {
    if (!roue.secteurs.empty()) {
      voulue.contour = Contour::Cercle;
    } else {
      voulue.contour = Contour::Carte;
      std::tie(voulue.largeur, voulue.hauteur) = taille_carte(etat);
    }
  } else {
    voulue.contour = Contour::Aucune;
  }

  FormeFlou actuelle = lire_forme(etat);
  // With no shape recorded yet, `Aucune` is applied directly to hide the layer, and a visible
  // shape grows as if from a closed wheel.
  if (actuelle.contour == Contour::Indefinie) {
    uint64_t g = etat.generation.fetch_add(1) + 1;
    if (voulue.contour == Contour::Aucune)
      appliquer_forme(etat, voulue, 1);
    else
      faire_croitre(etat, voulue, g);
    return;
  }
  if (actuelle.contour == voulue.contour) {
    if (voulue.contour == Contour::Carte) {
      if (actuelle.largeur == voulue.largeur && actuelle.hauteur == voulue.hauteur &&
          actuelle.echelle == voulue.echelle)
        return;
      // A card that changes size or scale while shown jumps to its new full size; moving the
      // counter also stops a growth still aiming at the old size.
      etat.generation.fetch_add(1);
      appliquer_forme(etat, voulue, 1);
      return;
    }
    if (actuelle.echelle == voulue.echelle) return;
  }
  uint64_t g = etat.generation.fetch_add(1) + 1;
  // Only a shape appearing from nothing grows. Switching between circle and card, closing, or
  // changing the circle's scale takes effect in one step.
  if (actuelle.contour == Contour::Aucune && visible(voulue.contour))
    faire_croitre(etat, voulue, g);
  else
    appliquer_forme(etat, voulue, 1);
}

void carte_changee(EtatFlou& etat, double largeur, double hauteur) {
  if (!std::isfinite(largeur) || !std::isfinite(hauteur) || largeur <= 0 || hauteur <= 0) return;
  FormeFlou actuelle = lire_forme(etat);
  // A size reported while no card is shown needs no work here: `taille_carte` is asked again when
  // a card is wanted.
  if (actuelle.contour != Contour::Carte) return;
  etat.generation.fetch_add(1);
  actuelle.largeur = largeur;
  actuelle.hauteur = hauteur;
  appliquer_forme(etat, actuelle, 1);
}

namespace {

// One box pass over `n` values spaced `pas` apart, starting at `debut`, the three channels at
// once: each value becomes the rounded mean of the values `rayon` either side of it, edges
// repeated. `ligne` holds the values with the edges repeated beyond them, `moyenne` the rounded
// mean of each possible sum.
void passe_boite(std::vector<uint32_t>& pixels, size_t debut, size_t pas, int n, int rayon,
                 std::vector<uint32_t>& ligne, const std::vector<uint8_t>& moyenne) {
  // One cell more than the radius on each side, so the slide after the last value still reads
  // inside `ligne`. With radius 1, the values 10, 20, 60 have window sums 40, 90, 140 and become
  // 13, 30, 47. `n` must be at least 1.
  size_t bord = static_cast<size_t>(rayon) + 1;
  ligne.resize(n + 2 * bord);
  std::fill_n(ligne.begin(), bord, pixels[debut]);
  for (int i = 0; i < n; ++i) ligne[bord + i] = pixels[debut + i * pas];
  std::fill_n(ligne.begin() + bord + n, bord, pixels[debut + (n - 1) * pas]);
  // The window of value i spans ligne[i + 1] to ligne[i + 2 * rayon + 1].
  uint32_t r = 0, v = 0, b = 0;
  for (size_t k = 1; k <= 2 * static_cast<size_t>(rayon) + 1; ++k) {
    r += ligne[k] >> 16 & 0xff;
    v += ligne[k] >> 8 & 0xff;
    b += ligne[k] & 0xff;
  }
  for (int i = 0; i < n; ++i) {
    auto& p = pixels[debut + i * pas];
    p = (p & 0xff000000u) | uint32_t{moyenne[r]} << 16 | uint32_t{moyenne[v]} << 8 | moyenne[b];
    // The sums slide by one cell, so the cost per value does not depend on the radius. They read
    // from `ligne`, since `pixels` is already being overwritten. Adding before subtracting keeps
    // the unsigned sums from wrapping.
    uint32_t entre = ligne[i + 2 * bord], sort = ligne[i + 1];
    r = r + (entre >> 16 & 0xff) - (sort >> 16 & 0xff);
    v = v + (entre >> 8 & 0xff) - (sort >> 8 & 0xff);
    b = b + (entre & 0xff) - (sort & 0xff);
  }
}

}  // namespace

void flouter_image(std::vector<uint32_t>& pixels, int largeur, int hauteur, int rayon) {
  if (largeur <= 0 || hauteur <= 0 || rayon <= 0 ||
      pixels.size() < static_cast<size_t>(largeur) * hauteur)
    return;
  size_t fenetre = 2 * static_cast<size_t>(rayon) + 1;
  // The largest sum is 255 times the window, hence the extra entry; its mean is 255 and fits a
  // byte. The table replaces three divisions per pixel.
  std::vector<uint8_t> moyenne(255 * fenetre + 1);
  for (size_t somme = 0; somme < moyenne.size(); ++somme)
    moyenne[somme] = static_cast<uint8_t>((somme + fenetre / 2) / fenetre);
  std::vector<uint32_t> ligne;
  for (int passe = 0; passe < 3; ++passe) {
    for (int y = 0; y < hauteur; ++y)
      passe_boite(pixels, static_cast<size_t>(y) * largeur, 1, largeur, rayon, ligne, moyenne);
    for (int x = 0; x < largeur; ++x)
      passe_boite(pixels, x, largeur, hauteur, rayon, ligne, moyenne);
  }
}

ImageFlou echantillonner(const std::vector<uint32_t>& pixels, int taille, int pas) {
  ImageFlou image;
  if (taille <= 0 || pas <= 0 || pixels.size() < static_cast<size_t>(taille) * taille) return image;
  // Rounded up so the last partial step still gives a sample: side 10 with step 4 reads positions
  // 0, 4 and 8.
  image.largeur = image.hauteur = (taille + pas - 1) / pas;
  image.pixels.reserve(static_cast<size_t>(image.largeur) * image.hauteur);
  for (int j = 0; j < image.hauteur; ++j)
    for (int i = 0; i < image.largeur; ++i)
      image.pixels.push_back(pixels[static_cast<size_t>(j) * pas * taille + static_cast<size_t>(i) * pas]);
  return image;
}

double progression_croissance(double p) {
  // Finds by halving the parameter whose abscissa is `p`, then returns its ordinate. This works
  // because the abscissa rises steadily with the parameter. At p = 0.5 the result is about 0.945,
  // so halfway through the growth the shape is already near 97 % of its size.
  double bas = 0, haut = 1;
  for (int i = 0; i < 40; ++i) {
    double milieu = (bas + haut) * 0.5;
    if (bezier(milieu, 0.18, 0.24) >= p)
      haut = milieu;
    else
      bas = milieu;
  }
  return bezier((bas + haut) * 0.5, 0.82, 1);
}

void croissance_flou(EtatFlou& etat, FormeFlou forme, uint64_t generation) {
  auto ports = lire_ports(etat);
  if (!ports) return;
  auto debut = ports->maintenant();
  for (;;) {
    ports->dormir(pas_croissance);
    // Checked after the sleep, when a newer shape is most likely to have come in; the generation
    // stamped on the clip covers a change after this check.
    if (etat.generation.load() != generation) return;
    // Progress follows the clock and not a count of steps, so late wake-ups skip sizes without
    // lengthening the growth, and a sleep cut short cannot make it run ahead.
    double t = std::chrono::duration<double, std::milli>(ports->maintenant() - debut).count();
    if (t >= duree_croissance_ms) {
      appliquer_forme(etat, forme, 1, generation);
      return;
    }
    double y = progression_croissance(t / duree_croissance_ms);
    appliquer_forme(etat, forme, facteur_depart + (1 - facteur_depart) * y, generation);
  }
}

}  // namespace vireol
