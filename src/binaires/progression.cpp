/*
 * Carries a job's progress from the code doing the work to the pages, as JSON events, and reshapes
 * fractions on the way. ProgressionGlobale scales one item's fraction to the whole, and
 * ComptePreparation turns counted units into fractions that PourCentNouveau thins to one report
 * per whole percent.
 */
#include "binaires/progression.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vireol {

namespace {

// The double whose shortest text is the float's shortest text, so that the JSON writer
// prints 0.1f as 0.1 and not as 0.10000000149011612.
double double_du_float(float f) {
  char tampon[32];
  // One byte is held back for the terminating zero, which to_chars does not write and strtod
  // needs.
  auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon - 1, f);
  if (ec != std::errc()) return f;
  *fin = '\0';
  return std::strtod(tampon, nullptr);
}

}  // namespace

nlohmann::ordered_json progression_json(const Progression& p) {
  nlohmann::ordered_json j;
  j["tache"] = p.tache.valeur();
  if (std::isfinite(p.fraction))
    j["fraction"] = double_du_float(p.fraction);
  else
    j["fraction"] = nullptr;
  j["fichier"] = p.fichier;
  return j;
}

// The replace handler puts a substitute character for invalid UTF-8, as a file name may hold,
// where the default one would throw.
std::string encoder_progression(const Progression& p) { return progression_json(p).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void emettre_progression(const EmetteurProgression& e, float fraction) {
  if (!e.emetteur.tous) return;
  try {
    (void)e.emetteur.tous("vireol://progression",
                          progression_json(Progression{e.tache, fraction, e.fichier}));
  } catch (...) {
    // Progress never fails a job.
  }
}

void EmetteurProgression::operator()(float fraction) const {
  emettre_progression(*this, fraction);
}

void ProgressionGlobale::operator()(float fraction) const {
  // Halfway through item 2 (the third) of 4 gives (0.5 + 2) / 4 = 0.625.
  if (exterieur) exterieur((fraction + static_cast<float>(indice)) / nombre);
}

ProgressionGlobale progression_globale(RappelProgression exterieur, uint64_t indice,
                                       float nombre) {
  return ProgressionGlobale{std::move(exterieur), indice, nombre};
}

bool PourCentNouveau::operator()(float fraction) {
  if (!std::isfinite(fraction)) return false;
  // Rounded down, so 0.999 counts as 99 and 100 waits for the end. After 0.25 has passed, 0.254 is
  // still 25 and is refused.
  const int pour_cent = static_cast<int>(std::floor(fraction * 100));
  if (pour_cent <= dernier) return false;
  dernier = pour_cent;
  return true;
}

ComptePreparation::ComptePreparation(double total, RappelProgression rappel)
    : total_(total), rappel_(std::move(rappel)) {}

void ComptePreparation::compter(double unites) {
  if (!rappel_ || !std::isfinite(total_) || total_ <= 0) return;
  compte_ += unites;
  // The clamp keeps the fraction at 1 when more units arrive than expected; 100 % is then reported
  // once.
  const float fraction = static_cast<float>(std::clamp(compte_ / total_, 0.0, 1.0));
  if (nouveau_(fraction)) rappel_(fraction);
}

}  // namespace vireol
