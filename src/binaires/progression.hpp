// Progress of a job: the callback every tool and converter receives, the reporter that
// turns it into "vireol://progression" events, the wrapper for item i of n, and the count of a
// long preparation's progress.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "commun/evenements.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// Called with a fraction from 0 (nothing done) to 1 (done), on the thread of the work.
using RappelProgression = std::function<void(float)>;

// Payload of "vireol://progression".
struct Progression {
  NumeroTache tache;
  float fraction = 0;
  std::string fichier;
};

// {"tache", "fraction", "fichier"}: the fraction in its shortest single-precision form,
// null when it is not finite.
nlohmann::ordered_json progression_json(const Progression& p);
std::string encoder_progression(const Progression& p);

// The reporter of one job. Usable wherever a RappelProgression is expected.
struct EmetteurProgression {
  Emetteur emetteur;
  NumeroTache tache;
  std::string fichier;

  void operator()(float fraction) const;
};

// Emits the progress to every page; a refused emit is ignored.
void emettre_progression(const EmetteurProgression& emetteur, float fraction);

// Maps the fractions of item i (from 0) of n onto the whole: (x + i) / n.
struct ProgressionGlobale {
  RappelProgression exterieur;
  uint64_t indice = 0;
  float nombre = 1;

  void operator()(float fraction) const;
};

ProgressionGlobale progression_globale(RappelProgression exterieur, uint64_t indice,
                                       float nombre);

// Each whole percent once: true for a fraction whose whole percent is above all those let
// through before (the first one included, 0 % too).
struct PourCentNouveau {
  int dernier = -1;
  bool operator()(float fraction);
};

// The progress of a preparation counted in units (bytes read, pages written) against the
// total expected: each compter(n) adds n, and min(1, count / total) goes to `rappel` whenever it
// reaches a whole percent not reported yet. An unknown total (not finite, 0 or less) reports
// nothing.
class ComptePreparation {
 public:
  ComptePreparation(double total, RappelProgression rappel);
  void compter(double unites);

 private:
  double total_;
  double compte_ = 0;
  PourCentNouveau nouveau_;
  RappelProgression rappel_;
};

}  // namespace vireol
