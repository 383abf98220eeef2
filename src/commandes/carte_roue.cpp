/*
 * Keeps the last valid card size and passes each new one to a single registered follower. Size and
 * follower have a mutex each, and the two are not held together.
 */
#include <cmath>
#include <mutex>

#include "commandes/corps.hpp"

namespace vireol {

namespace {

std::mutex verrou_carte;
std::optional<TailleCarte> carte;
std::mutex verrou_suite;
std::function<void(double, double)> suite_carte;

}  // namespace

void taille_carte_roue(double largeur, double hauteur) {
  if (!std::isfinite(largeur) || !std::isfinite(hauteur) || largeur <= 0 || hauteur <= 0) return;
  {
    std::lock_guard verrou(verrou_carte);
    carte = TailleCarte{largeur, hauteur};
  }
  // The follower is copied out and called with no lock held, so it can read the size or replace
  // itself without a deadlock.
  std::function<void(double, double)> suite;
  {
    std::lock_guard verrou(verrou_suite);
    suite = suite_carte;
  }
  if (suite) suite(largeur, hauteur);
}

void suivre_taille_carte_roue(std::function<void(double, double)> suite) {
  std::lock_guard verrou(verrou_suite);
  suite_carte = std::move(suite);
}

std::optional<TailleCarte> taille_carte_roue_actuelle() {
  std::lock_guard verrou(verrou_carte);
  return carte;
}

}  // namespace vireol
